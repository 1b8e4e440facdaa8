/*
 * Strips the program path from a full command line and tests the remaining arguments for the quit
 * switch.
 */
#include "command_line.h"

std::wstring_view CommandArguments(std::wstring_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    // A quoted path runs to its closing quote, spaces included. When the quote is never closed,
    // the whole line counts as path and no arguments remain.
    if (i < line.size() && line[i] == L'"') {
        const size_t close = line.find(L'"', i + 1);
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    return line.substr(i);
}

bool HasQuitSwitch(std::wstring_view arguments) {
    for (const wchar_t* sw : {L"/q", L"/Q", L"-q", L"-Q"})
        if (arguments.find(sw) != std::wstring_view::npos) return true;
    return false;
}
