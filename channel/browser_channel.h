// The browser channel between the client and the browser helper object in each Internet Explorer
// tab: two named mutexes, two named mappings on the paging file and the two fixed records in them.
// Both ends speak exactly these names, sizes, codes and layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Object names, narrow, in the caller's session namespace.
inline constexpr char BHO_CMD_MUTEX[] = "{5BAD7CBF-24EC-4CFB-AFD0-F619438504A2}";
inline constexpr char BHO_FILL_MUTEX[] = "{18B74056-CDC5-4ED2-B826-25D5EA9A76AD}";
inline constexpr char BHO_CMD_MAPPING[] = "{95DCEC51-EDDD-4D99-9804-412ECB139242}";
inline constexpr char BHO_FILL_MAPPING[] = "{C6A4A420-0595-42B3-8BE1-15328EC2F685}";

// A new mapping is all zeros: code 0 is neither value, so it holds no request.
inline constexpr int32_t FILL_CODE_IDLE = 8192;
inline constexpr int32_t FILL_CODE_REQUEST = 8196;

#pragma pack(push, 1)

// Announces a request and names the site it is for. Texts are GBK, NUL-terminated, zero-padded.
struct tagBHOCOMMAND {
    int32_t nCode;
    char szUrl[1024];
};

// The field locators of the site's login form and the credentials to type into it.
struct tagBHOFILLINFO {
    int32_t code;
    char url[1024];
    char reserved[128];
    char site_type[8];
    char password_id_type[8];
    char account_id_type[8];
    char password_id[128];
    char account_id[128];
    char password[128];
    char account[128];
    char hint_password_type[8];
    char hint_password_id_type[8];
    char hint_password_id[128];
    char hint_account_type[8];
    char hint_account_id_type[8];
    char hint_account_id[128];
};

#pragma pack(pop)

static_assert(sizeof(tagBHOCOMMAND) == 1028);
static_assert(offsetof(tagBHOCOMMAND, szUrl) == 4);
static_assert(sizeof(tagBHOFILLINFO) == 1980);
static_assert(offsetof(tagBHOFILLINFO, url) == 4);
static_assert(offsetof(tagBHOFILLINFO, reserved) == 1028);
static_assert(offsetof(tagBHOFILLINFO, site_type) == 1156);
static_assert(offsetof(tagBHOFILLINFO, password_id_type) == 1164);
static_assert(offsetof(tagBHOFILLINFO, account_id_type) == 1172);
static_assert(offsetof(tagBHOFILLINFO, password_id) == 1180);
static_assert(offsetof(tagBHOFILLINFO, account_id) == 1308);
static_assert(offsetof(tagBHOFILLINFO, password) == 1436);
static_assert(offsetof(tagBHOFILLINFO, account) == 1564);
static_assert(offsetof(tagBHOFILLINFO, hint_password_type) == 1692);
static_assert(offsetof(tagBHOFILLINFO, hint_password_id_type) == 1700);
static_assert(offsetof(tagBHOFILLINFO, hint_password_id) == 1708);
static_assert(offsetof(tagBHOFILLINFO, hint_account_type) == 1836);
static_assert(offsetof(tagBHOFILLINFO, hint_account_id_type) == 1844);
static_assert(offsetof(tagBHOFILLINFO, hint_account_id) == 1852);

namespace nqx::channel {

void PutFieldBytes(char* field, size_t size, std::string_view gbk);
std::string_view FieldTextBytes(const char* field, size_t size);

// Writes GBK text into a record field: zero-padded, NUL-terminated, cut to the field's size less
// one byte at a character boundary (a double-byte character is never split).
template <size_t N>
void PutField(char (&field)[N], std::string_view gbk) {
    PutFieldBytes(field, N, gbk);
}

// The text of a field: up to its first NUL, at most the whole field.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return FieldTextBytes(field, N);
}

// Who published a fill record and until when it may be read, kept in the record's reserved bytes
// (little-endian: "NQXW", process id, the process's creation time and the deadline, both as
// FILETIME in UTC). A reader wipes a record whose writer has ended or whose deadline has passed,
// so the credentials do not outlive a client that ended without withdrawing them.
struct WriterStamp {
    uint32_t processId = 0;
    uint64_t processCreated = 0;
    uint64_t deadline = 0;
};
inline constexpr size_t kWriterStampSize = 24;
static_assert(kWriterStampSize <= sizeof(tagBHOFILLINFO::reserved));

void PutWriterStamp(tagBHOFILLINFO& record, const WriterStamp& stamp);
// Nothing when the reserved bytes hold no stamp.
std::optional<WriterStamp> ReadWriterStamp(const tagBHOFILLINFO& record);

// Whether the record holds anything a reader could act on or read: a request, a user name or a
// password.
bool HoldsRequestOrCredentials(const tagBHOFILLINFO& record);

// Overwrites the clear-text user name and password of a record in a way the compiler keeps.
void WipeCredentials(tagBHOFILLINFO& record);
void WipeRecord(tagBHOFILLINFO& record);

}  // namespace nqx::channel
