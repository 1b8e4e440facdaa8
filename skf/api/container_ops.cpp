// Containers of an application and their certificates.
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "names.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

// The command descriptors are looked up by name, and the export command's request le is reused
// below as the largest certificate answer asked for.
constexpr auto& kCreateContainer = link::Command("GM_CREATE_CONTAINER");
constexpr auto& kOpenContainer = link::Command("GM_OPEN_CONTAINER");
constexpr auto& kCloseContainer = link::Command("GM_CLOSE_CONTAINER");
constexpr auto& kEnumContainer = link::Command("GM_ENUM_CONTAINER");
constexpr auto& kDeleteContainer = link::Command("GM_DELETE_CONTAINER");
constexpr auto& kGetContainerType = link::Command("GM_GET_CONTAINER_TYPE");
constexpr auto& kImportCert = link::Command("GM_IMPORT_CERTIFICATE");
constexpr auto& kExportCert = link::Command("GM_EXPORT_CERTIFICATE");
constexpr size_t kContainerNameMax = 64;
constexpr uint16_t kCertAnswerMax = kExportCert.request.le;

std::vector<uint8_t> Concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    ByteWriter w;
    w.WriteBytes(a);
    w.WriteBytes(b);
    return w.Take();
}

}  // namespace

// Create and open share this path. The name must be 1 to 64 bytes, or the result is
// SAR_NAMELENERR. The request data is the application id followed by the name. A successful answer
// must be exactly the 2-byte container id, which is stored with the app in the handle table to
// make the returned handle.
ULONG SkfLibrary::ContainerByName(const AppRef& app, const link::CommandInfo& command, LPSTR name,
                                  HCONTAINER* container) {
    const auto containerName = BoundedName(name, 1, kContainerNameMax);
    if (!containerName) return SAR_NAMELENERR;
    const ApduReply reply = Send(app.device, command, 0, 0, Concat(app.appId, *containerName));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != 2) return SAR_FAIL;
    *container = handles_.AddContainer(app, {reply.data[0], reply.data[1]});
    return SAR_OK;
}

ULONG SkfLibrary::CreateContainer(HAPPLICATION handle, LPSTR name, HCONTAINER* container) {
    if (!handle || !name || !container) return SAR_INVALIDPARAMERR;
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    return ContainerByName(*app, kCreateContainer, name, container);
}

ULONG SkfLibrary::OpenContainer(HAPPLICATION handle, LPSTR name, HCONTAINER* container) {
    const auto app = handles_.FindApp(handle);
    if (!app || !name || !container) return SAR_INVALIDHANDLEERR;
    return ContainerByName(*app, kOpenContainer, name, container);
}

// This works from the application handle and name alone, so the container need not be open. It
// keeps the same 1 to 64 byte name rule as create and open, and expects no answer data (le 0).
ULONG SkfLibrary::DeleteContainer(HAPPLICATION handle, LPSTR name) {
    const auto app = handles_.FindApp(handle);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    const auto containerName = BoundedName(name, 1, kContainerNameMax);
    if (!containerName) return SAR_NAMELENERR;
    return ResultOf(Send(app->device, kDeleteContainer, 0, 0, Concat(app->appId, *containerName), 0));
}

// The handle is dropped from the table on both paths: when it is unknown, and after the close
// command whatever result the token gives, so a failed close still ends the handle.
ULONG SkfLibrary::CloseContainer(HCONTAINER handle) {
    const auto container = handles_.FindContainer(handle);
    if (!container) {
        handles_.RemoveContainer(handle);
        return SAR_INVALIDHANDLEERR;
    }
    const ULONG result = ResultOf(
        Send(container->device, kCloseContainer, 0, 0, Concat(container->appId, container->containerId), 0));
    handles_.RemoveContainer(handle);
    return result;
}

ULONG SkfLibrary::EnumContainer(HAPPLICATION handle, LPSTR names, ULONG* size) {
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    // The application id is the request data, and the name listing is left to EnumNames.
    return EnumNames(app->device, kEnumContainer, 0, 0, app->appId, names, size);
}

ULONG SkfLibrary::GetContainerType(HCONTAINER handle, ULONG* type) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !type) return SAR_INVALIDHANDLEERR;
    // Only the container id is sent here, without the application id; the answer must be a single
    // byte, widened into *type.
    const ApduReply reply = Send(container->device, kGetContainerType, 0, 0, container->containerId);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != 1) return SAR_FAIL;
    *type = reply.data[0];
    return SAR_OK;
}

ULONG SkfLibrary::ImportCertificate(HCONTAINER handle, BOOL_SKF sign, const BYTE_SKF* cert, ULONG length) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !cert) return SAR_INVALIDHANDLEERR;
    ByteWriter w;
    w.WriteBytes(container->appId);
    w.WriteBytes(container->containerId);
    // Record layout: application id, container id, one byte that is 1 for a signing certificate or
    // 0 otherwise, the length as u32 little-endian, then the certificate.
    w.WriteU8(sign ? 1 : 0);
    w.WriteU32Le(length);
    // Lengths above 0xFFFF are refused before the certificate bytes are appended.
    if (length > 0xFFFF) return SAR_INDATALENERR;
    w.WriteBytes(cert, length);
    return ResultOf(Send(container->device, kImportCert, 0, 0, w.Take(), 0));
}

ULONG SkfLibrary::ExportCertificate(HCONTAINER handle, BOOL_SKF sign, BYTE_SKF* cert, ULONG* length) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !length) return SAR_INVALIDHANDLEERR;
    // The sign flag travels in P1 here, not in the data, which is the application id then the
    // container id.
    const ApduReply reply = Send(container->device, kExportCert, sign ? 1 : 0, 0,
                                 Concat(container->appId, container->containerId), kCertAnswerMax);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint32_t certLength = 0;
    std::span<const uint8_t> body;
    // The answer must be a u32 little-endian length followed by exactly that many bytes and
    // nothing more.
    if (!r.ReadU32Le(&certLength) || !r.ReadBytes(certLength, &body) || r.remaining() != 0) return SAR_FAIL;
    // An empty certificate returns SAR_OK without touching *length or cert.
    if (certLength == 0) return SAR_OK;
    // With cert null this is a size query, and only *length is set. Example: a 900-byte
    // certificate with *length 512 gives SAR_BUFFER_TOO_SMALL and *length 900.
    if (cert) {
        if (certLength > *length) {
            *length = certLength;
            return SAR_BUFFER_TOO_SMALL;
        }
        std::memcpy(cert, body.data(), certLength);
    }
    *length = certLength;
    return SAR_OK;
}

}  // namespace nqx::skf
