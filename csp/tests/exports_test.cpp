// The exports called directly (advapi32 wraps handles), the log, loading and unloading, and the
// token choice dialog driven from a second thread.
#include <shlobj.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "csp_interface.h"
#include "csp_test_support.h"
#include "screenshot.h"
#include "temp_folder.h"
#include "win/handles.h"

namespace nqx::csp::test {
namespace {

// Entry points of VxImpl.dll fetched by name, so the tests call the provider without advapi32
// wrapping or checking its handles; any export that is absent stays null.
struct Exports {
    HMODULE module = nullptr;
    decltype(&CPAcquireContext) acquire = nullptr;
    decltype(&CPReleaseContext) release = nullptr;
    decltype(&CPGenKey) genKey = nullptr;
    decltype(&CPDestroyKey) destroyKey = nullptr;
    decltype(&CPCreateHash) createHash = nullptr;
    decltype(&CPGetKeyParam) getKeyParam = nullptr;
    decltype(&CPGetProvParam) getProvParam = nullptr;

    explicit Exports(HMODULE m) : module(m) {
        auto get = [m](const char* n) { return reinterpret_cast<void*>(::GetProcAddress(m, n)); };
        acquire = reinterpret_cast<decltype(acquire)>(get("CPAcquireContext"));
        release = reinterpret_cast<decltype(release)>(get("CPReleaseContext"));
        genKey = reinterpret_cast<decltype(genKey)>(get("CPGenKey"));
        destroyKey = reinterpret_cast<decltype(destroyKey)>(get("CPDestroyKey"));
        createHash = reinterpret_cast<decltype(createHash)>(get("CPCreateHash"));
        getKeyParam = reinterpret_cast<decltype(getKeyParam)>(get("CPGetKeyParam"));
        getProvParam = reinterpret_cast<decltype(getProvParam)>(get("CPGetProvParam"));
    }
};

// The table advapi32 hands over.
CspVTable VTable() {
    // Static so the name pointer stays valid after VTable returns, since the table only points at
    // it.
    static char name[] = "Norqal Cryptographic Provider v1.0";
    CspVTable t{};
    t.Version = 3;
    t.dwProvType = PROV_RSA_FULL;
    t.pszProvName = name;
    return t;
}

// Takes its own reference to VxImpl.dll for each test and drops it in TearDown; CspTest::SetUp
// first resets one token with its application.
class DirectExports : public CspTest {
protected:
    void SetUp() override {
        CspTest::SetUp();
        module_ = ::LoadLibraryW((TestFolder() + L"\\VxImpl.dll").c_str());
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { ::FreeLibrary(module_); }
    HMODULE module_ = nullptr;
};

// Every handle is validated: unknown provider values, keys from another context, a hash or
// provider handle passed as a key, a destroyed key, a bad release flag and a released context each
// fail with their own error code.
TEST_F(DirectExports, ForeignAndStaleHandlesAreRefused) {
    Exports x(module_);
    CspVTable table = VTable();
    HCRYPTPROV a = 0, b = 0;
    ASSERT_TRUE(x.acquire(&a, nullptr, CRYPT_VERIFYCONTEXT, &table));
    ASSERT_TRUE(x.acquire(&b, nullptr, CRYPT_VERIFYCONTEXT, &table));
    DWORD v = 0, n = sizeof v;
    // Null, an arbitrary number, the address of a real object and a live handle with one bit
    // flipped must all fail with NTE_BAD_UID.
    for (HCRYPTPROV bogus : {HCRYPTPROV(0), HCRYPTPROV(0x12345678), HCRYPTPROV(&table), a ^ 0x10}) {
        EXPECT_FALSE(x.getProvParam(bogus, PP_VERSION, reinterpret_cast<BYTE*>(&v), &n, 0));
        EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_UID));
    }
    HCRYPTKEY key = 0;
    ASSERT_TRUE(x.genKey(a, CALG_DES, 0, &key));
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(x.createHash(a, CALG_SHA1, 0, 0, &hash));
    // The key belongs to a, so asking for it through b must fail even though b is itself a valid
    // context.
    EXPECT_FALSE(x.getKeyParam(b, key, KP_ALGID, reinterpret_cast<BYTE*>(&v), &n, 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    EXPECT_FALSE(x.getKeyParam(a, hash, KP_ALGID, reinterpret_cast<BYTE*>(&v), &n, 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    // A provider handle given in the key position must not be taken as a key.
    EXPECT_FALSE(x.getKeyParam(a, a, KP_ALGID, reinterpret_cast<BYTE*>(&v), &n, 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    ASSERT_TRUE(x.destroyKey(a, key));
    EXPECT_FALSE(x.destroyKey(a, key));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_KEY));
    // Flags 1 must be refused without releasing the context: the following release with 0 still
    // succeeds.
    EXPECT_FALSE(x.release(a, 1));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_FLAGS));
    ASSERT_TRUE(x.release(a, 0));
    // The second release of a fails as an unknown handle, while b is untouched by everything done
    // to a.
    EXPECT_FALSE(x.release(a, 0));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_UID));
    EXPECT_TRUE(x.release(b, 0));
}

// Three load, acquire and free rounds: each must leave the module fully unloaded, and at the end
// no device connection may remain open in the SKF library.
TEST_F(CspTest, LoadsAcquiresAndUnloadsRepeatedly) {
    for (int round = 0; round < 3; ++round) {
        HMODULE m = ::LoadLibraryW((TestFolder() + L"\\VxImpl.dll").c_str());
        ASSERT_NE(m, nullptr);
        Exports x(m);
        CspVTable table = VTable();
        HCRYPTPROV p = 0;
        ASSERT_TRUE(x.acquire(&p, nullptr, CRYPT_VERIFYCONTEXT, &table));
        HCRYPTHASH h = 0;
        ASSERT_TRUE(x.createHash(p, CALG_MD2, 0, 0, &h));  // the legacy provider each time
        HCRYPTKEY k = 0;
        // The upper 16 bits of the flags carry the key size in bits, as CryptGenKey defines; here
        // that word is 0x28, which is 40.
        ASSERT_TRUE(x.genKey(p, CALG_RC4, 0x00280000, &k));
        DWORD len = 0, n = sizeof len;
        ASSERT_TRUE(x.getKeyParam(p, k, KP_EFFECTIVE_KEYLEN, reinterpret_cast<BYTE*>(&len), &n, 0));
        EXPECT_EQ(len, 5u);
        // Left open on purpose: unloading frees what the caller forgot.
        EXPECT_TRUE(::FreeLibrary(m));
        // A null result proves this FreeLibrary dropped the last reference to VxImpl.dll in the
        // process.
        EXPECT_EQ(::GetModuleHandleW((TestFolder() + L"\\VxImpl.dll").c_str()), nullptr);
    }
    // Unloading must have closed every device connection the rounds opened.
    EXPECT_EQ(Token().OpenDevices(), 0);
}

// A plain TEST rather than CspTest: nothing is registered or reset, and the copy sits alone in a
// fresh temporary folder.
TEST(CspAlone, WithoutTheSkfLibraryNothingStarts) {
    const nqx::test::TempFolder folder;  // VxImpl.dll without NQL_GM_7702.dll beside it
    const std::wstring copy = folder.wide() + L"\\VxImpl.dll";
    ASSERT_TRUE(::CopyFileW((TestFolder() + L"\\VxImpl.dll").c_str(), copy.c_str(), FALSE));
    HMODULE m = ::LoadLibraryW(copy.c_str());
    ASSERT_NE(m, nullptr);  // loading alone does nothing: the SKF library is bound on first use
    {
        Exports x(m);
        CspVTable table = VTable();
        HCRYPTPROV p = 0;
        // Acquiring is where the SKF library gets bound; without it the call fails with
        // NTE_PROVIDER_DLL_FAIL and leaves the handle at 0.
        EXPECT_FALSE(x.acquire(&p, nullptr, CRYPT_VERIFYCONTEXT, &table));
        EXPECT_EQ(::GetLastError(), DWORD(NTE_PROVIDER_DLL_FAIL));
        EXPECT_EQ(p, 0u);
    }
    EXPECT_TRUE(::FreeLibrary(m));
}

// Reads the whole log from the user's Documents folder, or returns empty if the file does not
// exist; FILE_SHARE_WRITE lets it open the file while another handle still has it open for
// writing.
std::string ReadLog() {
    wchar_t docs[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, docs);
    HANDLE file = ::CreateFileW((std::wstring(docs) + L"\\W7702ATL.LOG").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char chunk[4096];
    DWORD n = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n) text.append(chunk, n);
    ::CloseHandle(file);
    return text;
}

// Formats bytes as two uppercase hex digits and a space each, e.g. {0x0A, 0xFF} gives "0A FF ";
// four chars hold the digits, the space and snprintf's terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    return out;
}

// Verbose logging is on around a DES key, an encrypt and decrypt round trip and a SHA-1 hash; the
// log must name the calls but show none of the key, plaintext or hash bytes in Hex's format.
TEST_F(CspTest, LogHoldsCallsButNoSecrets) {
    ProvHolder p;
    p.h = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
    ASSERT_NE(p.h, 0u);
    // Only what is written after this offset is examined, so entries from earlier tests or runs do
    // not count.
    const size_t before = ReadLog().size();
    DWORD on = 1;
    ASSERT_TRUE(::CryptSetProvParam(p.h, PP_VERBOSE_LOG, reinterpret_cast<BYTE*>(&on), 0));
    HCRYPTKEY k = 0;
    ASSERT_TRUE(::CryptGenKey(p.h, CALG_DES, CRYPT_EXPORTABLE, &k));
    const std::vector<uint8_t> plain = Pattern(16, 0xC1);
    std::vector<uint8_t> buf = plain;
    // The buffer holds 24 bytes, room for one more DES block; with Final FALSE no padding is
    // added, n comes back as 16, and the decrypt below takes those 16 bytes.
    buf.resize(24);
    DWORD n = 16;
    ASSERT_TRUE(::CryptEncrypt(k, 0, FALSE, 0, buf.data(), &n, 24));
    buf.resize(16);
    ASSERT_TRUE(::CryptDecrypt(k, 0, FALSE, 0, buf.data(), &n));
    HCRYPTHASH h = 0;
    ASSERT_TRUE(::CryptCreateHash(p.h, CALG_SHA1, 0, 0, &h));
    ASSERT_TRUE(::CryptHashData(h, plain.data(), 16, 0));
    const std::vector<uint8_t> value = HashValue(h);
    DWORD off = 0;
    ASSERT_TRUE(::CryptSetProvParam(p.h, PP_VERBOSE_LOG, reinterpret_cast<BYTE*>(&off), 0));
    // Exported after logging is off, so the key bytes can be looked for without the export itself
    // having written them.
    const std::vector<uint8_t> blob = ExportBlob(k, 0, PLAINTEXTKEYBLOB);
    ::CryptDestroyHash(h);
    ::CryptDestroyKey(k);

    const std::string log = ReadLog().substr(before);
    EXPECT_NE(log.find("CPGenKey: SUCCEED"), std::string::npos);
    EXPECT_NE(log.find("CPDecrypt: phProv"), std::string::npos);
    EXPECT_NE(log.find("bits:Thread: 0x"), std::string::npos);
    // Skips the 12-byte head of the plaintext key blob (an 8-byte BLOBHEADER and the 4-byte key
    // length), leaving the 8 DES key bytes.
    EXPECT_EQ(log.find(Hex({blob.begin() + 12, blob.end()})), std::string::npos);
    // Only the first 8 bytes, one DES block, of the plaintext are searched for.
    EXPECT_EQ(log.find(Hex({plain.begin(), plain.begin() + 8})), std::string::npos);
    EXPECT_EQ(log.find(Hex({value.begin(), value.begin() + 8})), std::string::npos);
    EXPECT_EQ(log.find("CPDestroyKey"), std::string::npos);  // switched off again
}

// Returns the first visible top-level window owned by owner, such as a message box the dialog
// raises; returning FALSE from the callback stops EnumWindows at that window.
HWND FindOwnedDialog(HWND owner) {
    struct Search {
        HWND owner, found;
    } s{owner, nullptr};
    ::EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            if (::GetWindow(w, GW_OWNER) == s->owner && ::IsWindowVisible(w)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The display saved by the window's own thread, which runs the capture when it handles a message of
// ours (the window subclassed meanwhile). This thread reading the display while the window's thread
// sets the pointer's shape (the dialog appears under it) can deadlock inside Wine's display driver.
constexpr wchar_t kPreviousProc[] = L"nqx.test.previous_proc";
// A private message in the WM_APP range that only SaveScreenshotProc handles.
constexpr UINT kSaveScreenshot = WM_APP + 0x5C;

// Installed only for the length of one SendMessageW; every other message is passed on to the
// procedure kept in the window property.
LRESULT CALLBACK SaveScreenshotProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kSaveScreenshot) {
        // Painted first: the dialog may just have been shown.
        ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        nqx::test::SaveScreenshot(reinterpret_cast<const wchar_t*>(lparam));
        return 0;
    }
    auto previous = reinterpret_cast<WNDPROC>(::GetPropW(window, kPreviousProc));
    return ::CallWindowProcW(previous, window, message, wparam, lparam);
}

// The property is set before the procedure is swapped because SaveScreenshotProc reads it for any
// message that arrives meanwhile; SendMessageW blocks until the window's thread has run the
// capture, so name stays valid, and the old procedure and property are then restored.
void SaveScreenshotOnThreadOf(HWND window, const wchar_t* name) {
    ::SetPropW(window, kPreviousProc, reinterpret_cast<HANDLE>(::GetWindowLongPtrW(window, GWLP_WNDPROC)));
    const LONG_PTR previous =
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SaveScreenshotProc));
    ::SendMessageW(window, kSaveScreenshot, 0, reinterpret_cast<LPARAM>(name));
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, previous);
    ::RemovePropW(window, kPreviousProc);
}

// OK with nothing selected must raise the warning box and keep the dialog open; selecting the
// second line and pressing OK must then create the container on token 1 only.
TEST_F(CspTest, ChoiceDialogPicksTheSecondToken) {
    ResetTokens(2, true);
    std::atomic<bool> sawWarning{false}, stayedOpen{false};
    std::atomic<int> lines{0};
    std::thread driver([&] {
        // If the dialog never appears the driver gives up, and the checks on lines and the warning
        // below fail.
        HWND dialog = WaitForChoiceDialog();
        if (!dialog) return;
        HWND list = ::GetDlgItem(dialog, 2000);
        lines = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
        SaveScreenshotOnThreadOf(dialog, L"csp_select_key");
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        HWND box = WaitFor([dialog] { return FindOwnedDialog(dialog); });
        if (box) {
            wchar_t text[32] = {};
            ::GetDlgItemTextW(box, 0xFFFF, text, 32);
            sawWarning = std::wstring(text) == L"未选择！";
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        // Waits until the warning box is gone: the lambda returns the dialog once no owned window
        // remains.
        WaitFor([dialog] { return FindOwnedDialog(dialog) ? nullptr : dialog; });
        stayedOpen = ::IsWindow(dialog) != FALSE;
        ::SendMessageW(list, LB_SETCURSEL, 1, 0);
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    DWORD error = 0;
    ProvHolder p;
    // Blocks inside the provider until the driver has closed the dialog; the choice made there
    // decides which token gets the new container.
    p.h = Acquire(L"picked", CRYPT_NEWKEYSET, &error);
    driver.join();
    ASSERT_NE(p.h, 0u) << std::hex << error;
    EXPECT_EQ(lines.load(), 2);
    EXPECT_TRUE(sawWarning.load());
    EXPECT_TRUE(stayedOpen.load());
    EXPECT_TRUE(Token().HasContainer(1, "_DEF_CSP_APP", "picked"));
    EXPECT_FALSE(Token().HasContainer(0, "_DEF_CSP_APP", "picked"));
}

// Cancel must fail the acquire with NTE_FAIL and leave both tokens without the container.
TEST_F(CspTest, CancelledChoiceCreatesNothing) {
    ResetTokens(2, true);
    std::thread driver([] {
        if (HWND dialog = WaitForChoiceDialog()) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    DWORD error = 0;
    EXPECT_EQ(Acquire(L"never", CRYPT_NEWKEYSET, &error), 0u);
    driver.join();
    EXPECT_EQ(error, DWORD(NTE_FAIL));
    EXPECT_FALSE(Token().HasContainer(0, "_DEF_CSP_APP", "never"));
    EXPECT_FALSE(Token().HasContainer(1, "_DEF_CSP_APP", "never"));
}

// Another program's window in the foreground whose thread no longer answers messages
// (csp_foreign_window, beside this program); the program is ended with this owner.
class ForeignWindow {
public:
    // Launches csp_foreign_window.exe with a window title and ready-event name made unique by this
    // process id; it waits up to 60 seconds for the event or for the process to end, and looks for
    // the window only if the event came first.
    ForeignWindow() {
        const std::wstring suffix = std::to_wstring(::GetCurrentProcessId());
        const std::wstring title = L"csp foreign window " + suffix;
        const std::wstring eventName = L"csp_foreign_window_ready_" + suffix;
        ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring program(path);
        program = program.substr(0, program.find_last_of(L'\\')) + L"\\csp_foreign_window.exe";
        std::wstring command = L"\"" + program + L"\" \"" + title + L"\" " + eventName;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Any failure here leaves window_ null, which the test asserts against.
        if (!ready_.get() || !::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                               nullptr, nullptr, &si, &pi))
            return;
        process_.reset(pi.hProcess);
        nqx::win::UniqueHandle thread(pi.hThread);
        const HANDLE waits[] = {ready_.get(), process_.get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0)
            window_ = ::FindWindowW(L"NqxForeignWindow", title.c_str());
    }
    ~ForeignWindow() { End(); }
    HWND window() const { return window_; }
    // process_ is reset after termination, so the destructor's End after an explicit End does
    // nothing.
    void End() {
        if (!process_.get()) return;
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 10000);
        process_.reset();
    }

private:
    nqx::win::UniqueHandle ready_, process_;
    HWND window_ = nullptr;
};

// The dialog takes no owner from another program: that program's window in front stays enabled, and
// one that does not answer cannot keep the dialog from showing (a modal dialog disables its owner
// and waits for it to take that).
TEST_F(CspTest, ChoiceDialogShowsOverAnotherProgramThatDoesNotAnswer) {
    ResetTokens(2, true);
    ForeignWindow foreign;
    ASSERT_NE(foreign.window(), nullptr);
    // The foreign window must be in front when the dialog is requested.
    ASSERT_EQ(::GetForegroundWindow(), foreign.window());
    // Shared with the calling thread, which is left behind should the call never return.
    struct Call {
        std::atomic<bool> done{false};
        DWORD error = 0;
    };
    // Shared ownership keeps Call alive for the thread even after the test returns.
    auto call = std::make_shared<Call>();
    std::thread caller([call] {
        Acquire(L"never", CRYPT_NEWKEYSET, &call->error);
        call->done = true;
    });
    HWND dialog = WaitForChoiceDialog();
    const bool shown = dialog != nullptr;
    // Read while the dialog is still up, before the foreign program is ended.
    const bool foreignEnabled = ::IsWindowEnabled(foreign.window()) != FALSE;
    const HWND owner = dialog ? ::GetWindow(dialog, GW_OWNER) : nullptr;
    // A dialog held up by the program: ending it lets the call go on, and any late dialog is cancelled.
    foreign.End();
    // Polls until the call returns, cancelling each choice dialog that shows up meanwhile; the
    // desktop window is only a non-null value that stops WaitFor.
    WaitFor([&]() -> HWND {
        if (HWND late = FindChoiceDialog()) ::PostMessageW(late, WM_COMMAND, IDCANCEL, 0);
        return call->done ? ::GetDesktopWindow() : nullptr;
    });
    // Detaching lets the test end while the thread is still blocked inside Acquire.
    if (!call->done) {
        caller.detach();
        FAIL() << "the call never returned";
    }
    caller.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(foreignEnabled);
    // The dialog must have no owner, not even the foreground window of the foreign program.
    EXPECT_EQ(owner, nullptr);
    // The dialogs cancelled above make the acquire fail with NTE_FAIL.
    EXPECT_EQ(call->error, DWORD(NTE_FAIL));
}

}  // namespace
}  // namespace nqx::csp::test
