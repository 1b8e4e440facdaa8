// The maker's service telephone number, which the not-bound notice gives after "联系方式：".
#pragma once

#include <string>

namespace first_gen {

// The "serviceTelephone" setting of the settings file at path; empty when the file or the setting
// is missing, is not text, is longer than 40 characters or holds a control character.
std::wstring ServiceTelephoneFromSettingFile(const std::wstring& path);

// The same from the client's own settings file (res\setting.json).
std::wstring ServiceTelephone();

}  // namespace first_gen
