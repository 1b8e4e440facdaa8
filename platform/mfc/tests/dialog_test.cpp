// Dialogs from templates: modal loops, data exchange, message-map routing and reflection.
#include <cstdlib>

#include <gtest/gtest.h>

#include "afxcmn.h"
#include "mfc_test_ids.h"
#include "message_pump.h"
#include "scripted_dialog.h"
#include "screenshot.h"

namespace {

// Reads the class name into a 64-character buffer; GetClassNameW truncates longer names, which is
// enough for the short system names compared here.
CString ClassNameOf(HWND wnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(wnd, name, 64);
    return CString(name);
}

// The script runs inside the modal loop and clicks the check box, then OK. DoModal must return
// IDOK, with the box's state already copied into checkValue and the window gone.
TEST(Dialog, ModalDialogEndsWithOkAndExchangesData) {
    CString className, caption;
    int checked = 0;
    struct CheckDialog : ScriptedDialog {
        using ScriptedDialog::ScriptedDialog;
        // On OK the exchange reads IDC_CHECK's state into checkValue; the test reads it only after
        // DoModal returns, when the control no longer exists.
        void DoDataExchange(CDataExchange* dx) override { DDX_Check(dx, IDC_CHECK, checkValue); }
        int checkValue = 0;
    } dlg([&](ScriptedDialog& d) {
        className = ClassNameOf(d.m_hWnd);
        caption = d.GetWindowText();
        ::SendMessageW(::GetDlgItem(d.m_hWnd, IDC_CHECK), BM_CLICK, 0, 0);
        ::SendMessageW(::GetDlgItem(d.m_hWnd, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    checked = dlg.checkValue;
    // A dialog built from a template keeps the system dialog class, #32770.
    EXPECT_EQ(className, L"#32770");
    EXPECT_EQ(caption, L"测试对话框");
    EXPECT_EQ(checked, BST_CHECKED);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Integer midpoint, truncating: left 20 and right 521 give 270, so the centre checks allow a
// difference of 1.
POINT CentreOf(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A modal dialog whose OnInitDialog did not place it opens centred over its owner, or over the
// screen's work area without one; a screenshot shows each.
TEST(Dialog, ModalDialogOpensCentredOverItsOwnerOrTheScreen) {
    RECT work{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    HWND ownerWnd =
        ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, work.left + 20,
                          work.top + 30, 500, 360, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ownerWnd, nullptr);
    CWnd owner;
    // Attach binds the existing window to a CWnd so it can serve as m_pParentWnd; Detach at the
    // end unbinds it before it is destroyed.
    ASSERT_TRUE(owner.Attach(ownerWnd));
    RECT ownerRect{};
    ::GetWindowRect(ownerWnd, &ownerRect);

    struct Case {
        CWnd* parent;
        RECT around;
        const wchar_t* screenshot;
    };
    // The owner case runs first: the second case hides the owner and nothing shows it again.
    for (const Case& c :
         {Case{&owner, ownerRect, L"mfc_modal_over_owner"}, Case{nullptr, work, L"mfc_modal_over_screen"}}) {
        if (!c.parent) ::ShowWindow(ownerWnd, SW_HIDE);  // no visible owner: the screen
        RECT placed{};
        HWND dialogOwner = nullptr;
        // The script records the placement and owner from inside the modal loop, after
        // initialisation has placed the dialog, then ends it.
        ScriptedDialog dlg([&](ScriptedDialog& d) {
            ::GetWindowRect(d.m_hWnd, &placed);
            dialogOwner = ::GetWindow(d.m_hWnd, GW_OWNER);
            nqx::test::PumpMessagesUntil([] { return false; }, 400);  // painted before the picture
            nqx::test::SaveScreenshot(c.screenshot);
            d.EndDialog(IDOK);
        });
        // Null in the second case; only the centre is checked then, against the work area.
        dlg.m_pParentWnd = c.parent;
        ASSERT_EQ(dlg.DoModal(), IDOK);
        if (c.parent) {
            EXPECT_EQ(dialogOwner, ownerWnd);
        }
        const POINT expected = CentreOf(c.around);
        const POINT got = CentreOf(placed);
        // A tolerance of one pixel absorbs the halving in CentreOf and in the placement.
        EXPECT_LE(std::abs(got.x - expected.x), 1) << got.x << " " << expected.x;
        EXPECT_LE(std::abs(got.y - expected.y), 1) << got.y << " " << expected.y;
    }
    owner.Detach();
    ::DestroyWindow(ownerWnd);
}

// The first message a modal dialog handles is often a posted one (a job's reply, a step that then
// blocks on the token); posted messages come before WM_PAINT, so the dialog and its controls are
// drawn before the loop takes any, or a box that waits or closes at once is never drawn.
TEST(Dialog, ModalDialogIsDrawnBeforeItsFirstPostedMessage) {
    // Both start true, so a script that never ran fails the checks.
    bool dialogPending = true, textPending = true;
    ScriptedDialog dlg([&](ScriptedDialog& d) {
        // GetUpdateRect returns nonzero while part of the window still waits to be painted; with a
        // null rectangle it only reports that.
        dialogPending = ::GetUpdateRect(d.m_hWnd, nullptr, FALSE) != FALSE;
        textPending = ::GetUpdateRect(::GetDlgItem(d.m_hWnd, IDC_STATIC_TEXT), nullptr, FALSE) != FALSE;
        d.EndDialog(IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dialogPending) << "the dialog was not drawn";
    EXPECT_FALSE(textPending) << "its text was not drawn";
}

// Keys reach the dialog manager through the modal loop's PreTranslateMessage.
TEST(Dialog, KeysOfTheModalLoopEndTheDialog) {
    struct Case {
        WPARAM key;
        INT_PTR result;
    } cases[] = {{VK_ESCAPE, IDCANCEL}, {VK_RETURN, IDOK}};
    for (const auto& c : cases) {
        ScriptedDialog dlg([&](ScriptedDialog& d) {
            // The focus goes to the edit, so the key arrives at a child of the dialog, as a
            // person's key does, and must still be turned into IDCANCEL or IDOK.
            HWND edit = ::GetDlgItem(d.m_hWnd, IDC_EDIT);
            ::SetFocus(edit);
            ::PostMessageW(edit, WM_KEYDOWN, c.key, 1);
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << "key " << c.key;
    }
}

TEST(Dialog, QuitMessageEndsTheModalLoopAndStaysQueued) {
    ScriptedDialog dlg([](ScriptedDialog&) { ::PostQuitMessage(7); });
    // The modal loop ends with -1 and puts the quit back in the queue, with its exit code, for the
    // loop outside.
    EXPECT_EQ(dlg.DoModal(), -1);
    MSG msg;
    // Taking it out here also keeps it from ending the next test's loop.
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(Dialog, ModalDialogDestroyedFromOutsideEndsItsLoop) {
    // Destroyed without EndDialog, as when the window that owns it goes: DoModal still returns.
    ScriptedDialog dlg([](ScriptedDialog& d) { d.DestroyWindow(); });
    // No EndDialog ran, so there is no result code and DoModal gives -1.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(Dialog, MissingTemplateFailsDoModal) {
    // No template has this id, so creation fails and DoModal gives -1.
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
}

// Controls that handle their own notifications.
class ReflectingButton : public CButton {
public:
    int clicks = 0;
    // When TRUE the reflected handler returns FALSE and the parent's ON_BN_CLICKED runs as well;
    // when FALSE the parent never sees the click.
    BOOL passOn = TRUE;
    BOOL OnReflectedClick() {
        ++clicks;
        return !passOn;  // FALSE lets the parent handle the click too
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReflectingButton, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &ReflectingButton::OnReflectedClick)
END_MESSAGE_MAP()

class SwallowingButton : public CButton {
public:
    int clicks = 0;
    // A plain reflect entry takes the notification outright: the parent's handler for
    // IDC_SWALLOWED is never reached.
    void OnReflectedClick() { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SwallowingButton, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, &SwallowingButton::OnReflectedClick)
END_MESSAGE_MAP()

class ColouredStatic : public CStatic {
public:
    CBrush brush{RGB(1, 2, 3)};
    // Reached through reflection of the parent's WM_CTLCOLORSTATIC: it sets the text colour on the
    // DC passed in and returns the brush, which becomes the parent's reply.
    HBRUSH CtlColor(CDC* dc, UINT) {
        dc->SetTextColor(RGB(200, 0, 0));
        return brush;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ColouredStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class RoutingDialog : public CDialog {
public:
    RoutingDialog() : CDialog(IDD_TEST) {}
    ReflectingButton reflected;
    SwallowingButton swallowed;
    ColouredStatic coloured;
    int parentClicksReflected = 0, parentClicksSwallowed = 0, commands = 0, edits = 0, notifies = 0;
    LRESULT lastMessageParam = 0;

    // Binding the three controls to these members is what lets reflected notifications and colour
    // messages reach them.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_REFLECTED, reflected);
        DDX_Control(dx, IDC_SWALLOWED, swallowed);
        DDX_Control(dx, IDC_STATIC_TEXT, coloured);
    }
    void OnReflectedClicked() { ++parentClicksReflected; }
    void OnSwallowedClicked() { ++parentClicksSwallowed; }
    void OnEditCommand() { ++commands; }
    void OnEditChange() { ++edits; }
    // The value written through result becomes SendMessage's return, 55.
    void OnEditNotify(NMHDR*, LRESULT* result) {
        ++notifies;
        *result = 55;
    }
    // For wParam 3 and lParam 4 this stores 7; 99 goes back to the sender.
    LRESULT OnCustom(WPARAM w, LPARAM l) {
        lastMessageParam = static_cast<LRESULT>(w + l);
        return 99;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RoutingDialog, CDialog)
ON_BN_CLICKED(IDC_REFLECTED, &RoutingDialog::OnReflectedClicked)
ON_BN_CLICKED(IDC_SWALLOWED, &RoutingDialog::OnSwallowedClicked)
ON_COMMAND(IDC_EDIT, &RoutingDialog::OnEditCommand)
ON_EN_CHANGE(IDC_EDIT, &RoutingDialog::OnEditChange)
ON_NOTIFY(NM_CLICK, IDC_EDIT, &RoutingDialog::OnEditNotify)
ON_MESSAGE(WM_APP + 7, &RoutingDialog::OnCustom)
END_MESSAGE_MAP()

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create(IDD_TEST)); }
    HWND Item(int id) { return ::GetDlgItem(dlg.m_hWnd, id); }
    RoutingDialog dlg;
};

TEST_F(RoutingTest, ModelessDialogIsBoundAndKeepsTheDialogClass) {
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hWnd), &dlg);
    EXPECT_EQ(ClassNameOf(dlg.m_hWnd), L"#32770");
    EXPECT_EQ(CWnd::FromHandlePermanent(Item(IDC_REFLECTED)), &dlg.reflected);
    // A window that is not bound gets a temporary object, the same one until the map is cleared.
    CWnd* temp = dlg.GetDlgItem(IDOK);
    EXPECT_EQ(CWnd::FromHandlePermanent(Item(IDOK)), nullptr);
    EXPECT_EQ(temp, dlg.GetDlgItem(IDOK));
    EXPECT_EQ(temp->m_hWnd, Item(IDOK));
    CWnd::DeleteTempMap();
}

TEST_F(RoutingTest, ReflectedClickReachesControlThenParentUnlessSwallowed) {
    ::SendMessageW(Item(IDC_REFLECTED), BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.reflected.clicks, 1);
    EXPECT_EQ(dlg.parentClicksReflected, 1);

    dlg.reflected.passOn = FALSE;
    ::SendMessageW(Item(IDC_REFLECTED), BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.reflected.clicks, 2);
    EXPECT_EQ(dlg.parentClicksReflected, 1);

    ::SendMessageW(Item(IDC_SWALLOWED), BM_CLICK, 0, 0);
    EXPECT_EQ(dlg.swallowed.clicks, 1);
    EXPECT_EQ(dlg.parentClicksSwallowed, 0);
}

TEST_F(RoutingTest, CommandEntryAnswersOnlyNotificationCodeZero) {
    HWND edit = Item(IDC_EDIT);
    ::SetWindowTextW(edit, L"abc");  // EN_CHANGE from the edit itself
    EXPECT_EQ(dlg.edits, 1);
    EXPECT_EQ(dlg.commands, 0);
    ::SendMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_EDIT, 0), 0);
    EXPECT_EQ(dlg.commands, 1);
    EXPECT_EQ(dlg.edits, 1);
}

TEST_F(RoutingTest, NotifyAndMessageEntriesGiveTheirResults) {
    NMHDR hdr{Item(IDC_EDIT), IDC_EDIT, static_cast<UINT>(NM_CLICK)};
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, WM_NOTIFY, IDC_EDIT, reinterpret_cast<LPARAM>(&hdr)), 55);
    EXPECT_EQ(dlg.notifies, 1);
    // No entry names NM_DBLCLK, so the count stays at one.
    hdr.code = static_cast<UINT>(NM_DBLCLK);
    ::SendMessageW(dlg.m_hWnd, WM_NOTIFY, IDC_EDIT, reinterpret_cast<LPARAM>(&hdr));
    EXPECT_EQ(dlg.notifies, 1);
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, WM_APP + 7, 3, 4), 99);
    EXPECT_EQ(dlg.lastMessageParam, 7);
}

TEST_F(RoutingTest, ColourMessageIsReflectedToTheStatic) {
    HDC dc = ::GetDC(dlg.m_hWnd);
    LRESULT brush = ::SendMessageW(dlg.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                   reinterpret_cast<LPARAM>(Item(IDC_STATIC_TEXT)));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), static_cast<HBRUSH>(dlg.coloured.brush));
    EXPECT_EQ(::GetTextColor(dc), RGB(200, 0, 0));
    ::ReleaseDC(dlg.m_hWnd, dc);
}

TEST_F(RoutingTest, DestroyingTheObjectDestroysItsWindow) {
    HWND wnd = dlg.m_hWnd;
    HWND button = Item(IDC_REFLECTED);
    {
        // A second dialog whose destructor runs at the closing brace; the fixture's own dialog is
        // left alone.
        RoutingDialog other;
        ASSERT_TRUE(other.Create(IDD_TEST));
        wnd = other.m_hWnd;
        button = ::GetDlgItem(wnd, IDC_REFLECTED);
    }
    EXPECT_FALSE(::IsWindow(wnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(button), nullptr);
}

// A window made by CreateEx sees its own WM_CREATE.
class CreatedWindow : public CWnd {
public:
    int creates = 0;
    int OnCreate(LPCREATESTRUCT cs) {
        ++creates;
        return CWnd::OnCreate(cs);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CreatedWindow, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(Window, CreateExBindsBeforeWmCreate) {
    CreatedWindow wnd;
    // The object is bound before WM_CREATE is sent, so the map's OnCreate counts it exactly once.
    ASSERT_TRUE(wnd.CreateEx(0, L"STATIC", L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    EXPECT_EQ(wnd.creates, 1);
    EXPECT_EQ(wnd.GetWindowText(), L"x");
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

}  // namespace
