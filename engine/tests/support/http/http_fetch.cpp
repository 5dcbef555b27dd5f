// Performs one request with the engine's HTTP connection, as a host would, and prints the result code on the
// first line and the response after it. Usage: http_fetch URL
#include <cstdio>

#include "mep_http.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: http_fetch URL\n");
        return 2;
    }
    MepHttpCon *connection = Mep_HttpConCreate(argv[1], 5000);
    if (connection == nullptr) return 1;
    Mep_HttpConaddContent(connection, nullptr, nullptr, nullptr);
    int32_t code = -1;
    Mep_HttpConDoEasy(connection, &code);
    std::printf("%d\n%s", code, Mep_HttpConGetRetCon(connection));
    Mep_HttpConDelete(connection);
    return 0;
}
