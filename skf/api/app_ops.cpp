// Applications: create, list, delete, open and close.
#include <cstring>

#include "base/byte_writer.h"
#include "names.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kCreateApp = link::Command("GM_CREATE_APPLICATION");
constexpr auto& kEnumApp = link::Command("GM_ENUM_APPLICATION");
constexpr auto& kDeleteApp = link::Command("GM_DELETE_APPLICATION");
constexpr auto& kOpenApp = link::Command("GM_OPEN_APPLICATION");
constexpr auto& kCloseApp = link::Command("GM_CLOSE_APPLICATION");
constexpr size_t kAppNameMax = 48;
constexpr size_t kPinField = 16;
constexpr size_t kCreationRecord = 96;
// The open command's answer must be exactly the Le the command table declares for it.
constexpr size_t kOpenAnswer = kOpenApp.request.le;

// Pads the text with zeros to width. Callers must keep text.size() at most width, which
// BoundedName and strnlen ensure here.
void WritePadded(ByteWriter& w, std::span<const uint8_t> text, size_t width) {
    w.WriteBytes(text.data(), text.size());
    w.WriteZeros(width - text.size());
}

}  // namespace

// Builds a 96-byte record: name 48, administrator PIN 16, retries 4, user PIN 16, retries 4,
// rights 4 and a fixed 4-byte tail. On success it opens the new application by name to return its
// handle.
ULONG SkfLibrary::CreateApplication(DEVHANDLE handle, LPSTR name, LPSTR adminPin, ULONG adminRetries,
                                    LPSTR userPin, ULONG userRetries, ULONG createFileRights,
                                    HAPPLICATION* app) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !name || !adminPin || !userPin || !app) return SAR_INVALIDHANDLEERR;
    const auto appName = BoundedName(name, 1, kAppNameMax);
    if (!appName) return SAR_NAMELENERR;
    // Unlike the administrator PIN, an overlong user PIN is refused rather than cut.
    const auto user = BoundedName(userPin, 0, kPinField);
    if (!user) return SAR_PIN_LEN_RANGE;
    // The administrator PIN is cut to its field.
    const size_t adminLength = strnlen(adminPin, kPinField);

    uint8_t record[kCreationRecord];
    ByteWriter w(record);
    WritePadded(w, *appName, kAppNameMax);
    WritePadded(w, {reinterpret_cast<const uint8_t*>(adminPin), adminLength}, kPinField);
    w.WriteU32Le(adminRetries);
    WritePadded(w, *user, kPinField);
    w.WriteU32Le(userRetries);
    w.WriteU32Le(createFileRights);
    const uint8_t tail[] = {0xFF, 0x10, 0x10, 0x00};
    w.WriteBytes(tail, sizeof tail);
    const ULONG result = ResultOf(Send(*device, kCreateApp, 0, 0, record, 0));
    // The record holds both PINs, so it is zeroed right after sending, on the failure path as
    // well.
    std::memset(record, 0, sizeof record);
    if (result != SAR_OK) return result;
    return OpenApplication(handle, name, app);
}

// EnumNames handles both the size query and the copy of the name list.
ULONG SkfLibrary::EnumApplication(DEVHANDLE handle, LPSTR names, ULONG* size) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    return EnumNames(*device, kEnumApp, 0, 0, {}, names, size);
}

ULONG SkfLibrary::DeleteApplication(DEVHANDLE handle, LPSTR name) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    if (!name) return SAR_INDATAERR;
    const auto appName = BoundedName(name, 1, kAppNameMax);
    if (!appName) return SAR_NAMELENERR;
    return ResultOf(Send(*device, kDeleteApp, 0, 0, *appName, 0));
}

ULONG SkfLibrary::OpenApplication(DEVHANDLE handle, LPSTR name, HAPPLICATION* app) {
    // Null arguments are checked before the device lookup here, so they yield SAR_INVALIDPARAMERR
    // rather than SAR_INVALIDHANDLEERR.
    if (!handle || !name || !app) return SAR_INVALIDPARAMERR;
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    const auto appName = BoundedName(name, 1, kAppNameMax);
    if (!appName) return SAR_NAMELENERR;
    const ApduReply reply = Send(*device, kOpenApp, 0, 0, *appName);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // An answer of any other length is refused. Bytes 8 and 9 of the answer become the application
    // id kept with the handle.
    if (reply.data.size() != kOpenAnswer) return SAR_FAIL;
    *app = handles_.AddApp(*device, {reply.data[8], reply.data[9]});
    return SAR_OK;
}

ULONG SkfLibrary::CloseApplication(HAPPLICATION handle) {
    // An application whose device is gone still has its record removed, so the handle cannot be
    // used again.
    const auto app = handles_.FindApp(handle);
    if (!app) {
        // A record whose device was disconnected is still freed.
        handles_.RemoveApp(handle);
        return SAR_INVALIDHANDLEERR;
    }
    // The handle is removed whatever the token answers.
    const ULONG result = ResultOf(Send(app->device, kCloseApp, 0, 0, app->appId, 0));
    handles_.RemoveApp(handle);
    return result;
}

}  // namespace nqx::skf
