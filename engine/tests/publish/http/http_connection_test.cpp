// The multipart form list is libcurl's deprecated form API, which hosts still hand over.
#define CURL_DISABLE_DEPRECATION

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <curl/curl.h>
#include <string>
#include <thread>
#include <vector>

#include "mep_http.h"
#include "publish/http/http_connection.h"
#include "support/http/http_test_server.h"
#include "support/log_capture.h"

namespace {

class HttpConnection : public testing::Test {
protected:
    void TearDown() override {
        if (con_ != nullptr) Mep_HttpConDelete(con_);
    }
    // A connection that collects its response, with the content given.
    void Open(const std::string &path, int32_t timeoutMs = 0, curl_httppost *form = nullptr,
              const char *body = nullptr) {
        con_ = Mep_HttpConCreate(server_.Url(path).c_str(), timeoutMs);
        ASSERT_NE(con_, nullptr);
        Mep_HttpConaddContent(con_, nullptr, form, body);
    }
    int32_t Perform() {
        int32_t code = -1;
        EXPECT_EQ(Mep_HttpConDoEasy(con_, &code), 0);
        return code;
    }

    HttpTestServer server_;
    MepHttpCon *con_ = nullptr;
};

TEST_F(HttpConnection, HeadersAndABodyArriveAsGiven) {
    con_ = Mep_HttpConCreate(server_.Url("/post").c_str(), 0);
    ASSERT_NE(con_, nullptr);
    EXPECT_STREQ(Mep_HttpConGetRetCon(con_), "");
    Mep_HttpConaddHeader(con_, "X-One", "1");
    Mep_HttpConaddHeader(con_, "X-Two", "second value");
    const char body[] = "a=1&b=two";
    Mep_HttpConaddContent(con_, nullptr, nullptr, body);
    EXPECT_EQ(Perform(), CURLE_OK);
    EXPECT_STREQ(Mep_HttpConGetRetCon(con_), "ok");

    std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/post");
    EXPECT_EQ(requests[0].body, body);
    // Both headers, in the order added, each its own line.
    std::vector<std::pair<std::string, std::string>> added;
    for (const auto &header : requests[0].headers)
        if (header.first.rfind("X-", 0) == 0) added.push_back(header);
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(added, (std::vector<Header>{{"X-One", "1"}, {"X-Two", "second value"}}));
}

TEST_F(HttpConnection, AFormListIsSentInPlaceOfTheBody) {
    curl_httppost *first = nullptr, *last = nullptr;
    ASSERT_EQ(curl_formadd(&first, &last, CURLFORM_COPYNAME, "field", CURLFORM_COPYCONTENTS, "form value",
                           CURLFORM_END),
              CURL_FORMADD_OK);
    Open("/form", 0, first, "plain body");
    EXPECT_EQ(Perform(), CURLE_OK);
    Mep_HttpConDelete(con_);
    con_ = nullptr;
    curl_formfree(first);

    std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u)
        << requests[0].Header("Content-Type");
    EXPECT_NE(requests[0].body.find("name=\"field\""), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find("form value"), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[0].body.find("plain body"), std::string::npos) << requests[0].body;
}

TEST_F(HttpConnection, WithoutContentTheRequestIsAPlainGet) {
    Open("/get");
    EXPECT_EQ(Perform(), CURLE_OK);
    std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
}

// The server answers the k-th request on a path with the k-th size, in the k-th letter.
TEST_F(HttpConnection, ResponsesFillTwentyThousandBytesAndWhatNoLongerFitsIsDropped) {
    struct Case {
        const char *path;
        int requests;
        std::string stored;
        std::vector<std::string> droppedLines;
    } cases[] = {
        {"/sequence/20000,1", 2, std::string(20000, 'A'), {"aTotalByte is too much: 1 bytes dropped"}},
        {"/sequence/19000,1500,1000", 3, std::string(19000, 'A') + std::string(1000, 'C'),
         {"aTotalByte is too much: 1500 bytes dropped"}},
        {"/sequence/300,200", 2, std::string(300, 'A') + std::string(200, 'B'), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Open(c.path);
        LogCapture capture;
        for (int i = 0; i < c.requests; ++i) EXPECT_EQ(Perform(), CURLE_OK);
        const char *text = Mep_HttpConGetRetCon(con_);
        EXPECT_EQ(std::strlen(text), c.stored.size());
        EXPECT_EQ(std::string(text), c.stored);
        EXPECT_EQ(text[kHttpResponseBytes], '\0');
        std::vector<std::string> messages;
        for (const LoggedLine &line : capture.Lines()) {
            messages.push_back(line.message);
            EXPECT_EQ(line.function, "Mep_HttpConDoEasy");
            EXPECT_EQ(line.module, "MEP_HTTP_LOG");
            EXPECT_EQ(line.level, 1);
        }
        EXPECT_EQ(messages, c.droppedLines);
        Mep_HttpConDelete(con_);
        con_ = nullptr;
    }
}

// A body far beyond the buffer, in many pieces, and one without end: one line per request, when it ends,
// with every byte that was not stored counted.
TEST_F(HttpConnection, ABodyBeyondTheBufferIsLoggedOncePerRequestWithTheBytesDropped) {
    struct Case {
        const char *path;
        int32_t timeoutMs;
        CURLcode code;
        int64_t bodyBytes;  // 0: not known in advance
    } cases[] = {{"/sequence/5000000", 0, CURLE_OK, 5000000}, {"/endless", 1000, CURLE_OPERATION_TIMEDOUT, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Open(c.path, c.timeoutMs);
        LogCapture capture;
        EXPECT_EQ(Perform(), c.code);
        const int64_t stored = static_cast<int64_t>(std::strlen(Mep_HttpConGetRetCon(con_)));
        EXPECT_GT(stored, 0);
        EXPECT_LE(stored, kHttpResponseBytes);
        const std::vector<LoggedLine> lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u);
        long long dropped = -1;
        ASSERT_EQ(std::sscanf(lines[0].message.c_str(), "aTotalByte is too much: %lld bytes dropped", &dropped), 1)
            << lines[0].message;
        if (c.bodyBytes != 0) EXPECT_EQ(dropped + stored, c.bodyBytes);
        else EXPECT_GT(dropped, 0);
        Mep_HttpConDelete(con_);
        con_ = nullptr;
    }
}

TEST_F(HttpConnection, AServerThatNeverAnswersTimesOut) {
    Open("/silent", 500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Perform(), CURLE_OPERATION_TIMEDOUT);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_STREQ(Mep_HttpConGetRetCon(con_), "");
}

TEST_F(HttpConnection, WithoutATransferHandleTheCodeIsThisBuildsLast) {
    Open("/get");
    curl_easy_cleanup(con_->easy);
    con_->easy = nullptr;
    static_assert(CURL_LAST != 93, "libcurl 7.88 has more result codes");
    EXPECT_EQ(Perform(), CURL_LAST);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpConnection, NullArgumentsAreNamed) {
    Open("/get");
    int32_t code = -1;
    struct Case {
        const char *argument;
        std::function<void()> call;
    } cases[] = {
        {"pucUrl", [] { EXPECT_EQ(Mep_HttpConCreate(nullptr, 0), nullptr); }},
        {"hMepHttpCon", [] { Mep_HttpConaddHeader(nullptr, "X-A", "1"); }},
        {"pucName", [this] { Mep_HttpConaddHeader(con_, nullptr, "1"); }},
        {"pucValue", [this] { Mep_HttpConaddHeader(con_, "X-Null", nullptr); }},
        {"hMepHttpCon", [] { Mep_HttpConaddContent(nullptr, nullptr, nullptr, "body"); }},
        {"hMepHttpCon", [&code] { EXPECT_EQ(Mep_HttpConDoEasy(nullptr, &code), 2); }},
        {"pstCode", [this] { EXPECT_EQ(Mep_HttpConDoEasy(con_, nullptr), 2); }},
        {"hMepHttpCon", [] { EXPECT_EQ(Mep_HttpConGetRetCon(nullptr), nullptr); }},
        {"hMepHttpCon", [] { Mep_HttpConDelete(nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        LogCapture capture;
        c.call();
        ExpectNullArgLine(capture, c.argument);
        EXPECT_EQ(capture.Lines().size(), 1u);
    }
    EXPECT_EQ(code, -1);
    // The refused headers were not added.
    EXPECT_EQ(Perform(), CURLE_OK);
    std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("X-Null"), "");
}

TEST_F(HttpConnection, ConnectionsComeAndGoOnEightThreadsAtOnce) {
    const int kThreads = 8, kRounds = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    const std::string url = server_.Url("/threads");
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                MepHttpCon *con = Mep_HttpConCreate(url.c_str(), 5000);
                if (con == nullptr) {
                    ++failures[t];
                    continue;
                }
                const std::string body = "thread=" + std::to_string(t) + "&round=" + std::to_string(round);
                Mep_HttpConaddHeader(con, "X-Thread", std::to_string(t).c_str());
                Mep_HttpConaddContent(con, nullptr, nullptr, body.c_str());
                int32_t code = -1;
                Mep_HttpConDoEasy(con, &code);
                if (code != CURLE_OK || std::strcmp(Mep_HttpConGetRetCon(con), "ok") != 0) ++failures[t];
                Mep_HttpConDelete(con);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    std::vector<RecordedRequest> requests = server_.Requests();
    EXPECT_EQ(requests.size(), static_cast<size_t>(kThreads * kRounds));
    for (const RecordedRequest &request : requests)
        EXPECT_EQ(request.body.rfind("thread=" + request.Header("X-Thread") + "&round=", 0), 0u) << request.body;
}

} // namespace
