// The client settings record from "res\setting.json".
#pragma once

#include <string>
#include <string_view>

#include "NQLComm.h"

namespace nqlcomm {

void ApplyDefaultSetting(tagCLIENTSETTING* setting);
// Applies the keys of a JSON document over the record; false (record unchanged) when the text is
// not a JSON object or a known key has a value of the wrong kind.
bool ApplySettingJson(std::string_view json, tagCLIENTSETTING* setting, std::wstring* problem);

}  // namespace nqlcomm
