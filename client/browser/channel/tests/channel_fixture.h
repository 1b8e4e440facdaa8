// Records for the channel tests and a plain view of the shared records, as a third party sees them.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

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

}  // namespace nqx::channel::test
