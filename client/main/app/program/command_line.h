// The client's command line: the quit switch is looked for in the arguments, never in the path
// of the program (a folder such as "C:\my-quick\" must not end a running client).
#pragma once

#include <string_view>

// The arguments after the program path (quoted or not) of a full command line.
std::wstring_view CommandArguments(std::wstring_view commandLine);

// Whether "/q", "/Q", "-q" or "-Q" occurs anywhere in the arguments (a plain substring test, so
// it also counts as the start of a longer word).
bool HasQuitSwitch(std::wstring_view arguments);
