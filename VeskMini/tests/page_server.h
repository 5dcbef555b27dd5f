// A loopback HTTP server (page_server.py) that serves a folder's files without CORS headers and
// records the paths asked for, for the length of a test.
#pragma once

#include "test_files.h"

#include <string>
#include <sys/types.h>
#include <vector>

class PageServer {
public:
    // Serves `folder`; Port() is 0 when the server did not come up.
    explicit PageServer(const std::string& folder);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // The paths asked for so far, oldest first.
    std::vector<std::string> Requests() const;

private:
    TempFolder m_record;
    pid_t m_pid = -1;
    int m_port = 0;
};
