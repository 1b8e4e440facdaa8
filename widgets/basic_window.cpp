/*
 * Gives the library's DuiLib windows fixed skin locations, a resource type picked by whether the
 * resource path exists on disk, and a creation style chosen by the APP_MODULE value. CreateWnd
 * makes the window and only then records the module and layout position, which FindWnd,
 * GetAppModule and GetLayoutPos report back. The "windowinit" notification drives the one-time
 * Init hook and the m_bInit flag. The destructor keeps the shared BasicWindowMap from naming a
 * destroyed message window.
 */
#include "basic_window.h"

#include <io.h>

#include "basic_window_map.h"
#include "data_conver.h"

using namespace DuiLib;

namespace {
// The registry key of the message window, which takes itself out when destroyed.
constexpr wchar_t kMessageWindowKey[] = L"Widgets_MessagerWnd.xml";
constexpr DWORD kPopupStyle = 0x81;
constexpr DWORD kFrameStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW
constexpr DWORD kFrameExStyle = 0x60000;   // WS_EX_STATICEDGE | WS_EX_APPWINDOW
constexpr DWORD kOwnerlessStyle =
    0x96C80000;  // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU
constexpr DWORD kOwnedStyle =
    0xD6000000;                       // WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr DWORD kWindowEdge = 0x100;  // WS_EX_WINDOWEDGE
}  // namespace

// m_bShow starts true before any window exists, and the module starts at 0, which is none of the
// named APP_MODULE values.
BasicWindow::BasicWindow()
    : m_pParentContainer(nullptr),
      m_layoutPos(WND_POS_NONE),
      m_appModule(static_cast<APP_MODULE>(0)),
      m_skinFolderText(L"res\\MainFrame"),
      m_bShow(true),
      m_bInit(false) {}

// Only the pointer is stored, so the caller's string must outlive this object.
BasicWindow::BasicWindow(LPCTSTR skinFolder) : BasicWindow() {
    m_skinFolderText = skinFolder;
    m_bInit = false;
}

BasicWindow::BasicWindow(const BasicWindow& other) = default;
BasicWindow& BasicWindow::operator=(const BasicWindow& other) = default;

// Only the message window's own entry goes: another window must not leave a live message box
// unregistered.
BasicWindow::~BasicWindow() {
    BasicWindowMap* registry = BasicWindowMap::GetInstance();
    if (registry->GetWindow(kMessageWindowKey) == this) registry->Remove(kMessageWindowKey);
}

LPCTSTR BasicWindow::GetWindowClassName() const {
    return L"BasicWindow";
}
CDuiString BasicWindow::GetSkinFolder() {
    return L"res\\MainFrame";
}
CDuiString BasicWindow::GetSkinFile() {
    return L"MainFrame_Container.xml";
}
CDuiString BasicWindow::GetRootFolder() {
    return L"res";
}

UILIB_RESOURCETYPE BasicWindow::GetResourceType() const {
    // _access with mode 0 only tests existence: an existing path gives UILIB_FILE, and a missing
    // one makes DuiLib read a packed resource.
    std::string path = DataConver::DuiStringToString(CPaintManagerUI::GetResourcePath());
    return _access(path.c_str(), 0) == 0 ? UILIB_FILE : UILIB_ZIPRESOURCE;
}

// Messages handled while Create runs still see the previous module and position, such as 0 and
// WND_POS_NONE on a new object.
void BasicWindow::CreateWnd(HWND owner, WND_POS pos, APP_MODULE module) {
    // The result is not checked: a failed creation leaves the object without a window.
    switch (module) {
        case APP_MODULE_POPUP:
            // Popups are made with no name text and zero size.
            Create(owner, NULL, kPopupStyle, 0, 0, 0, 0, 0, NULL);
            break;
        case APP_MODULE_FRAME:
            Create(owner, GetWindowClassName(), kFrameStyle, kFrameExStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                   CW_USEDEFAULT, CW_USEDEFAULT, NULL);
            break;
        default:
            // Every module other than the popup and the frame, APP_MODULE_FLOAT_PANEL included,
            // lands here; having an owner picks the owned style.
            if (owner) {
                Create(owner, GetWindowClassName(), kOwnedStyle, kWindowEdge, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, NULL);
            } else {
                Create(NULL, GetWindowClassName(), kOwnerlessStyle, kWindowEdge, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, NULL);
            }
            break;
    }
    m_appModule = module;
    m_layoutPos = pos;
}

void BasicWindow::ChangeSkin(LPCTSTR resourcePath) {
    CPaintManagerUI::SetResourcePath(resourcePath);
    CPaintManagerUI::ReloadSkin();
}

void BasicWindow::Init() {}

bool BasicWindow::IsInit() {
    return m_bInit;
}

BasicWindow* BasicWindow::FindWnd(APP_MODULE module) {
    return module == m_appModule ? this : nullptr;
}

WindowContainer* BasicWindow::GetParent() {
    return m_pParentContainer;
}
void BasicWindow::SetParent(WindowContainer* parent) {
    m_pParentContainer = parent;
}
APP_MODULE BasicWindow::GetAppModule() {
    return m_appModule;
}
WND_POS BasicWindow::GetLayoutPos() {
    return m_layoutPos;
}

void BasicWindow::ShowWnd(bool show) {
    // m_bShow records what was asked, not what the window reports afterwards.
    ShowWindow(show, true);
    m_bShow = show;
}
bool BasicWindow::IsShowWnd() {
    return m_bShow;
}

// The base runs no task and reports false for every task number.
bool BasicWindow::ExcuteTask(int, UINT, LPARAM) {
    return false;
}

CPaintManagerUI* BasicWindow::GetPaintManagerUI() {
    return &m_PaintManager;
}

// m_bInit turns true only after Init returns, so Init itself still sees IsInit as false.
void BasicWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        Init();
        m_bInit = true;
    }
}

// Declaring Create here hides CWindowWnd's overloads, so these two forward to them to keep both
// forms callable on a BasicWindow.
HWND BasicWindow::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                         HMENU hMenu) {
    return CWindowWnd::Create(hwndParent, pstrName, dwStyle, dwExStyle, rc, hMenu);
}

HWND BasicWindow::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                         int cx, int cy, HMENU hMenu) {
    return CWindowWnd::Create(hwndParent, pstrName, dwStyle, dwExStyle, x, y, cx, cy, hMenu);
}
