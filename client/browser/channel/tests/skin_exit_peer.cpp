// A client that ends on a missing skin: it publishes a fill request (as the client's link does,
// with the link made first unless --without-link), then opens a window whose skin file is not
// there, which tells the user and ends the process with ExitProcess once the box is answered.
// Prints "published" before the window opens; exit code 1 from the skin's end, 4 when nothing
// could be published, 2 when the window somehow came up.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "browser_link.h"
#include "channel_writer.h"
#include "sample_fill_request.h"
#include "duilib/UIlib.h"

namespace {

class MissingSkinWindow : public DuiLib::WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return L"NqxMissingSkinPeer"; }
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"no_such_skin.xml"; }
};

bool Publish(nqx::channel::ChannelWriter& writer) {
    return channel_test::PublishSampleFillRequest(writer);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool withLink = !(argc == 2 && std::wstring(argv[1]) == L"--without-link");
    if (withLink) {
        // Never destroyed, like the client's.
        new CBrowserLink(nullptr, "", [] { return CBrowserLink::TokenView{}; });
    }
    auto* writer = new nqx::channel::ChannelWriter;
    if (!Publish(*writer)) return 4;
    std::printf("published\n");
    std::fflush(stdout);
    MissingSkinWindow window;
    window.Create(nullptr, L"missing skin", WS_POPUP, 0);
    return 2;
}
