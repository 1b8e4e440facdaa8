// "LoginInfo.ini": per section (a token's serial number) the bound cloud account under "account"
// and the binding token under "btoken", the latter only in protected form.
#pragma once

#include <string>

namespace nqx::prefstore {

class LoginInfoFile {
public:
    static constexpr size_t kBufferSize = 128;  // callers' buffers; values are cut to 127 bytes

    explicit LoginInfoFile(std::wstring path) : path_(std::move(path)) {}

    // Reads `key` of `section` into `buffer` (kBufferSize bytes), empty when nothing is stored.
    bool ReadAccount(const std::string& section, char* buffer) const;
    bool WriteAccount(const std::string& section, const std::string& value) const;
    // The binding token in the clear. A stored value that is not in protected form (an older
    // plain hexadecimal value) is handed back as it stands.
    bool ReadBindToken(const std::string& section, char* buffer) const;
    // Stores the protected form only; nothing is written when protection fails.
    bool WriteBindToken(const std::string& section, const std::string& value) const;

private:
    bool Read(const std::string& section, const wchar_t* key, std::string& value) const;
    bool Write(const std::string& section, const wchar_t* key, const std::string& value) const;

    std::wstring path_;
};

}  // namespace nqx::prefstore
