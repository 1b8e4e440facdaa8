// NQLLoader: reads which folder holds the client version to run from "NQLLoader.ini" beside
// itself, makes it the current folder and replaces itself by "NQLClient.exe" from there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::loader {

inline constexpr wchar_t kIniName[] = L"NQLLoader.ini";
inline constexpr wchar_t kIniSection[] = L"NQLLoader";
inline constexpr wchar_t kIniKey[] = L"CurrentVersion";
inline constexpr size_t kMaxFolderChars = 259;  // room for 260 characters with the terminator

// The INI file beside the program; none when the program's path has no backslash.
std::optional<std::wstring> IniPathBesideProgram(std::wstring_view programPath);

// `CurrentVersion` of section `NQLLoader`: empty when the file, the section or the key is
// missing; none when the value is longer than a folder may be (a cut value could name another
// folder).
std::optional<std::wstring> ReadCurrentVersion(const std::wstring& iniPath);

class LoaderEnvironment {
public:
    virtual ~LoaderEnvironment() = default;
    virtual std::wstring ProgramPath() = 0;
    virtual bool SetCurrentFolder(const std::wstring& folder) = 0;
    // Replaces the process by "NQLClient.exe" of the current folder; returns only on failure.
    virtual void ExecClient() = 0;
    virtual void Trace(const wchar_t* text) = 0;  // the line end is added
};

class SystemLoaderEnvironment final : public LoaderEnvironment {
public:
    std::wstring ProgramPath() override;
    bool SetCurrentFolder(const std::wstring& folder) override;
    void ExecClient() override;
    void Trace(const wchar_t* text) override;
};

// The launcher; always 0 when it ends itself.
int RunLoader(LoaderEnvironment& environment);

}  // namespace nqx::loader
