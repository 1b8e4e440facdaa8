// Files of an application: create, delete, list, query, and read and write in pieces.
#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "names.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kCreateFile = link::Command("GM_CREATE_FILE");
constexpr auto& kDeleteFile = link::Command("GM_DELETE_FILE");
constexpr auto& kEnumFiles = link::Command("GM_ENUM_FILES");
constexpr auto& kGetFileInfo = link::Command("GM_GET_FILE_INFO");
constexpr auto& kReadFile = link::Command("GM_READ_FILE");
constexpr auto& kWriteFile = link::Command("GM_WRITE_FILE");
// Create and delete need names of 1 to 32 bytes; info, read and write also accept an empty name.
constexpr size_t kFileNameMax = 32;
// Taken from the command's declared reply length; GetFileInfo rejects any reply of another size.
constexpr size_t kFileInfoAnswer = kGetFileInfo.request.le;
// Largest transfer per read or write command; longer requests are split.
constexpr uint32_t kPiece = 2048;
constexpr uint32_t kMaxOffset = 0xFFFF;

// The offset travels in 16 bits: every piece must start within them, or the request would land
// elsewhere in the file.
bool PiecesFitOffsets(uint32_t offset, uint32_t length) {
    if (length == 0) return offset <= kMaxOffset;
    // Start of the last piece, computed in 64 bits so it cannot overflow. Offset 61440 with length
    // 5000 gives pieces at 61440, 63488 and 65536; the last exceeds 0xFFFF, so the request is
    // refused. A zero length checks only the offset itself.
    const uint64_t lastStart = uint64_t(offset) + (uint64_t(length) - 1) / kPiece * kPiece;
    return lastStart <= kMaxOffset;
}

// Shared head of each read and write piece: application ID, 16-bit offset, 16-bit name length,
// name. The offset is cut to 16 bits, which PiecesFitOffsets has already made exact.
std::vector<uint8_t> FilePrefix(const AppRef& app, uint32_t offset, std::span<const uint8_t> name) {
    ByteWriter w;
    w.WriteBytes(app.appId);
    w.WriteU16Le(uint16_t(offset));
    w.WriteU16Le(uint16_t(name.size()));
    w.WriteBytes(name);
    return w.Take();
}

}  // namespace

ULONG SkfLibrary::CreateAppFile(HAPPLICATION handle, LPSTR name, ULONG size, ULONG readRights,
                                ULONG writeRights) {
    const auto app = handles_.FindApp(handle);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    const auto fileName = BoundedName(name, 1, kFileNameMax);
    if (!fileName) return SAR_NAMELENERR;
    ByteWriter w;
    w.WriteBytes(*fileName);
    // The name is zero-padded to a fixed 32 bytes, so the three 32-bit fields that follow sit at
    // fixed positions.
    w.WriteZeros(kFileNameMax - fileName->size());
    w.WriteU32Le(size);
    w.WriteU32Le(readRights);
    w.WriteU32Le(writeRights);
    // The two application ID bytes go as the command's parameter bytes, second byte first.
    return ResultOf(Send(app->device, kCreateFile, app->appId[1], app->appId[0], w.Take(), 0));
}

ULONG SkfLibrary::DeleteAppFile(HAPPLICATION handle, LPSTR name) {
    const auto app = handles_.FindApp(handle);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    const auto fileName = BoundedName(name, 1, kFileNameMax);
    if (!fileName) return SAR_NAMELENERR;
    // Deletion sends the bare name, with no padding.
    return ResultOf(Send(app->device, kDeleteFile, app->appId[1], app->appId[0], *fileName, 0));
}

ULONG SkfLibrary::EnumFiles(HAPPLICATION handle, LPSTR names, ULONG* size) {
    const auto app = handles_.FindApp(handle);
    if (!app) return SAR_INVALIDHANDLEERR;
    // Listing sends no data; EnumNames handles the names buffer and the size query.
    return EnumNames(app->device, kEnumFiles, app->appId[1], app->appId[0], {}, names, size);
}

ULONG SkfLibrary::GetFileInfo(HAPPLICATION handle, LPSTR name, FILEATTRIBUTE* info) {
    const auto app = handles_.FindApp(handle);
    if (!app || !name || !info) return SAR_INVALIDHANDLEERR;
    const auto fileName = BoundedName(name, 0, kFileNameMax);
    if (!fileName) return SAR_NAMELENERR;
    const ApduReply reply = Send(app->device, kGetFileInfo, app->appId[1], app->appId[0], *fileName);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != kFileInfoAnswer) return SAR_FAIL;
    FILEATTRIBUTE out{};
    // The name comes from the request, not the reply. The rest of FileName stays zero because out
    // was zero-initialised.
    std::memcpy(out.FileName, fileName->data(), fileName->size());
    ByteReader r(reply.data);
    uint32_t fileSize = 0, readRights = 0, writeRights = 0;
    // The reply is read as size, read rights and write rights, each a 32-bit little-endian value.
    r.ReadU32Le(&fileSize);
    r.ReadU32Le(&readRights);
    r.ReadU32Le(&writeRights);
    out.FileSize = fileSize;
    out.ReadRights = readRights;
    out.WriteRights = writeRights;
    *info = out;
    return SAR_OK;
}

ULONG SkfLibrary::ReadAppFile(HAPPLICATION handle, LPSTR name, ULONG offset, ULONG size, BYTE_SKF* out,
                              ULONG* outLength) {
    const auto app = handles_.FindApp(handle);
    if (!app || !name || !outLength) return SAR_INVALIDHANDLEERR;
    if (!out) {
        // Never less than what the request may bring.
        *outLength = std::max<ULONG>(kPiece, size);
        return SAR_OK;
    }
    const ULONG capacity = *outLength;
    const auto fileName = BoundedName(name, 0, kFileNameMax);
    if (!fileName) return SAR_NAMELENERR;

    FILEATTRIBUTE info{};
    // A separate info command, made before any read, supplies the file size used to clip the
    // request.
    const ULONG infoResult = GetFileInfo(handle, name, &info);
    if (infoResult != SAR_OK) return infoResult;
    // Clipped to the end of the file: size 3000, offset 1000 and a request of 5000 give 2000. An
    // offset at or past the end gives 0, and the call then returns SAR_OK with *outLength 0.
    const uint32_t length = offset >= info.FileSize ? 0 : std::min<uint32_t>(size, info.FileSize - offset);
    if (!PiecesFitOffsets(offset, length)) return SAR_INVALIDPARAMERR;
    if (length > capacity) {
        *outLength = length;
        return SAR_BUFFER_TOO_SMALL;
    }
    // Reads in pieces of at most 2048 bytes: 5000 bytes take 2048, 2048 and 904. Each reply must
    // be exactly one piece. On failure, earlier pieces are already in out, but *outLength is left
    // as the caller set it.
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(kPiece, length - done);
        const ApduReply reply =
            Send(app->device, kReadFile, 0, 0, FilePrefix(*app, offset + done, *fileName), uint16_t(piece));
        const ULONG result = ResultOf(reply);
        if (result != SAR_OK) return result;
        if (reply.data.size() != piece) return SAR_FAIL;
        std::memcpy(out + done, reply.data.data(), piece);
        done += piece;
    }
    *outLength = length;
    return SAR_OK;
}

ULONG SkfLibrary::WriteAppFile(HAPPLICATION handle, LPSTR name, ULONG offset, const BYTE_SKF* data,
                               ULONG size) {
    const auto app = handles_.FindApp(handle);
    // A null data pointer is accepted only with size 0.
    if (!app || !name || (!data && size)) return SAR_INVALIDHANDLEERR;
    const auto fileName = BoundedName(name, 0, kFileNameMax);
    if (!fileName) return SAR_NAMELENERR;
    // An empty write sends no command; only the handle and name have been checked.
    if (size == 0) return SAR_OK;
    if (!PiecesFitOffsets(offset, size)) return SAR_INVALIDPARAMERR;
    for (uint32_t done = 0; done < size;) {
        const uint32_t piece = std::min<uint32_t>(kPiece, size - done);
        // Each piece carries the prefix, a 16-bit piece length and the bytes. A failure stops the
        // loop with the earlier pieces already written to the file.
        std::vector<uint8_t> request = FilePrefix(*app, offset + done, *fileName);
        ByteWriter w;
        w.WriteBytes(request);
        w.WriteU16Le(uint16_t(piece));
        w.WriteBytes(data + done, piece);
        const ULONG result = ResultOf(Send(app->device, kWriteFile, 0, 0, w.Take(), 0));
        if (result != SAR_OK) return result;
        done += piece;
    }
    return SAR_OK;
}

}  // namespace nqx::skf
