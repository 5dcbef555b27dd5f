// A local HTTP or HTTPS server (Python's http.server) on 127.0.0.1 for the length of a test; it records
// every request. See http_test_server.py for the answers it gives by path.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

struct RecordedRequest {
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    // The value of the first header of that name (any letter case), or "" when there is none.
    std::string Header(const std::string &name) const;
};

class HttpTestServer {
public:
    // Plain HTTP, or HTTPS with the certificate and key files given. Throws when it does not come up.
    explicit HttpTestServer(const std::string &certFile = "", const std::string &keyFile = "");
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" + path, or with "https://" when the server speaks TLS.
    std::string Url(const std::string &path) const;
    // Every request received so far, oldest first.
    std::vector<RecordedRequest> Requests() const;

private:
    TempDir dir_;
    bool tls_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A self-signed certificate made by openssl for one name (an IP address or a DNS name), with its key.
struct TestCertificate {
    std::string certFile, keyFile;
};
TestCertificate MakeTestCertificate(const std::string &folder, const std::string &stem, const std::string &name);

// Runs a program in a private mount namespace where libcurl's CA bundle is the given one; the system's
// store is not changed. Needs root.
struct CommandResult;
CommandResult RunTrustingBundle(const std::string &bundle, const std::vector<std::string> &argv);
