#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "mep_http.h"
#include "support/command_runner.h"
#include "support/http/http_test_server.h"
#include "support/temp_dir.h"

namespace {

// One server with a certificate for 127.0.0.1 and one with a certificate for another name, both self-signed.
class HttpsConnection : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const TestCertificate local = MakeTestCertificate(dir_->Path(), "local", "127.0.0.1");
        const TestCertificate other = MakeTestCertificate(dir_->Path(), "other", "other.invalid");
        // A bundle that trusts both, for the runs that use it in place of the system's.
        std::ofstream bundle(dir_->File("bundle.pem"));
        bundle << std::ifstream(local.certFile).rdbuf() << std::ifstream(other.certFile).rdbuf();
        local_ = new HttpTestServer(local.certFile, local.keyFile);
        other_ = new HttpTestServer(other.certFile, other.keyFile);
    }
    static void TearDownTestSuite() {
        delete local_;
        delete other_;
        delete dir_;
    }
    static std::string UpperScheme(const std::string &url) { return "HTTPS" + url.substr(5); }

    // The code and the response of one request through the engine, made in-process.
    static std::pair<int32_t, std::string> Fetch(const std::string &url) {
        MepHttpCon *con = Mep_HttpConCreate(url.c_str(), 5000);
        Mep_HttpConaddContent(con, nullptr, nullptr, nullptr);
        int32_t code = -1;
        Mep_HttpConDoEasy(con, &code);
        std::string text = Mep_HttpConGetRetCon(con);
        Mep_HttpConDelete(con);
        return {code, text};
    }
    // The same, in a run whose CA bundle trusts both test certificates.
    static std::string FetchTrusting(const std::string &url) {
        CommandResult run = RunTrustingBundle(dir_->File("bundle.pem"), {HTTP_FETCH_PROGRAM, url});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    }

    static TempDir *dir_;
    static HttpTestServer *local_, *other_;
};

TempDir *HttpsConnection::dir_ = nullptr;
HttpTestServer *HttpsConnection::local_ = nullptr;
HttpTestServer *HttpsConnection::other_ = nullptr;

TEST_F(HttpsConnection, AnUntrustedCertificateFailsInEitherLetterCase) {
    for (const std::string &url : {local_->Url("/"), UpperScheme(local_->Url("/"))}) {
        SCOPED_TRACE(url);
        const auto result = Fetch(url);
        EXPECT_EQ(result.first, CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(result.second, "");
    }
    EXPECT_TRUE(local_->Requests().empty());
}

TEST_F(HttpsConnection, ATrustedCertificateSucceedsOnlyForItsOwnHostName) {
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    EXPECT_EQ(FetchTrusting(UpperScheme(local_->Url("/"))), "0\nok");
    EXPECT_EQ(local_->Requests().size(), 1u);
    // Trusted, but made out to another name: the host name check refuses it.
    EXPECT_EQ(FetchTrusting(UpperScheme(other_->Url("/"))), std::to_string(CURLE_PEER_FAILED_VERIFICATION) + "\n");
    EXPECT_TRUE(other_->Requests().empty());
}

} // namespace
