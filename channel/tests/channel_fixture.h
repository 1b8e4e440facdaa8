// Records for the channel tests and a plain view of the shared records, as a third party sees them.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "browser_channel.h"
#include "win/handles.h"

namespace nqx::channel::test {

inline tagBHOFILLINFO FillRecord(const std::string& url, const std::string& account,
                                 const std::string& password) {
    tagBHOFILLINFO fill;
    std::memset(&fill, 0, sizeof(fill));
    fill.code = FILL_CODE_REQUEST;
    PutField(fill.url, url);
    PutField(fill.site_type, "0");
    PutField(fill.account_id_type, "0");
    PutField(fill.account_id, "user");
    PutField(fill.password_id_type, "1");
    PutField(fill.password_id, "pwd");
    PutField(fill.account, account);
    PutField(fill.password, password);
    return fill;
}

inline tagBHOCOMMAND Command(const std::string& url) {
    tagBHOCOMMAND command;
    std::memset(&command, 0, sizeof(command));
    command.nCode = FILL_CODE_REQUEST;
    PutField(command.szUrl, url);
    return command;
}

// A copy of a shared record read straight from its mapping (no lock: the tests are quiet then).
template <class Record>
bool ReadShared(const char* name, Record& out) {
    win::UniqueHandle mapping(::OpenFileMappingA(FILE_MAP_READ, FALSE, name));
    if (!mapping) return false;
    win::UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(Record)));
    if (!view) return false;
    std::memcpy(&out, view.get(), sizeof(Record));
    return true;
}

inline bool AllZero(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

inline std::wstring PeerPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"browser_channel_peer.exe";
}

// Runs browser_channel_peer (beside the test program) with the arguments, runs `meanwhile` (given
// the peer's process) while it runs, and returns its exit code and output.
inline std::pair<DWORD, std::string> RunPeer(
    const std::wstring& arguments, const std::function<void(HANDLE)>& meanwhile = [](HANDLE) {}) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {~0u, {}};
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + PeerPath() + L"\" " + arguments;
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        return {~0u, {}};
    }
    meanwhile(process.hProcess);
    std::string output;
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\r') output.push_back(buffer[i]);
        }
    }
    ::WaitForSingleObject(process.hProcess, 20000);
    DWORD code = ~0u;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(readEnd);
    return {code, output};
}

inline std::wstring Quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

// Bytes of the user name and password fields of the shared fill record that are not zero, as a
// second process reads them; -1 when it finds no record.
inline int CredentialBytesSeenByAnotherProcess() {
    const auto [code, output] = RunPeer(L"--read");
    int bytes = -1;
    if (code == 0 && std::sscanf(output.c_str(), "credential bytes %d", &bytes) != 1) bytes = -1;
    return bytes;
}

}  // namespace nqx::channel::test
