#include "browser_window.h"

#include <commctrl.h>

#include <cstdio>

#include "bho_registry_keys.h"
#include "files/program_folder.h"
#include "text/utf8.h"

namespace nqx::standin {

namespace {

using bho::test::TestDocument;
using bho::test::TestElement;
using bho::test::TestFrame;

// FrameProc reacts only to this timer id.
constexpr UINT_PTR kShowValuesTimer = 1;
// These are pixel sizes. The address band sits at the top and the status line at the bottom, and
// each field row is 30 pixels tall.
constexpr int kAddressHeight = 34, kStatusHeight = 24, kFieldWidth = 260, kRowHeight = 30;
constexpr wchar_t kTitleSuffix[] = L" - Internet Explorer";

// Each line is printed in UTF-8 and flushed, so a script reading through a pipe sees it at once.
void Say(const std::wstring& text) {
    std::printf("standin-browser: %s\n", text::WideToUtf8(text).c_str());
    std::fflush(stdout);
}

// The result is not checked; if the name is already registered, that class stays in use.
void RegisterClassOnce(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    ::RegisterClassW(&wc);
}

// Children start at 10 by 10 pixels, and Layout or MoveWindow gives them their real place.
HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style = 0, DWORD exStyle = 0) {
    return ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// A browser shows an address typed without a scheme as a web address.
std::wstring Normalised(std::wstring address) {
    while (!address.empty() && address.back() == L' ') address.pop_back();
    while (!address.empty() && address.front() == L' ') address.erase(0, 1);
    if (!address.empty() && address.find(L':') == address.npos) address = L"http://" + address;
    return address;
}

}  // namespace

BrowserWindow::BrowserWindow(std::vector<TestPage> pages) : pages_(std::move(pages)) {}

// The site is cleared before the helper pointer is dropped, while the frame and its children still
// exist.
BrowserWindow::~BrowserWindow() {
    if (helper_) helper_->SetSite(nullptr);
    helper_.Reset();
    if (frame_) ::DestroyWindow(frame_);
    if (font_) ::DeleteObject(font_);
    // The helper's module stays loaded: its objects may still sit in COM's caches until the end.
}

// Classes must be registered before the frame is created. `this` is the create parameter so
// FrameProc can store it at WM_NCCREATE. status_ is null until it is made, so early WM_SIZE
// messages skip Layout.
bool BrowserWindow::Create(const std::wstring& firstAddress) {
    RegisterClassOnce(L"IEFrame", FrameProc);
    for (const wchar_t* name :
         {L"Frame Tab", L"TabWindowClass", L"WorkerW", L"ReBarWindow32", L"Address Band Root"})
        RegisterClassOnce(name, ::DefWindowProcW);
    frame_ = ::CreateWindowExW(0, L"IEFrame", L"about:blank", WS_OVERLAPPEDWINDOW, 60, 60, 760, 520, nullptr,
                               nullptr, ::GetModuleHandleW(nullptr), this);
    if (!frame_) return false;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    // The system message font is used, and the destructor deletes it.
    font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);

    // The nesting runs frame, worker, rebar, address band, then the edit.
    worker_ = Child(frame_, L"WorkerW", L"");
    rebar_ = Child(worker_, L"ReBarWindow32", L"");
    band_ = Child(rebar_, L"Address Band Root", L"");
    address_ = Child(band_, L"Edit", L"", WS_BORDER | ES_AUTOHSCROLL);
    ::SetWindowSubclass(address_, AddressProc, 1, reinterpret_cast<DWORD_PTR>(this));
    frameTab_ = Child(frame_, L"Frame Tab", L"");
    tab_ = Child(frameTab_, L"TabWindowClass", L"about:blank");
    status_ = Child(frame_, L"STATIC", L"", SS_LEFTNOWORDWRAP);
    for (HWND control : {address_, status_})
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    Layout();
    ::ShowWindow(frame_, SW_SHOW);
    // Where the page stands on the screen, for a script that clicks into it: a frame drawn by a
    // window manager, by Wine or by no one puts the client area elsewhere in the X window.
    POINT origin{};
    RECT client{};
    ::ClientToScreen(frame_, &origin);
    ::GetClientRect(frame_, &client);
    // The output gives the client origin's x and y and then the client width.
    Say(L"client area at " + std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y) + L" " +
        std::to_wstring(client.right));
    // The helper is attached before the first Navigate, so it sees the first page's
    // document-complete.
    AttachHelper();
    ::SetTimer(frame_, kShowValuesTimer, 100, nullptr);
    Navigate(firstAddress);
    ::SetFocus(address_);
    return true;
}

// The helper object as the browser makes it: through its registration, or, when it is not
// registered, from NQX_BHO.dll beside this program (said so in the status line).
void BrowserWindow::AttachHelper() {
    // Creation goes through COM registration first. If that fails, the library beside the program
    // is loaded and its DllGetClassObject is asked for a class factory.
    std::wstring how = L"registered";
    HRESULT hr = ::CoCreateInstance(bho::keys::BHO_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                    reinterpret_cast<void**>(helper_.Put()));
    if (FAILED(hr)) {
        how = L"not registered, loaded from beside this program";
        helperModule_ = ::LoadLibraryW((files::ModuleFolder() + bho::keys::kLibraryFile).c_str());
        using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
        // get is null when the library or its export is missing, and then hr becomes E_FAIL.
        const auto get = helperModule_ ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                             ::GetProcAddress(helperModule_, "DllGetClassObject")))
                                       : nullptr;
        atl::ComPtr<IClassFactory> factory;
        hr = get ? get(bho::keys::BHO_CLSID, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()))
                 : E_FAIL;
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, IID_IObjectWithSite,
                                         reinterpret_cast<void**>(helper_.Put()));
    }
    // A success code with no object also counts as not loaded.
    if (FAILED(hr) || !helper_) {
        SetStatus(L"NQX_BHO: not loaded");
        Say(L"NQX_BHO could not be loaded");
        return;
    }
    // site_ is passed as an IServiceProvider.
    helper_->SetSite(static_cast<IServiceProvider*>(&site_));
    SetStatus(L"NQX_BHO: " + how);
    Say(L"NQX_BHO attached (" + how + L")");
}

// The URL is set and the page built before FireDocumentComplete, so the helper finds the new
// document's elements.
void BrowserWindow::Navigate(std::wstring address) {
    address = Normalised(std::move(address));
    ::SetWindowTextW(address_, address.c_str());
    // A null page, meaning no test document for the address, gets a single note label.
    const TestPage* page = FindPage(pages_, address);
    browser_.SetUrl(address);
    BuildPage(page);
    const std::wstring title = (page ? page->title : address) + kTitleSuffix;
    // The client takes the tab for the page in front when its text equals the frame's title.
    ::SetWindowTextW(frame_, title.c_str());
    ::SetWindowTextW(tab_, title.c_str());
    Say(L"navigated to " + address + (page ? L" (" + page->title + L")" : L" (no test page)"));
    browser_.FireDocumentComplete();
}

// Fields are cleared before the elements, because each field holds a raw pointer to an element in
// document_ or in a frame's document.
void BrowserWindow::ClearPage() {
    for (HWND control : pageControls_) ::DestroyWindow(control);
    pageControls_.clear();
    fields_.clear();
    document_.elements.clear();
    document_.embedded.clear();
    frames_.clear();
}

void BrowserWindow::BuildPage(const TestPage* page) {
    ClearPage();
    // y is the top of the next row, and AddControls moves it on through its reference.
    int y = 16;
    if (!page) {
        HWND note = Child(tab_, L"STATIC", L"(a page the stand-in browser has no test document for)");
        ::SendMessageW(note, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        ::MoveWindow(note, 16, y, 600, 22, TRUE);
        pageControls_.push_back(note);
        return;
    }
    AddControls(page->elements, document_, y);
    for (const PageFrame& pageFrame : page->frames) {
        // Each document lives behind a unique_ptr, so the TestFrame's pointer to it stays valid
        // when the Frame is moved into frames_.
        Frame frame{std::make_unique<TestDocument>(), nullptr};
        frame.frame = std::make_unique<TestFrame>(pageFrame.address, frame.document.get());
        const int top = y;
        // These 22 pixels leave room for the group box caption.
        y += 22;
        AddControls(pageFrame.elements, *frame.document, y);
        HWND box = Child(tab_, L"BUTTON", (L"frame " + pageFrame.address).c_str(), BS_GROUPBOX);
        ::SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        ::MoveWindow(box, 8, top, 640, y - top + 6, TRUE);
        ::SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        pageControls_.push_back(box);
        y += 16;
        document_.embedded.push_back(frame.frame->unknown());
        frames_.push_back(std::move(frame));
    }
}

// An element without a type becomes a label placed 4 pixels down and left of the field column, and
// y does not move. A typed element becomes an edit field, and y advances by 30. A label therefore
// shares the row of the field after it.
void BrowserWindow::AddControls(const std::vector<PageElement>& elements, TestDocument& document, int& y) {
    for (const PageElement& element : elements) {
        document.elements.push_back(
            std::make_unique<TestElement>(element.tag, element.type, element.id, element.name));
        document.elements.back()->className = element.className;
        HWND control = nullptr;
        if (!element.type) {
            control = Child(tab_, L"STATIC", element.text.c_str());
            ::MoveWindow(control, 24, y + 4, 120, 22, TRUE);
        } else {
            // Only exactly "password" or "PASSWORD" masks the field; "Password" does not.
            const bool password = *element.type == L"password" || *element.type == L"PASSWORD";
            control = Child(tab_, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0),
                            WS_EX_CLIENTEDGE);
            ::MoveWindow(control, 150, y, kFieldWidth, 24, TRUE);
            // The field's key is the id, or the name when the id is empty.
            fields_.push_back({document.elements.back().get(),
                               control,
                               element.id.empty() ? element.name : element.id,
                               {}});
            y += kRowHeight;
        }
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        pageControls_.push_back(control);
    }
}

// The helper object writes into the page's elements; the fields show what it wrote.
void BrowserWindow::ShowFilledValues() {
    for (Field& field : fields_) {
        if (field.element->value() == field.shown) continue;
        field.shown = field.element->value();
        ::SetWindowTextW(field.edit, field.shown.c_str());
        // The log names the field, never what was written into it.
        if (!field.shown.empty()) Say(L"field " + field.key + L" filled by the helper object");
    }
}

// The address band takes the top 34 pixels and the status line the bottom 24. The frame tab and
// its tab fill the height between them.
void BrowserWindow::Layout() {
    RECT client{};
    ::GetClientRect(frame_, &client);
    const int w = client.right, h = client.bottom;
    ::MoveWindow(worker_, 0, 0, w, kAddressHeight, TRUE);
    ::MoveWindow(rebar_, 0, 0, w, kAddressHeight, TRUE);
    ::MoveWindow(band_, 0, 0, w, kAddressHeight, TRUE);
    ::MoveWindow(address_, 6, 5, w - 12, 24, TRUE);
    ::MoveWindow(frameTab_, 0, kAddressHeight, w, h - kAddressHeight - kStatusHeight, TRUE);
    ::MoveWindow(tab_, 0, 0, w, h - kAddressHeight - kStatusHeight, TRUE);
    ::MoveWindow(status_, 6, h - kStatusHeight + 4, w - 12, kStatusHeight - 6, TRUE);
}

void BrowserWindow::SetStatus(const std::wstring& text) {
    ::SetWindowTextW(status_, text.c_str());
}

// Messages before WM_NCCREATE find no stored pointer, so self is null for them.
LRESULT CALLBACK BrowserWindow::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        ::SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<BrowserWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_SIZE:
            // WM_SIZE can arrive before the children exist, and status_ is the last child Create
            // makes.
            if (self && self->status_) self->Layout();
            return 0;
        case WM_TIMER:
            if (self && wParam == kShowValuesTimer) self->ShowFilledValues();
            return 0;
        // Closing only posts the quit, and the destructor destroys the frame.
        case WM_CLOSE:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// WM_GETDLGCODE asks for all keys so Enter reaches the edit. The WM_CHAR for Enter is swallowed,
// and character code 1 (Ctrl+A) selects everything.
LRESULT CALLBACK BrowserWindow::AddressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self) {
    if (message == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS | ::DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_CHAR && wParam == VK_RETURN) return 0;  // no beep
    if (message == WM_CHAR && wParam == 1) {                  // Ctrl+A selects the whole address
        ::SendMessageW(window, EM_SETSEL, 0, -1);
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        // The typed address is capped at 2047 characters plus the NUL.
        wchar_t text[2048] = {};
        ::GetWindowTextW(window, text, 2048);
        // The address goes through Normalised inside Navigate, like the first one.
        reinterpret_cast<BrowserWindow*>(self)->Navigate(text);
        return 0;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace nqx::standin
