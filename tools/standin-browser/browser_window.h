// The stand-in browser's window: a top-level "IEFrame" with the window tree the client reads
// (an address box under "WorkerW" > "ReBarWindow32" > "Address Band Root" > "Edit", the page under
// "Frame Tab" > "TabWindowClass" titled as the frame), one tab whose document is a test page drawn
// as real controls, and NQX_BHO attached to that tab through the browser's COM interfaces.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "test_page_com.h"
#include "test_pages.h"

namespace nqx::standin {

class BrowserWindow {
public:
    explicit BrowserWindow(std::vector<TestPage> pages);
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // Creates the windows and attaches the helper object; false when the frame cannot be made.
    bool Create(const std::wstring& firstAddress);
    // What a person does by typing into the address box and pressing Enter.
    void Navigate(std::wstring address);

private:
    static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK AddressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self);
    void AttachHelper();
    void BuildPage(const TestPage* page);
    void ClearPage();
    void AddControls(const std::vector<PageElement>& elements, bho::test::TestDocument& document, int& y);
    void ShowFilledValues();
    void Layout();
    void SetStatus(const std::wstring& text);

    struct Field {
        bho::test::TestElement* element;
        HWND edit;
        std::wstring key;  // the element's id, else its name
        std::wstring shown;
    };
    struct Frame {
        std::unique_ptr<bho::test::TestDocument> document;
        std::unique_ptr<bho::test::TestFrame> frame;
    };

    std::vector<TestPage> pages_;
    HWND frame_ = nullptr, address_ = nullptr, tab_ = nullptr, status_ = nullptr;
    HWND worker_ = nullptr, rebar_ = nullptr, band_ = nullptr, frameTab_ = nullptr;
    HFONT font_ = nullptr;
    bho::test::TestDocument document_;
    bho::test::TestBrowser browser_{L"about:blank", &document_};
    bho::test::TestSite site_{&browser_};
    std::vector<Frame> frames_;
    std::vector<Field> fields_;
    std::vector<HWND> pageControls_;
    atl::ComPtr<IObjectWithSite> helper_;
    HMODULE helperModule_ = nullptr;
};

}  // namespace nqx::standin
