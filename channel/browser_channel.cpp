#include "browser_channel.h"

#include <windows.h>

#include <cstring>

namespace nqx::channel {

namespace {

bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

}  // namespace

void PutFieldBytes(char* field, size_t size, std::string_view gbk) {
    std::memset(field, 0, size);
    if (size == 0) return;
    size_t end = 0;
    while (end < gbk.size()) {
        const size_t width = IsGbkLeadByte(static_cast<unsigned char>(gbk[end])) ? 2 : 1;
        if (end + width > size - 1 || end + width > gbk.size()) break;
        end += width;
    }
    std::memcpy(field, gbk.data(), end);
}

std::string_view FieldTextBytes(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return std::string_view(field, nul ? static_cast<const char*>(nul) - field : size);
}

void WipeCredentials(tagBHOFILLINFO& record) {
    ::SecureZeroMemory(record.account, sizeof(record.account));
    ::SecureZeroMemory(record.password, sizeof(record.password));
}

void WipeRecord(tagBHOFILLINFO& record) {
    ::SecureZeroMemory(&record, sizeof(record));
}

}  // namespace nqx::channel
