// nqx-standin-browser: the stand-in for Internet Explorer under scripts/run, where Wine has no HTML
// engine. A person types an address, the client's side panel follows it, and NQX_BHO fills the
// test page's fields as it would a real page's.
//   nqx-standin-browser.exe [--pages FILE] [ADDRESS]
// FILE (UTF-8) holds the test pages; the default is standin-pages.txt beside the program.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "browser_window.h"
#include "files/file_io.h"
#include "files/program_folder.h"
#include "text/utf8.h"

namespace {

constexpr size_t kMaxPagesFile = 1 << 20;

int Fail(const std::wstring& why) {
    std::fprintf(stderr, "standin-browser: %s\n", nqx::text::WideToUtf8(why).c_str());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring pagesFile = nqx::files::ModuleFolder() + L"standin-pages.txt";
    std::wstring address = L"about:blank";
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--pages" && i + 1 < argc) {
            pagesFile = argv[++i];
        } else if (!arg.starts_with(L"--")) {
            address = arg;
        } else {
            return Fail(L"usage: nqx-standin-browser.exe [--pages FILE] [ADDRESS]");
        }
    }
    const auto bytes = nqx::files::ReadFileBounded(pagesFile, kMaxPagesFile);
    if (!bytes) return Fail(L"cannot read " + pagesFile);
    std::wstring error;
    auto pages = nqx::standin::ParsePages(std::string(bytes->begin(), bytes->end()), error);
    if (!pages) return Fail(pagesFile + L": " + error);

    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail(L"COM did not start");
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    int code = 0;
    {
        nqx::standin::BrowserWindow browser(std::move(*pages));
        if (!browser.Create(address)) {
            code = Fail(L"the browser window could not be made");
        } else {
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }
    ::CoUninitialize();
    return code;
}
