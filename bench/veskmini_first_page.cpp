// Opens one browser window on the page given as its argument and prints "loaded" once the page has
// loaded; then it ends at once. bench/rows/first_page.sh times it against minimal_webkit.
#include "WebBrowser.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class FirstPage : public CWebBrowser {
public:
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override
    {
        if (member == DISPID_DOCUMENTCOMPLETE) {
            std::puts("loaded");
            std::fflush(stdout);
            _exit(0);
        }
        return CWebBrowser::Invoke(member, riid, locale, flags, params, result, exception, argError);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    FirstPage window;
    const std::string page = argv[1];
    const std::wstring path(page.begin(), page.end());
    window.SetHtml(path.c_str());
    return window.Run();
}
