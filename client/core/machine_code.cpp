/*
 * Copies g_mCode into a string, stopping at its first NUL or its end.
 */
#include "machine_code.h"

#include <cstring>

#include "client_globals.h"

std::string MachineCode() {
    const char* code = reinterpret_cast<const char*>(g_mCode);
    return std::string(code, strnlen(code, sizeof g_mCode));
}
