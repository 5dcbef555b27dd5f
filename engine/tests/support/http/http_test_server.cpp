/*
 * Starts a Python HTTP server as a child process and reads back what it recorded. The constructor
 * learns the port from the child's standard output, and Url builds addresses from it. The server
 * writes requests to a text file in dir_, which Requests parses afresh on each call. The two
 * functions at the end run openssl and unshare for tests that need certificates.
 */
#include "support/http/http_test_server.h"

#include <csignal>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/command_runner.h"

namespace {

// Milliseconds for each wait in ReadPort, not for the whole start.
const int kStartMs = 10000;

// The first line the server prints: its port.
int ReadPort(int fd) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd wait = {fd, POLLIN, 0};
        // A timeout, an error or the end of the pipe gives port 0, which the constructor takes as
        // a failed start.
        if (poll(&wait, 1, kStartMs) <= 0) return 0;
        char buffer[64];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return 0;
        text.append(buffer, static_cast<size_t>(got));
    }
    return std::atoi(text.c_str());
}

std::string FromHex(const std::string &hex) {
    std::string bytes;
    // Two digits make one byte, so "4869" becomes "Hi"; a lone last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

std::string RecordedRequest::Header(const std::string &name) const {
    for (const auto &header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
    // A header sent with an empty value looks the same as a missing one.
    return "";
}

HttpTestServer::HttpTestServer(const std::string &certFile, const std::string &keyFile) : tls_(!certFile.empty()) {
    const std::string record = dir_.File("requests.txt");
    std::vector<std::string> args = {"/usr/bin/python3", ENGINE_HTTP_TEST_SERVER, "--record", record};
    if (tls_) args.insert(args.end(), {"--cert", certFile, "--key", keyFile});
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Gone with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        // The pointers refer to the strings in args, which must stay unchanged until execv.
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the closed pipe makes ReadPort return 0.
        _exit(127);
    }
    pid_ = pid;
    // While the parent held this write end, a child that died early would not show as end of file,
    // and ReadPort would wait out its timeout.
    close(out[1]);
    port_ = ReadPort(out[0]);
    close(out[0]);
    if (port_ <= 0) {
        // The destructor does not run when a constructor throws, so the child is ended and reaped
        // here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the HTTP test server did not start");
    }
}

HttpTestServer::~HttpTestServer() {
    kill(pid_, SIGTERM);
    // Members are destroyed after this body, so the server has ended before dir_ goes.
    waitpid(pid_, nullptr, 0);
}

std::string HttpTestServer::Url(const std::string &path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream record(dir_.File("requests.txt"));
    std::string line;
    while (std::getline(record, line)) {
        if (line.rfind("REQUEST ", 0) == 0) {
            RecordedRequest request;
            // "REQUEST GET /a" has its second space at 11, which gives method "GET" and path "/a".
            const size_t space = line.find(' ', 8);
            request.method = line.substr(8, space - 8);
            request.path = line.substr(space + 1);
            requests.push_back(request);
        } else if (requests.empty()) {
            continue;
        } else if (line.rfind("HEADER ", 0) == 0) {
            // The first ": " splits the line, so later colons stay in the value.
            const size_t colon = line.find(": ", 7);
            requests.back().headers.emplace_back(line.substr(7, colon - 7), line.substr(colon + 2));
        } else if (line.rfind("BODY ", 0) == 0) {
            requests.back().body = FromHex(line.substr(5));
        }
    }
    return requests;
}

TestCertificate MakeTestCertificate(const std::string &folder, const std::string &stem, const std::string &name) {
    TestCertificate made{folder + "/" + stem + ".crt", folder + "/" + stem + ".key"};
    const bool isAddress = name.find_first_not_of("0123456789.") == std::string::npos;
    CommandResult run = RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-keyout", made.keyFile,
                                    "-out", made.certFile, "-subj", "/CN=" + name, "-addext",
                                    std::string("subjectAltName=") + (isAddress ? "IP:" : "DNS:") + name});
    if (run.exit_code != 0) throw std::runtime_error("openssl failed: " + run.err);
    return made;
}

CommandResult RunTrustingBundle(const std::string &bundle, const std::vector<std::string> &argv) {
    // With sh -c the first argument after the script is $0, here the bundle, and the rest form $@.
    // If the mount fails, the program is not run.
    std::vector<std::string> command = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                        "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"",
                                        bundle};
    command.insert(command.end(), argv.begin(), argv.end());
    return RunCommand(command);
}
