// Applications and their files.
#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

// The open answers 8 reserved bytes and the application's id: the length its row holds Le to.
constexpr size_t kOpenAnswer = 10;
static_assert(link::Command("GM_OPEN_APPLICATION").request.le == kOpenAnswer);

constexpr size_t kAppNameMax = 48;
constexpr size_t kPinField = 16;
constexpr size_t kCreationRecord = 96;
constexpr size_t kFileNameMax = 32;
constexpr size_t kFileAttribute = 44;
constexpr size_t kPiece = 2048;
constexpr uint32_t kMaxRetries = 15;
constexpr uint8_t kCreationTail[] = {0xFF, 0x10, 0x10, 0x00};

// Rights are accepted only as 0x00, 0x01, 0x10, 0x11 or 0xFF; any other bit pattern is refused as
// an invalid parameter.
bool ValidRights(uint32_t rights) {
    return rights == kRightNever || rights == kRightAdmin || rights == kRightUser ||
           rights == (kRightAdmin | kRightUser) || rights == kRightAnyone;
}

// A text field padded with zero bytes: the text, then nothing but zeros.
bool PaddedText(std::span<const uint8_t> field, size_t minLength, std::string* out) {
    // Example: "ab\0\0" gives "ab"; "a\0b\0" is refused because a nonzero byte follows the first
    // zero. An all-zero field gives an empty text, which fails any minLength of 1 or more.
    const auto end = std::find(field.begin(), field.end(), uint8_t(0));
    if (std::any_of(end, field.end(), [](uint8_t b) { return b != 0; })) return false;
    out->assign(field.begin(), end);
    return out->size() >= minLength;
}

}  // namespace

// --- Applications --------------------------------------------------------------------------------

FamilyAnswer GmToken::CreateApp(const FamilyRequest& request) {
    // The record is 96 bytes: name (48), administrator PIN (16), its retries (u32), user PIN (16),
    // its retries (u32), file-creation rights (u32) and a 4-byte tail. Because the size is checked
    // here first, none of the reads below can run short.
    if (request.data.size() != kCreationRecord) return Sw(sw::kInDataLen);
    if (!deviceAuthenticated_) return Sw(sw::kSecurity);
    ByteReader r(request.data);
    std::span<const uint8_t> nameField, adminField, userField, tail;
    uint32_t adminRetries = 0, userRetries = 0, createRights = 0;
    r.ReadBytes(kAppNameMax, &nameField);
    r.ReadBytes(kPinField, &adminField);
    r.ReadU32Le(&adminRetries);
    r.ReadBytes(kPinField, &userField);
    r.ReadU32Le(&userRetries);
    r.ReadU32Le(&createRights);
    r.ReadBytes(sizeof kCreationTail, &tail);
    std::string name, adminPin, userPin;
    // Checks run in this order: name, tail, PIN lengths, parameters, duplicate name, room. A
    // request that has several faults gets the status of the first one.
    if (!PaddedText(nameField, 1, &name)) return Sw(sw::kNameLen);
    if (!std::equal(tail.begin(), tail.end(), kCreationTail)) return Sw(sw::kInData);
    if (!PaddedText(adminField, 6, &adminPin) || !PaddedText(userField, 6, &userPin))
        return Sw(sw::kPinLenRange);
    // Retries run from 1 to 15, so the uint8_t casts below never truncate.
    if (adminRetries == 0 || adminRetries > kMaxRetries || userRetries == 0 || userRetries > kMaxRetries ||
        !ValidRights(createRights))
        return Sw(sw::kInvalidParam);
    if (model_.apps.count(name)) return Sw(sw::kAppExists);
    if (model_.apps.size() >= options_.maxApps) return Sw(sw::kNoRoom);
    AppObject app;
    // Each PIN gets its own fresh salt, so equal administrator and user PINs are stored under
    // different salts.
    app.id = model_.nextAppId++;
    std::array<uint8_t, 16> salt;
    FreshSalt(&salt);
    app.admin.Set(adminPin, salt);
    FreshSalt(&salt);
    app.user.Set(userPin, salt);
    app.admin.maxRetries = app.admin.retriesLeft = uint8_t(adminRetries);
    app.user.maxRetries = app.user.retriesLeft = uint8_t(userRetries);
    app.createFileRights = createRights;
    // The local copies of the PINs are wiped once they have been stored through Set.
    std::fill(adminPin.begin(), adminPin.end(), '\0');
    std::fill(userPin.begin(), userPin.end(), '\0');
    // Any session state still held under this id is dropped, so the new application starts with no
    // open count and no verified PIN.
    sessions_.erase(app.id);
    model_.apps[name] = std::move(app);
    return Saved();
}

FamilyAnswer GmToken::EnumApps(const FamilyRequest& request) {
    // The list ends each name with a NUL and adds one more NUL at the end, so an empty token
    // answers a single zero byte.
    if (!request.data.empty()) return Sw(sw::kInDataLen);
    return Sw(sw::kOk, NameList(model_.apps));
}

FamilyAnswer GmToken::DeleteApp(const FamilyRequest& request) {
    // Only a device-authenticated host may delete. The application's session goes with it, so a
    // later application that reuses the name starts unopened.
    if (!ValidName(request.data, 1, kAppNameMax)) return Sw(sw::kNameLen);
    if (!deviceAuthenticated_) return Sw(sw::kSecurity);
    auto it = model_.apps.find(NameOf(request.data));
    if (it == model_.apps.end()) return Sw(sw::kAppNotExists);
    sessions_.erase(it->second.id);
    model_.apps.erase(it);
    return Saved();
}

FamilyAnswer GmToken::OpenAppCommand(const FamilyRequest& request) {
    if (!ValidName(request.data, 1, kAppNameMax)) return Sw(sw::kNameLen);
    auto it = model_.apps.find(NameOf(request.data));
    if (it == model_.apps.end()) return Sw(sw::kAppNotExists);
    // Opens are counted: two opens need two closes before the session, and the PINs verified in
    // it, end.
    ++SessionOf(it->second).openCount;
    // Eight zero bytes, then the two id bytes, for 10 bytes in all. This is the length the
    // static_assert ties to the command row's Le.
    Bytes answer(kOpenAnswer, 0);
    answer[8] = IdBytes(it->second.id)[0];
    answer[9] = IdBytes(it->second.id)[1];
    return Sw(sw::kOk, answer);
}

// The last close of an application ends what was verified in it.
FamilyAnswer GmToken::CloseApp(const FamilyRequest& request) {
    if (request.data.size() != 2) return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    // OpenApp refuses an application whose open count is zero, so the decrement below never goes
    // past zero.
    AppObject* app = OpenApp(request.data, &answer);
    if (!app) return answer;
    if (--SessionOf(*app).openCount == 0) sessions_.erase(app->id);
    return Sw(sw::kOk);
}

// --- Files --------------------------------------------------------------------------------------

FileObject* GmToken::NamedFile(AppObject& app, std::span<const uint8_t> name, size_t minLength, bool write,
                               FamilyAnswer* answer) {
    // The checks run in order: the name's form, the file's existence, then the right. A missing
    // file therefore answers kFileNotExists before any rights question arises.
    uint16_t refusal = sw::kOk;
    auto it = app.files.end();
    if (!ValidName(name, minLength, kFileNameMax))
        refusal = sw::kNameLen;
    else if ((it = app.files.find(NameOf(name))) == app.files.end())
        refusal = sw::kFileNotExists;
    else if (!Satisfied(app, write ? it->second.writeRights : it->second.readRights))
        refusal = sw::kSecurity;
    if (refusal == sw::kOk) return &it->second;
    *answer = Sw(refusal);
    return nullptr;
}

FamilyAnswer GmToken::CreateFile(const FamilyRequest& request) {
    FamilyAnswer answer;
    // The application, taken from P1/P2, is checked before the data length. A closed or unknown
    // application answers before a malformed record does.
    AppObject* app = FileApp(request, &answer);
    if (!app) return answer;
    if (request.data.size() != kFileAttribute) return Sw(sw::kInDataLen);
    ByteReader r(request.data);
    std::span<const uint8_t> nameField;
    uint32_t size = 0, readRights = 0, writeRights = 0;
    r.ReadBytes(kFileNameMax, &nameField);
    r.ReadU32Le(&size);
    r.ReadU32Le(&readRights);
    r.ReadU32Le(&writeRights);
    std::string name;
    // The record is the name field (32) followed by three u32 values: size, read rights and write
    // rights, for 44 bytes.
    if (!PaddedText(nameField, 1, &name)) return Sw(sw::kNameLen);
    if (!ValidRights(readRights) || !ValidRights(writeRights) || size == 0) return Sw(sw::kInvalidParam);
    if (!Satisfied(*app, app->createFileRights)) return Sw(sw::kSecurity);
    if (app->files.count(name)) return Sw(sw::kFileExists);
    // Room is the capacity less what is used, floored at zero. Example: with capacity 65536 and
    // 70000 bytes used, min gives 65536 and the room is 0, so any nonzero size is refused instead
    // of the subtraction wrapping.
    if (size > options_.capacity - std::min(options_.capacity, model_.UsedSpace())) return Sw(sw::kNoRoom);
    // The file is created at its full size and filled with zeros; writes later never change its
    // length.
    app->files[name] = {readRights, writeRights, Bytes(size, 0)};
    return Saved();
}

FamilyAnswer GmToken::DeleteFile(const FamilyRequest& request) {
    FamilyAnswer answer;
    AppObject* app = FileApp(request, &answer);
    if (!app) return answer;
    // Deleting a file needs its write rights.
    if (!NamedFile(*app, request.data, 1, true, &answer)) return answer;
    app->files.erase(NameOf(request.data));
    return Saved();
}

FamilyAnswer GmToken::EnumFiles(const FamilyRequest& request) {
    FamilyAnswer answer;
    AppObject* app = FileApp(request, &answer);
    if (!app) return answer;
    if (!request.data.empty()) return Sw(sw::kInDataLen);
    return Sw(sw::kOk, NameList(app->files));
}

FamilyAnswer GmToken::FileInfo(const FamilyRequest& request) {
    FamilyAnswer answer;
    AppObject* app = FileApp(request, &answer);
    if (!app) return answer;
    // A minimum length of 0 lets an empty name through to the lookup; a file that does not exist
    // then answers kFileNotExists.
    if (!ValidName(request.data, 0, kFileNameMax)) return Sw(sw::kNameLen);
    auto it = app->files.find(NameOf(request.data));
    if (it == app->files.end()) return Sw(sw::kFileNotExists);
    ByteWriter w;
    // Twelve bytes are answered, each field little-endian: size, read rights, write rights.
    w.WriteU32Le(uint32_t(it->second.bytes.size()));
    w.WriteU32Le(it->second.readRights);
    w.WriteU32Le(it->second.writeRights);
    return Sw(sw::kOk, w.Take());
}

// Read and write requests: application id, offset (u16), name length (u16), name; a write adds
// the piece length (u16) and the piece. A piece never reaches past the file's end.
FamilyAnswer GmToken::ReadFile(const FamilyRequest& request) {
    ByteReader r(request.data);
    std::span<const uint8_t> id, name;
    uint16_t offset = 0, nameLength = 0;
    if (!r.ReadBytes(2, &id) || !r.ReadU16Le(&offset) || !r.ReadU16Le(&nameLength) ||
        !r.ReadBytes(nameLength, &name) || !r.empty())
        return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    AppObject* app = OpenApp(id, &answer);
    if (!app) return answer;
    const FileObject* file = NamedFile(*app, name, 0, false, &answer);
    if (!file) return answer;
    const Bytes& bytes = file->bytes;
    // Le is the number of bytes to read, from 1 to 2048, and it must end inside the file. Example:
    // a 100-byte file with offset 90 and Le 20 reaches byte 110 and is refused.
    if (request.le == 0 || request.le > kPiece || size_t(offset) + request.le > bytes.size())
        return Sw(sw::kInDataLen);
    return Sw(sw::kOk, Bytes(bytes.begin() + offset, bytes.begin() + offset + request.le));
}

FamilyAnswer GmToken::WriteFile(const FamilyRequest& request) {
    ByteReader r(request.data);
    std::span<const uint8_t> id, name, piece;
    uint16_t offset = 0, nameLength = 0, pieceLength = 0;
    // Every field must be present and nothing may follow the piece; any short or trailing data
    // answers kInDataLen.
    if (!r.ReadBytes(2, &id) || !r.ReadU16Le(&offset) || !r.ReadU16Le(&nameLength) ||
        !r.ReadBytes(nameLength, &name) || !r.ReadU16Le(&pieceLength) || !r.ReadBytes(pieceLength, &piece) ||
        !r.empty())
        return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    AppObject* app = OpenApp(id, &answer);
    if (!app) return answer;
    FileObject* file = NamedFile(*app, name, 0, true, &answer);
    if (!file) return answer;
    Bytes& bytes = file->bytes;
    // A piece of 1 to 2048 bytes must fit inside the existing file. Writing never extends a file;
    // the change is persisted through Saved.
    if (pieceLength == 0 || pieceLength > kPiece || size_t(offset) + pieceLength > bytes.size())
        return Sw(sw::kInDataLen);
    std::copy(piece.begin(), piece.end(), bytes.begin() + offset);
    return Saved();
}

}  // namespace nqx::vtoken::gm
