// NQX_BHO.dll end to end under Wine: registered by regsvr32, made through COM, attached to a tab
// in this process, filled by a request the client's channel code publishes, and unregistered.
#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bho_library.h"
#include "bho_registry_keys.h"
#include "channel_fixture.h"
#include "channel_writer.h"
#include "com_ptr.h"
#include "test_page_com.h"

namespace nqx::bho {
namespace {

using namespace test;

// Runs regsvr32 and returns its exit code, or ~0u if the process cannot start. It waits at most 60
// seconds; a process still running then reads back as STILL_ACTIVE rather than a result.
DWORD RunRegsvr32(const std::wstring& arguments) {
    std::wstring commandLine = L"regsvr32.exe " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so the string's own mutable buffer is
    // passed.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return ~0u;
    }
    ::WaitForSingleObject(process.hProcess, 60000);
    DWORD code = ~0u;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

// Reads a REG_SZ value (a null name means the key's default value) into a 1024-character buffer. A
// missing key or value, another type or a longer string gives nullopt.
std::optional<std::wstring> StringValue(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    ::RegCloseKey(handle);
    return true;
}

// The class key path under HKEY_CLASSES_ROOT, held as a wstring so that subkey names can be
// appended with +.
const std::wstring kClass = keys::kClassKey;

// Checks every entry registration must leave: the class key with its server path, apartment
// threading, type library, version, Programmable and category subkeys; the helper-object key under
// HKEY_LOCAL_MACHINE with NoExplorer set to 1; and the type library's 1.0 key.
void ExpectRegistered() {
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClass, nullptr), std::wstring(L"NQX_BHO"));
    const auto server = StringValue(HKEY_CLASSES_ROOT, kClass + L"\\InprocServer32", nullptr);
    ASSERT_TRUE(server);
    // Compared ordinally while ignoring case, so a path stored with different letter case still
    // matches; the stored path is printed on failure.
    EXPECT_EQ(::CompareStringOrdinal(server->c_str(), -1, DllPath().c_str(), -1, TRUE), CSTR_EQUAL)
        << *server;
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClass + L"\\InprocServer32", L"ThreadingModel"),
              std::wstring(L"Apartment"));
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClass + L"\\TypeLib", nullptr), std::wstring(keys::kLibidText));
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClass + L"\\Version", nullptr), std::wstring(L"1.0"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClass + L"\\Programmable"));
    // The category survives the rebuild of the class key.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT,
                          kClass + L"\\Implemented Categories\\{59FB2056-D625-48D0-A944-1A85B5AB2640}"));
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, keys::kBhoKey, nullptr), std::wstring(L"NQX_BHO"));
    DWORD noExplorer = 0, size = sizeof(noExplorer);
    EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, keys::kBhoKey, L"NoExplorer", RRF_RT_REG_DWORD, nullptr,
                             &noExplorer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(noExplorer, 1u);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + keys::kLibidText + L"\\1.0"));
}

tagBHOFILLINFO BankRequest() {
    tagBHOFILLINFO fill;
    // Zeroing the whole record leaves every field it does not set, hints included, empty.
    std::memset(&fill, 0, sizeof(fill));
    fill.code = FILL_CODE_REQUEST;
    channel::PutField(fill.url, "https://www.bank.com/");
    channel::PutField(fill.site_type, "0");
    channel::PutField(fill.account_id_type, "1");
    channel::PutField(fill.account_id, "username");
    channel::PutField(fill.password_id_type, "0");
    channel::PutField(fill.password_id, "pwd");
    channel::PutField(fill.account, "\xD5\xC5\xC8\xFD");  // 张三 in GBK
    channel::PutField(fill.password, "Pa55-word");
    return fill;
}

// Adds a non-input DIV at index 0, the text input at index 1 and the password input at index 2;
// the tests read values by these indexes.
void AddLoginForm(TestDocument& page) {
    page.elements.push_back(std::make_unique<TestElement>(L"DIV", std::nullopt, L"banner", L""));
    page.elements.push_back(std::make_unique<TestElement>(L"INPUT", L"text", L"u1", L"username"));
    page.elements.push_back(std::make_unique<TestElement>(L"INPUT", L"password", L"pwd", L"pass"));
}

class BhoDll : public testing::Test {
protected:
    // Each test runs in a single-threaded apartment, matching the Apartment threading model the
    // class registers.
    void SetUp() override { ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override {
        ::CoFreeUnusedLibrariesEx(0, 0);
        ::CoUninitialize();
    }
};

TEST_F(BhoDll, RegistersFillsAPageThroughTheChannelAndUnregisters) {
    // /s keeps regsvr32 from showing message boxes, and the path is quoted in case it contains
    // spaces.
    ASSERT_EQ(RunRegsvr32(L"/s \"" + DllPath() + L"\""), 0u);
    ExpectRegistered();
    // Registering again rebuilds the class key instead of merging into it.
    HKEY stray = nullptr;
    // A stray subkey is planted under the class key, and it must be gone after the second
    // registration.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, (kClass + L"\\Stray").c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, &stray, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(stray);
    ASSERT_EQ(RunRegsvr32(L"/s \"" + DllPath() + L"\""), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClass + L"\\Stray"));
    ExpectRegistered();

    {
        // Two objects of the one class: one for a look-alike host and one for the bank, both
        // served by a single published request. The scope releases them before the library is
        // unregistered.
        atl::ComPtr<IObjectWithSite> lookAlike, bank;
        ASSERT_EQ(::CoCreateInstance(keys::BHO_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                     reinterpret_cast<void**>(lookAlike.Put())),
                  S_OK);
        ASSERT_EQ(::CoCreateInstance(keys::BHO_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                     reinterpret_cast<void**>(bank.Put())),
                  S_OK);

        TestDocument evilPage, bankPage;
        AddLoginForm(evilPage);
        AddLoginForm(bankPage);
        TestBrowser evilBrowser(L"https://www.bank.evil.example/login", &evilPage);
        // The query and the trailing '#' must not stop this address from matching the request's
        // site.
        TestBrowser bankBrowser(L"https://www.bank.com/login?from=mail#", &bankPage);
        TestSite evilSite(&evilBrowser), bankSite(&bankBrowser);
        ASSERT_EQ(lookAlike->SetSite(&evilSite), S_OK);
        ASSERT_EQ(bank->SetSite(&bankSite), S_OK);
        // Each browser must hold an event sink after SetSite, since FireDocumentComplete below
        // reaches the objects through it.
        ASSERT_TRUE(evilBrowser.sink() && bankBrowser.sink());

        channel::ChannelWriter client;
        ASSERT_TRUE(client.Open());
        tagBHOCOMMAND command;
        std::memset(&command, 0, sizeof(command));
        // The command names the same site as the fill record.
        command.nCode = FILL_CODE_REQUEST;
        channel::PutField(command.szUrl, "https://www.bank.com/");
        ASSERT_TRUE(client.Publish(BankRequest(), command));

        // The look-alike tab completes its page first and polls for a while: it gets nothing.
        ASSERT_TRUE(evilBrowser.FireDocumentComplete());
        // Pumps for 400 ms on a condition that never holds, which gives the look-alike tab several
        // 100 ms timer ticks in which it could wrongly fill.
        PumpUntil(400, [] { return false; });
        EXPECT_EQ(evilPage.elements[1]->value(), L"");
        EXPECT_EQ(evilPage.elements[2]->value(), L"");

        ASSERT_TRUE(bankBrowser.FireDocumentComplete());
        EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return !bankPage.elements[2]->value().empty(); }));
        // The GBK user name must reach the page converted to UTF-16.
        EXPECT_EQ(bankPage.elements[1]->value(), L"\u5F20\u4E09");
        EXPECT_EQ(bankPage.elements[2]->value(), L"Pa55-word");

        // Detaching must unadvise each browser exactly once.
        EXPECT_EQ(lookAlike->SetSite(nullptr), S_OK);
        EXPECT_EQ(bank->SetSite(nullptr), S_OK);
        EXPECT_EQ(evilBrowser.unadvised, 1);
        EXPECT_EQ(bankBrowser.unadvised, 1);
    }

    // /u unregisters. Afterwards the class key, the helper-object key and the type library's
    // version key must be gone, while their shared parent keys remain.
    ASSERT_EQ(RunRegsvr32(L"/u /s \"" + DllPath() + L"\""), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClass));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, keys::kBhoKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, keys::kBhoParentKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + keys::kLibidText + L"\\1.0"));
}

// The library's exports and its object, loaded directly.
class BhoObject : public BhoDll {
protected:
    // Loads the library directly rather than through COM's registry lookup, and keeps its two
    // exports and its class factory for the tests.
    void SetUp() override {
        BhoDll::SetUp();
        library_ = std::make_unique<LoadedBho>();
        ASSERT_TRUE(library_->Loaded());
        getClassObject_ = library_->getClassObject;
        canUnloadNow_ = library_->canUnloadNow;
        factory_ = library_->factory;
    }
    void TearDown() override {
        // The factory is released before FreeLibrary, because its code lives in the library.
        factory_.Reset();
        library_.reset();
        BhoDll::TearDown();
    }

    std::unique_ptr<LoadedBho> library_;
    HRESULT(STDAPICALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow_)() = nullptr;
    atl::ComPtr<IClassFactory> factory_;
};

TEST_F(BhoObject, MakesOnlyItsOwnClassWithoutAggregation) {
    atl::ComPtr<IClassFactory> other;
    // Asking for any CLSID other than the helper's own yields CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(getClassObject_(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(other.Put())),
              CLASS_E_CLASSNOTAVAILABLE);
    // Any non-null outer unknown asks for aggregation; here the site serves only as a non-null
    // IUnknown.
    TestSite outer(nullptr);
    atl::ComPtr<IUnknown> aggregated;
    EXPECT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(aggregated.Put())),
              CLASS_E_NOAGGREGATION);
    // While only the factory is held the library reports it may unload. A live object makes it
    // refuse, and releasing that object allows unloading again.
    EXPECT_EQ(canUnloadNow_(), S_OK);
    atl::ComPtr<IUnknown> object;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Put())), S_OK);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    EXPECT_TRUE(object.As<IObjectWithSite>(IID_IObjectWithSite));
    EXPECT_TRUE(object.As<IOleCommandTarget>(IID_IOleCommandTarget));
    object.Reset();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

// Reports whether any top-level window of this process has the dialog class "#32770". The callback
// stops the enumeration at the first such window.
bool HasDialogWindowOfThisProcess() {
    bool found = false;
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            // Sixteen characters are enough for the name compared. A longer class name is
            // truncated and so cannot equal it.
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (process == ::GetCurrentProcessId() && std::wstring(name) == L"#32770") {
                *reinterpret_cast<bool*>(param) = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(BhoObject, AnswersCommandsWithoutShowingAnythingAndDescribesItselfFromItsTypeLibrary) {
    atl::ComPtr<IOleCommandTarget> object;
    ASSERT_EQ(
        factory_->CreateInstance(nullptr, IID_IOleCommandTarget, reinterpret_cast<void**>(object.Put())),
        S_OK);
    // OLECMDID_REFRESH with no input and no output must succeed.
    EXPECT_EQ(object->Exec(nullptr, OLECMDID_REFRESH, 0, nullptr, nullptr), S_OK);
    // A message box would be a new top-level dialog window of this process (other test programs
    // share the display, so only this process's windows count).
    EXPECT_FALSE(HasDialogWindowOfThisProcess());

    const auto dispatch = object.As<IDispatch>(IID_IDispatch);
    ASSERT_TRUE(dispatch);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    // Exactly one type info is offered, and its GUID must be the interface identifier expected
    // below.
    EXPECT_EQ(count, 1u);
    atl::ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    const GUID iid = attributes->guid;
    // The GUID is copied out before the attributes are released.
    info->ReleaseTypeAttr(attributes);
    EXPECT_EQ(iid, (GUID{0xD6942056, 0xAE5E, 0x496F, {0x82, 0xF1, 0x0A, 0x46, 0xB7, 0x75, 0x14, 0x77}}));
}

TEST_F(BhoObject, StaysDetachedWithoutABrowserAndReturnsItsSite) {
    atl::ComPtr<IObjectWithSite> object;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void**>(object.Put())),
              S_OK);
    atl::ComPtr<IUnknown> none;
    // With no site set, GetSite fails with E_FAIL, and a null out pointer gives E_POINTER.
    EXPECT_EQ(object->GetSite(IID_IUnknown, reinterpret_cast<void**>(none.Put())), E_FAIL);
    EXPECT_EQ(object->GetSite(IID_IUnknown, nullptr), E_POINTER);
    // A site without a browser is accepted and kept, and GetSite then hands back that same object
    // through the interface asked for.
    TestSite noBrowser(nullptr);
    EXPECT_EQ(object->SetSite(&noBrowser), S_OK);
    atl::ComPtr<IServiceProvider> site;
    EXPECT_EQ(object->GetSite(IID_IServiceProvider, reinterpret_cast<void**>(site.Put())), S_OK);
    EXPECT_EQ(site.Get(), static_cast<IServiceProvider*>(&noBrowser));
    EXPECT_EQ(object->SetSite(nullptr), S_OK);
}

// A tab of the site attached to an object of the library, and the client's end of the channel.
class AttachedTab : public BhoObject {
protected:
    void SetUp() override {
        BhoObject::SetUp();
        ASSERT_EQ(
            factory_->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void**>(object_.Put())),
            S_OK);
        ASSERT_EQ(object_->SetSite(&site_), S_OK);
        ASSERT_TRUE(client_.Open());
    }
    void TearDown() override {
        // Detaching first makes the object let go of the fixture's browser and pages before those
        // members are destroyed.
        if (object_) object_->SetSite(nullptr);
        object_.Reset();
        BhoObject::TearDown();
    }
    // Publishes the fill together with a matching command but leaves the tab's document
    // uncompleted; Publish also fires DocumentComplete.
    void PublishOnly(const tagBHOFILLINFO& fill) {
        tagBHOCOMMAND command;
        std::memset(&command, 0, sizeof(command));
        command.nCode = FILL_CODE_REQUEST;
        channel::PutField(command.szUrl, "https://www.bank.com/");
        ASSERT_TRUE(client_.Publish(fill, command));
    }
    void Publish(const tagBHOFILLINFO& fill) {
        PublishOnly(fill);
        ASSERT_TRUE(browser_.FireDocumentComplete());
    }

    TestDocument page_;
    // Declared after page_ and before site_ because each of these members points at the one above
    // it; it is therefore built after that member and destroyed before it.
    TestBrowser browser_{L"https://www.bank.com/login", &page_};
    TestSite site_{&browser_};
    atl::ComPtr<IObjectWithSite> object_;
    channel::ChannelWriter client_;
};

TEST_F(AttachedTab, FillsOnlyTheFramesOfTheSite) {
    TestDocument sso, foreign, leaving;
    AddLoginForm(sso);
    AddLoginForm(foreign);
    AddLoginForm(leaving);
    TestFrame ssoFrame(L"https://sso.bank.com/frame", &sso);
    TestFrame foreignFrame(L"https://ads.example.net/frame", &foreign);
    // A frame on its way to the bank: its address says so, its document is still the old one.
    TestFrame leavingFrame(L"https://ads.example.net/frame", &leaving);
    leavingFrame.SetUrl(L"https://sso.bank.com/frame");
    // The matching frame comes last, so the fill has to pass over a foreign frame and a leaving
    // frame first.
    page_.embedded = {foreignFrame.unknown(), leavingFrame.unknown(), ssoFrame.unknown()};
    AddLoginForm(page_);
    tagBHOFILLINFO fill = BankRequest();
    // Site type 1 selects frames mode.
    channel::PutField(fill.site_type, "1");
    Publish(fill);
    // Waits on the sso frame's password, which is the last field filled there.
    EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return !sso.elements[2]->value().empty(); }));
    EXPECT_EQ(sso.elements[1]->value(), L"\u5F20\u4E09");
    EXPECT_EQ(sso.elements[2]->value(), L"Pa55-word");
    EXPECT_EQ(foreign.elements[1]->value(), L"");
    EXPECT_EQ(foreign.elements[2]->value(), L"");
    EXPECT_EQ(leaving.elements[2]->value(), L"");
    // In frames mode the top document's own inputs are left alone.
    EXPECT_EQ(page_.elements[2]->value(), L"");
}

bool Untouched(const TestDocument& page) {
    return page.elements[1]->value().empty() && page.elements[2]->value().empty();
}

// The tab's address moves on before the next document exists. Only a document whose own address is
// the site's, and that the tab still shows, receives the credentials.
TEST_F(AttachedTab, FillsOnlyTheShownDocumentWhoseOwnAddressIsTheSite) {
    TestDocument evil, bankLoading, next;
    AddLoginForm(evil);
    AddLoginForm(bankLoading);
    AddLoginForm(next);
    // The tab first completes an unrelated page, so the object holds a completed document before
    // the request exists.
    browser_.SetUrl(L"https://evil.example/login");
    browser_.SetDocument(&evil);
    ASSERT_TRUE(browser_.FireDocumentComplete());
    PublishOnly(BankRequest());
    // On the way to the bank: the address is the bank's, the evil page is still the document.
    browser_.SetUrl(L"https://www.bank.com/login");
    // Gives the tab four ticks while its address names the bank but the shown document is still
    // the evil one.
    PumpUntil(400, [] { return false; });
    EXPECT_TRUE(Untouched(evil));
    // The bank's document exists but has not completed.
    browser_.SetDocument(&bankLoading);
    PumpUntil(400, [] { return false; });
    EXPECT_TRUE(Untouched(evil));
    EXPECT_TRUE(Untouched(bankLoading));
    // Only the completion of the bank's document, now the one shown, lets the fill through.
    ASSERT_TRUE(browser_.FireDocumentComplete());
    EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return !bankLoading.elements[2]->value().empty(); }));
    EXPECT_TRUE(Untouched(evil));

    // The bank's page completed, then the tab went on to another document: the bank's document is
    // no longer shown and is not filled.
    browser_.SetUrl(L"https://evil.example/next");
    browser_.SetDocument(&next);
    // The next document's own address matches the tab's, so only the shown-document rule keeps the
    // bank's page from being filled.
    next.url = L"https://evil.example/next";
    // The bank's password is cleared, so that a second fill into it would be seen.
    BSTR cleared = Bstr(L"");
    bankLoading.elements[2]->put_value(cleared);
    ::SysFreeString(cleared);
    PublishOnly(BankRequest());
    PumpUntil(400, [] { return false; });
    EXPECT_TRUE(bankLoading.elements[2]->value().empty());
    EXPECT_TRUE(Untouched(next));
    // The tab lets go of this test's documents before they end.
    object_->SetSite(nullptr);
}

// A client killed with a request pending for another site: the tab (whatever its page, here one
// that has completed nothing) wipes the record on its own ticks; a second process then reads
// nothing.
TEST_F(AttachedTab, WipesTheRecordOfAClientThatWasKilled) {
    // Reports whether the shared fill mapping still holds the peer's record, identified by its
    // password.
    const auto published = [] {
        tagBHOFILLINFO shared;
        return channel::test::ReadShared(BHO_FILL_MAPPING, shared) &&
               channel::FieldText(shared.password) == "pw-secret";
    };
    // Runs a peer that publishes and then waits. The callback polls for the record for at most 500
    // × 20 ms = 10 s and then kills the peer with exit code 9.
    const auto [code, output] = channel::test::RunPeer(L"--publish-and-end wait", [&](HANDLE peer) {
        for (int i = 0; i < 500 && !published(); ++i) ::Sleep(20);
        ::TerminateProcess(peer, 9);
    });
    // Exit code 9 shows the peer was killed rather than ending by itself; its output is printed on
    // failure.
    ASSERT_EQ(code, 9u) << output;
    ASSERT_TRUE(published());
    // The record must disappear while this thread pumps the attached tab's timer.
    EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return !published(); }));
    // A separate process must find no credential bytes left in the mapping.
    EXPECT_EQ(channel::test::CredentialBytesSeenByAnotherProcess(), 0);
}

TEST_F(AttachedTab, ClicksAndFocusesStyledHintElements) {
    // Element 0 has a style and element 1 has none. After AddLoginForm the password input sits at
    // index 4.
    page_.elements.push_back(std::make_unique<TestElement>(L"LABEL", std::nullopt, L"tip", L"", true));
    page_.elements.push_back(std::make_unique<TestElement>(L"LABEL", std::nullopt, L"tip2", L"", false));
    AddLoginForm(page_);
    tagBHOFILLINFO fill = BankRequest();
    // The account hint is a LABEL located by id "tip".
    channel::PutField(fill.hint_account_type, "label");
    channel::PutField(fill.hint_account_id_type, "0");
    channel::PutField(fill.hint_account_id, "tip");
    channel::PutField(fill.hint_password_id_type, "0");
    channel::PutField(fill.hint_password_id, "tip2");
    Publish(fill);
    EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return !page_.elements[4]->value().empty(); }));
    EXPECT_EQ(page_.elements[0]->clicks, 1);
    EXPECT_EQ(page_.elements[0]->focuses, 1);
    // Without a style to remove, a hint element is neither clicked nor focused.
    EXPECT_EQ(page_.elements[1]->clicks, 0);
    EXPECT_EQ(page_.elements[1]->focuses, 0);
}

TEST_F(AttachedTab, AnAboutBlankPageStartsNoPolling) {
    // A second tab on about:blank that shares page_ with the fixture's tab. The fixture's tab
    // never completes a document in this test.
    TestBrowser blank(L"about:blank", &page_);
    TestSite blankSite(&blank);
    atl::ComPtr<IObjectWithSite> other;
    ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void**>(other.Put())),
              S_OK);
    ASSERT_EQ(other->SetSite(&blankSite), S_OK);
    AddLoginForm(page_);
    tagBHOCOMMAND command;
    std::memset(&command, 0, sizeof(command));
    command.nCode = FILL_CODE_REQUEST;
    channel::PutField(command.szUrl, "https://www.bank.com/");
    // The request is published before the blank page completes, so the blank tab's first ticks
    // already find it.
    ASSERT_TRUE(client_.Publish(BankRequest(), command));
    ASSERT_TRUE(blank.FireDocumentComplete());
    // A blank page completed nothing to fill: the tick that reads this address must not fill.
    blank.SetUrl(L"https://www.bank.com/login");
    PumpUntil(400, [] { return false; });
    EXPECT_EQ(page_.elements[2]->value(), L"");
    // Once a real page completed, the same tab polls and fills.
    ASSERT_TRUE(blank.FireDocumentComplete());
    // The second completion comes with the bank's address in place, and the fill follows.
    EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return !page_.elements[2]->value().empty(); }));
    other->SetSite(nullptr);
}

}  // namespace
}  // namespace nqx::bho
