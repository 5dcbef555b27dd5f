// The own-page test of the security manager, the page scheme's file lookup and the UI handler's
// answers.
#include "DocHostUIHandler.h"
#include "PageFolder.h"
#include "ServiceProvider.h"
#include "platform/browser/page_scheme.h"
#include "platform/win32/files.h"
#include "platform/win32/utf8.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// html/a.html, html/sub/b.html, html/link.html -> ../outside.html, html2/c.html, outside.html
class PageTree : public testing::Test {
protected:
    void SetUp() override
    {
        root = CanonicalPath(temp.Path());
        mkdir((root + "/html").c_str(), 0755);
        mkdir((root + "/html/sub").c_str(), 0755);
        mkdir((root + "/html2").c_str(), 0755);
        for (const char* file : {"/html/a.html", "/html/sub/b.html", "/html2/c.html", "/outside.html"})
            std::ofstream(root + file) << "<p>page</p>";
        ASSERT_EQ(symlink("../outside.html", (root + "/html/link.html").c_str()), 0);
        folder = root + "/html";
    }

    TempFolder temp;
    std::string root;
    std::string folder;
};

}  // namespace

TEST_F(PageTree, OwnPagesAreFilesInsideTheCanonicalFolder)
{
    // A missing file counts as own as long as its folder exists, whereas a missing folder does
    // not. Escapes are decoded before the folder is compared, so %2E%2E climbs just like two dots,
    // and the html2 row rules out a bare comparison of prefixes. An encoded null, a relative path
    // and a foreign host are refused.
    const struct {
        std::string url;
        bool own;
    } cases[] = {
        {root + "/html/a.html", true},
        {"file://" + root + "/html/a.html", true},
        {"file://localhost" + root + "/html/sub/b.html", true},
        {"FILE://" + root + "/html/a.html", true},
        {"file://" + root + "/html/a%2Ehtml", true},
        {"file://" + root + "/html/a.html#part", true},
        {root + "/html/missing.html", true},
        {root + "/html/../outside.html", false},
        {"file://" + root + "/html/%2E%2E/outside.html", false},
        {"file://" + root + "/html/sub/%2e%2e/%2e%2e/outside.html", false},
        {root + "/html2/c.html", false},
        {root + "/html", false},
        {root + "/html/", false},
        {root + "/html/link.html", false},
        {root + "/html/nosuchdir/x.html", false},
        {"http://example.com" + root + "/html/a.html", false},
        {"file://otherhost" + root + "/html/a.html", false},
        {"file://" + root + "/html/a%00.html", false},
        {"html/a.html", false},
        {"", false},
    };
    for (const auto& example : cases)
        EXPECT_EQ(IsPageInFolder(Utf8ToWide(example.url), Utf8ToWide(folder)), example.own) << example.url;
    // An empty folder owns no page, not even one with an absolute path.
    EXPECT_FALSE(IsPageInFolder(Utf8ToWide(root + "/html/a.html"), L""));
}

TEST_F(PageTree, SchemeServesOnlyFilesInsideItsFolder)
{
    const std::string uri = PageSchemeUri(folder, "a.html");
    EXPECT_EQ(uri.compare(0, 12, "vesk-page://"), 0);
    EXPECT_EQ(PageSchemeFile(uri), folder + "/a.html");
    // The part that stands for the folder is taken from a real address, so the test does not
    // depend on its form. Only the file name after the last slash is cut off.
    const std::string base = uri.substr(0, uri.rfind('/') + 1);
    EXPECT_EQ(PageSchemeFile(base + "sub/b.html?x=1"), folder + "/sub/b.html");
    EXPECT_EQ(PageSchemeFile(base + "%2e%2e/outside.html"), "");
    EXPECT_EQ(PageSchemeFile(base + "link.html"), "");
    // Unlike the own-page test, the lookup needs an existing file; an empty string means that
    // nothing is served.
    EXPECT_EQ(PageSchemeFile(base + "missing.html"), "");
    EXPECT_EQ(PageSchemeFile("vesk-page://nosuchfolder/a.html"), "");
    EXPECT_EQ(PageSchemeFile("file://" + folder + "/a.html"), "");
    // Asking again for the same folder must give the same address prefix.
    EXPECT_EQ(PageSchemeUri(folder, "sub/b.html").substr(0, base.size()), base);
}

TEST_F(PageTree, SecurityManagerDecidesOwnPagesAndAsksTheSystemOtherwise)
{
    CServiceProviderImpl provider(Utf8ToWide(folder));
    const std::wstring own = Utf8ToWide(root + "/html/a.html");
    const std::wstring other = Utf8ToWide(root + "/outside.html");
    // Neither 99 here nor the nines in the policy buffer are expected answers, so the checks show
    // that the calls really write their results.
    DWORD zone = 99;
    EXPECT_EQ(provider.MapUrlToZone(own.c_str(), &zone, 0), S_OK);
    EXPECT_EQ(zone, URLZONE_LOCAL_MACHINE);
    EXPECT_EQ(provider.MapUrlToZone(other.c_str(), &zone, 0), INET_E_DEFAULT_ACTION);
    BYTE policy[4] = {9, 9, 9, 9};
    // A buffer of 2 bytes is too small for the 4-byte policy, so the call fails even for an own
    // page.
    EXPECT_EQ(provider.ProcessUrlAction(own.c_str(), URLACTION_SCRIPT_RUN, policy, 2, nullptr, 0, 0, 0), E_FAIL);
    EXPECT_EQ(provider.ProcessUrlAction(own.c_str(), URLACTION_SCRIPT_RUN, policy, 4, nullptr, 0, 0, 0), S_OK);
    // The OR is 0 only if all four bytes were overwritten with 0, which is the policy that allows
    // the action.
    EXPECT_EQ(policy[0] | policy[1] | policy[2] | policy[3], 0);
    EXPECT_EQ(provider.GetSecurityId(own.c_str(), nullptr, nullptr, 0), INET_E_DEFAULT_ACTION);
    EXPECT_EQ(provider.GetSecuritySite(nullptr), E_FAIL);

    // Until this point the provider had no system manager and gave the default answer for foreign
    // pages. From here on they are passed to it, and the short buffer yields the default action
    // where it gave E_FAIL before.
    ASSERT_EQ(provider.m_spDefaultManager.CoCreateInstance(CLSID_InternetSecurityManager), S_OK);
    EXPECT_EQ(provider.MapUrlToZone(other.c_str(), &zone, 0), S_OK);
    EXPECT_EQ(zone, URLZONE_INTERNET);
    EXPECT_EQ(provider.ProcessUrlAction(own.c_str(), URLACTION_SCRIPT_RUN, policy, 2, nullptr, 0, 0, 0),
              INET_E_DEFAULT_ACTION);

    // The non-null start value shows that a refused interface also clears the pointer.
    void* service = reinterpret_cast<void*>(1);
    EXPECT_EQ(provider.QueryService(SID_SInternetSecurityManager, IID_IDispatch, &service), E_NOINTERFACE);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(provider.QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager, &service), S_OK);
    EXPECT_EQ(service, static_cast<IInternetSecurityManager*>(&provider));
}

TEST(DocHostUIHandler, MenusOnlyOnControlsAndTheHostFlags)
{
    CDocHostUIHandler handler;
    for (DWORD menu = CONTEXT_MENU_DEFAULT; menu <= CONTEXT_MENU_ANCHOR; ++menu) {
        HRESULT answer = 42;
        EXPECT_EQ(handler.ShowContextMenu(menu, 0, 0, nullptr, nullptr, &answer), S_OK);
        // S_FALSE lets the browser show its own menu, while S_OK tells it that the host has dealt
        // with the request. The start value 42 reveals an answer that was never set.
        EXPECT_EQ(answer, menu == CONTEXT_MENU_CONTROL ? S_FALSE : S_OK) << menu;
    }
    DWORD flags = 0, doubleClick = 7;
    EXPECT_EQ(handler.GetHostInfo(&flags, &doubleClick), S_OK);
    EXPECT_EQ(flags, 0x2004000Du);
    EXPECT_EQ(doubleClick, 0u);
    // Success with a null pointer is the expected answer: the handler offers no external object of
    // its own, and it must overwrite what the caller passed in.
    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(handler.GetExternal(&external), S_OK);
    EXPECT_EQ(external, nullptr);
}
