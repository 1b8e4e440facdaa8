/*
 * Converts text between the ANSI code page, DuiLib strings and the runtime's multibyte forms,
 * turns text into numbers and back, and makes GUID and time-stamp strings. Its control functions
 * walk a DuiLib control tree depth first, changing each child of the listed layout classes before
 * the parent itself. The folder listing appends entry names to a list the caller passes in and
 * gets back. The dialog functions wrap the system's open-file and folder browser dialogs,
 * returning an empty string on cancel or failure.
 */
#include "data_conver.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <cwchar>
#include <memory>

#include "text/code_page.h"
#include "win/handles.h"
#include "win/system_library.h"

using namespace DuiLib;

namespace {

// Switches the runtime's locale (all categories) for a scope and puts the previous one back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) {
        // The pointer setlocale returns can be overwritten by the next call, so the name is copied
        // before the locale is switched; a failed query leaves it empty and the destructor then
        // restores "C".
        if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
        std::setlocale(LC_ALL, name);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.empty() ? "C" : previous_.c_str()); }

private:
    std::string previous_;
};

// Frees the item list the folder browser returns, which the shell allocates with the COM task
// allocator.
struct CoTaskMemDeleter {
    void operator()(void* p) const { ::CoTaskMemFree(p); }
};

// The classes whose children follow their parent, per operation.
bool IsOneOf(LPCTSTR cls, std::initializer_list<const wchar_t*> names) {
    // Exact, case-sensitive match, so a name must be spelled as GetClass returns it.
    for (const wchar_t* n : names) {
        if (std::wcscmp(cls, n) == 0) return true;
    }
    return false;
}

// Only controls that answer the "IContainer" interface have children visited; null items are
// skipped.
template <class Apply>
void ForChildren(CControlUI* control, Apply apply) {
    auto* container = static_cast<CContainerUI*>(control->GetInterface(L"IContainer"));
    if (!container) return;
    for (int i = 0; i < container->GetCount(); ++i) {
        if (CControlUI* child = container->GetItemAt(i)) apply(child);
    }
}

std::vector<std::string> ListFolder(const std::string& folder, const wchar_t* pattern, bool folders,
                                    std::vector<std::string> list) {
    // An empty folder leaves the bare pattern, which the search resolves against the current
    // directory.
    std::wstring search = DataConver::StringToDuiString(folder).GetData();
    if (!search.empty() && search.back() != L'\\' && search.back() != L'/') search += L'\\';
    search += pattern;
    WIN32_FIND_DATAW data = {};
    nqx::win::UniqueFind find(::FindFirstFileW(search.c_str(), &data));
    if (!find) return list;
    do {
        bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder != folders) continue;
        // Names starting with '.' are skipped only among folders, which drops "." and ".." (and
        // any other dot-named folder); files keep them.
        if (folders && data.cFileName[0] == L'.') continue;
        // Only the entry's name is appended, not its full path.
        list.push_back(DataConver::DuiStringToString(data.cFileName));
    } while (::FindNextFileW(find.get(), &data));
    return list;
}

}  // namespace

DataConver::DataConver() = default;
DataConver::~DataConver() = default;
// There is no state to copy, so assignment changes nothing.
DataConver& DataConver::operator=(const DataConver&) {
    return *this;
}

CDuiString DataConver::StringToDuiString(const std::string& text) {
    // Both ends stop at an embedded NUL, as the text of a C string does.
    return CDuiString(nqx::text::AnsiToWide(text).c_str());
}

std::string DataConver::DuiStringToString(const CDuiString& text) {
    return nqx::text::WideToAnsi(text.GetData());
}

std::wstring DataConver::t_str2ws_mbstowcs_s(std::string& text) {
    ScopedLocale chs("chs");
    // Each multibyte character yields at most one wide character, so size plus one always has room
    // for the result and its NUL.
    std::vector<wchar_t> buffer(text.size() + 1, L'\0');
    size_t converted = 0;
    mbstowcs_s(&converted, buffer.data(), buffer.size(), text.c_str(), _TRUNCATE);
    return std::wstring(buffer.data());
}

std::string DataConver::t_ws2str_wcstombs_s(std::wstring& text) {
    ScopedLocale chs("chs");
    // Room for two bytes per wide character, as a double-byte code page needs; _TRUNCATE cuts a
    // longer result rather than failing.
    std::vector<char> buffer(2 * text.size() + 1, '\0');
    size_t converted = 0;
    wcstombs_s(&converted, buffer.data(), buffer.size(), text.c_str(), _TRUNCATE);
    return std::string(buffer.data());
}

int DataConver::DuiStringToInt(const CDuiString& text) {
    std::string narrow = DuiStringToString(text);
    // strtol saturates where atoi's behaviour on overflow is undefined.
    long value = std::strtol(narrow.c_str(), nullptr, 10);
    // Out-of-range text ends at INT_MAX or INT_MIN; text with no leading number gives 0.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

short DataConver::DuiStringToShort(const CDuiString& text) {
    // Keeps the low 16 bits: 40000 becomes -25536, 70000 becomes 4464.
    return static_cast<short>(static_cast<unsigned short>(DuiStringToInt(text)));
}

CDuiString DataConver::IntToDuiString(int value) {
    // 65 characters is more than any int needs in base 10 (at most 11 with the sign).
    char buffer[65] = {};
    _itoa_s(value, buffer, sizeof(buffer), 10);
    return StringToDuiString(buffer);
}

std::string DataConver::NewGUID() {
    GUID guid = {};
    if (FAILED(::CoCreateGuid(&guid))) return std::string();
    char buffer[64] = {};
    // 8 + 4 + 4 + 8 × 2 = 32 digits, which fits the 64-byte buffer.
    std::snprintf(buffer, sizeof(buffer), "%08lX%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return buffer;
}

std::string DataConver::GetTimestap() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (localtime_s(&local, &now) != 0) return std::string();
    char buffer[32] = {};
    // strftime returns 0 when the 14 digits and NUL do not fit; 32 bytes leaves room.
    if (std::strftime(buffer, sizeof(buffer), "%Y%m%d%H%M%S", &local) == 0) return std::string();
    return buffer;
}

int DataConver::SetControlUIEnable(CControlUI* control, bool enable) {
    if (!control) return 0;
    // This list, unlike the visibility one, includes ListContainerElementUI, so the content of
    // list rows is enabled or disabled with them.
    if (IsOneOf(control->GetClass(),
                {L"ChildLayoutUI", L"ListContainerElementUI", L"ContainerUI", L"HorizontalLayoutUI",
                 L"TabLayoutUI", L"TileLayoutUI", L"VerticalLayoutUI", L"ListUI"})) {
        ForChildren(control, [enable](CControlUI* child) { SetControlUIEnable(child, enable); });
    }
    control->SetEnabled(enable);
    return 0;
}

int DataConver::SetControlVisable(CControlUI* control, bool visible) {
    if (!control) return 0;
    // Children are changed before their parent; rows of a list (ListContainerElementUI) are not
    // walked into here.
    if (IsOneOf(control->GetClass(), {L"ChildLayoutUI", L"ContainerUI", L"HorizontalLayoutUI", L"TabLayoutUI",
                                      L"TileLayoutUI", L"VerticalLayoutUI", L"ListUI"})) {
        ForChildren(control, [visible](CControlUI* child) { SetControlVisable(child, visible); });
    }
    control->SetVisible(visible);
    return 0;
}

namespace {
void SetProtocolTree(CControlUI* control, bool enable) {
    if (!control) return;
    // Narrower than the enable list: neither ContainerUI nor ListContainerElementUI is walked
    // into.
    if (IsOneOf(control->GetClass(), {L"ChildLayoutUI", L"HorizontalLayoutUI", L"TabLayoutUI",
                                      L"TileLayoutUI", L"VerticalLayoutUI", L"ListUI"})) {
        ForChildren(control, [enable](CControlUI* child) { SetProtocolTree(child, enable); });
    }
    control->SetEnabled(enable);
}
}  // namespace

int DataConver::SetProtocolEnabled(CControlUI* control) {
    // Disables the whole tree.
    SetProtocolTree(control, false);
    return 0;
}

int DataConver::SetProtocolAbled(CControlUI* control) {
    // Enables the whole tree.
    SetProtocolTree(control, true);
    return 0;
}

int DataConver::SetControlBtnUIEnable(CButtonUI*, bool) {
    return 0;
}

std::vector<std::string> DataConver::FindAllFile(const std::string& folder, std::vector<std::string> list) {
    return ListFolder(folder, L"*.xml", false, std::move(list));
}

std::vector<std::string> DataConver::FindAllFolder(const std::string& folder, std::vector<std::string> list) {
    return ListFolder(folder, L"*.*", true, std::move(list));
}

std::wstring DataConver::GetFilePath(const std::wstring& filter, const std::wstring& title, HWND owner) {
    wchar_t file[520] = {};
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(std::size(file));
    ofn.lpstrTitle = title.c_str();
    // The client's current folder stays where it was, whatever folder the user chose from.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Bound on first use: comdlg32 (and the printing libraries it brings) stays out of the start.
    using OpenFileFn = BOOL(WINAPI*)(OPENFILENAMEW*);
    // Bound once for the process; when the function cannot be found, every call returns an empty
    // path.
    static const auto openFile = nqx::win::SystemFunction<OpenFileFn>(L"comdlg32.dll", "GetOpenFileNameW");
    if (!openFile || !openFile(&ofn)) return std::wstring();
    return file;
}

std::wstring DataConver::GetFolderPath(const std::wstring& title, HWND owner) {
    BROWSEINFOW bi = {};
    bi.hwndOwner = owner;
    bi.pidlRoot = nullptr;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_NEWDIALOGSTYLE;
    // The unique_ptr frees the returned item list on every path out.
    std::unique_ptr<ITEMIDLIST, CoTaskMemDeleter> chosen(::SHBrowseForFolderW(&bi));
    if (!chosen) return std::wstring();
    wchar_t path[MAX_PATH] = {};
    // Folders with no file-system path (virtual shell folders) give an empty result.
    if (!::SHGetPathFromIDListW(chosen.get(), path)) return std::wstring();
    return path;
}

std::string DataConver::rtrim_lc(const std::string& text) {
    // Only the space character counts; tabs and newlines stay. Text of only spaces, or empty text,
    // gives an empty string.
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string DataConver::ltrim_lc(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

std::string DataConver::trim_lc(const std::string& text) {
    // Right first, then left: "  ab  " becomes "  ab" and then "ab".
    return ltrim_lc(rtrim_lc(text));
}
