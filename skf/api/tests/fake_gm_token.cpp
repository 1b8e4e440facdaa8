/*
 * Simulates a token in memory for tests, answering command APDUs from its own state: device PINs
 * chosen by P2 0 to 2, and applications with admin and user PINs, files, and containers with two
 * certificate slots. Connect hands out handles from a counter and records them as open. Exchange
 * logs every command, refuses handles not open, serves queued scripted replies first, then splits
 * the header and passes INS, P1, P2, Le and the data to Run. Applications are stored by name but
 * later addressed by a two-byte id drawn from a counter at creation; containers get ids the same
 * way. Each PIN entry ends as the user setting says.
 */
#include "fake_gm_token.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqx::skf::test {
namespace {

// An answer from the token: its status word and any data.
ApduReply Sw(uint16_t sw, Bytes data = {}) {
    return {ApduStatus::kAnswered, sw, std::move(data)};
}

constexpr uint16_t kOk = 0x9000;
constexpr uint16_t kPinIncorrect = 0x0024;
constexpr uint16_t kPinLocked = 0x0025;
constexpr uint16_t kAppNotExists = 0x002E;
constexpr uint16_t kNotFound = 0x6A82;
constexpr uint16_t kWrongData = 0x6A80;

// Stops at the first NUL or at the end: "ab\0cd" gives "ab".
std::string Text(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

// Each name is followed by a NUL, and one more NUL ends the list. {"A","BC"} gives
// 'A',0,'B','C',0,0; an empty map gives a single 0.
Bytes NameList(const auto& map) {
    Bytes out;
    for (const auto& [name, value] : map) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

}  // namespace

// The path is ignored. When not connectable nothing is counted; otherwise each call returns the
// next counter value as a handle, so two connects get distinct handles.
DeviceHandle FakeGmToken::Connect(const std::string&) {
    if (!connectable) return nullptr;
    ++connects;
    open_.push_back(nextDevice_);
    return reinterpret_cast<DeviceHandle>(nextDevice_++);
}

// Every call is counted, even for a handle that is not open. A second disconnect of one handle
// returns false.
bool FakeGmToken::Disconnect(DeviceHandle device) {
    ++disconnects;
    auto it = std::find(open_.begin(), open_.end(), reinterpret_cast<uintptr_t>(device));
    if (it == open_.end()) return false;
    open_.erase(it);
    return true;
}

// Matches on the first two bytes alone; callers needing exactly two check the size themselves.
FakeApp* FakeGmToken::AppById(std::span<const uint8_t> id) {
    if (id.size() < 2) return nullptr;
    for (auto& [name, app] : apps)
        if (app.id[0] == id[0] && app.id[1] == id[1]) return &app;
    return nullptr;
}

// A PIN with no tries left is refused before the user setting is consulted. A wrong entry takes a
// try: with 3 left, three wrong entries give the incorrect status carrying 2, then 1, then the
// locked status. A correct entry restores the full count, and that of unblocks too; a cancel
// leaves counts alone.
ApduReply FakeGmToken::PinEntry(FakePin& pin, FakePin* unblocks) {
    if (pin.left == 0) return Sw(kPinLocked);
    switch (user) {
        case PinUser::kCancel:
            return Sw(kSwCancelled);
        case PinUser::kWrong:
            --pin.left;
            return pin.left ? Sw(kPinIncorrect, {pin.left}) : Sw(kPinLocked);
        case PinUser::kCorrect:
            pin.left = pin.max;
            if (unblocks) unblocks->left = unblocks->max;
            return Sw(kOk);
    }
    // Reached only if user holds a value outside the three cases.
    return Sw(kWrongData);
}

ApduReply FakeGmToken::Exchange(DeviceHandle device, std::span<const uint8_t> apdu, Protection protection) {
    // Logged before any check, so refused commands appear in sent too.
    sent.push_back({Bytes(apdu.begin(), apdu.end()), protection});
    // Checked before the script, so scripted replies go only to open handles.
    if (std::find(open_.begin(), open_.end(), reinterpret_cast<uintptr_t>(device)) == open_.end())
        return {ApduStatus::kUnknownDevice, 0, {}};
    // Scripted replies are used in order, one per exchange, whatever the command.
    if (!scripted.empty()) {
        ApduReply reply = std::move(scripted.front());
        scripted.pop_front();
        return reply;
    }
    if (apdu.size() < 8) return {ApduStatus::kNotSendable, 0, {}};
    // Byte 1 is INS, bytes 2 and 3 are P1 and P2, 4–5 are Lc and 6–7 are Le, both little-endian.
    // Exactly Lc data bytes must follow, so with Lc 3 the command is 11 bytes. Byte 0 is not read.
    const size_t lc = size_t(apdu[4] | apdu[5] << 8);
    if (apdu.size() != 8 + lc) return Sw(0x6700);
    return Run(apdu[1], apdu[2], apdu[3], uint16_t(apdu[6] | apdu[7] << 8), apdu.subspan(8));
}

ApduReply FakeGmToken::Run(uint8_t ins, uint8_t p1, uint8_t p2, uint16_t le, std::span<const uint8_t> data) {
    ByteReader r(data);
    std::span<const uint8_t> id, rest;
    switch (ins) {
        case 0x02:
        case 0x10:
        // Accepted without looking at the data.
        case 0x12:  // label, device authentication and its key
            return Sw(kOk);
        case 0x14:
        case 0x16:
        case 0x18:
        case 0x1A: {  // PIN information, change, verify, unblock
            FakePin* pin = nullptr;
            FakePin* admin = nullptr;
            // P2 3 picks an application's PIN by an id of exactly two bytes; P2 below 3 with no
            // data picks a device PIN. For 0x1A the admin PIN is entered, and the user PIN is the
            // one a correct entry restores.
            if (p2 == 3) {
                FakeApp* app = AppById(data);
                if (!app || data.size() != 2) return Sw(kAppNotExists);
                pin = ins == 0x1A ? &app->admin : &app->user;
                admin = ins == 0x1A ? &app->user : nullptr;
            } else if (p2 < 3 && data.empty()) {
                pin = &devicePins[p2];
            } else {
                return Sw(kWrongData);
            }
            // Reports the default flag, maximum and tries left without using a try.
            if (ins == 0x14) return Sw(kOk, {uint8_t(pin->isDefault), pin->max, pin->left});
            return PinEntry(*pin, admin);
        }
        case 0x1C:
            return AppById(data) ? Sw(kOk) : Sw(kAppNotExists);
        // The name is the first 48 bytes up to a NUL, the admin PIN's tries are byte 64 and the
        // user PIN's byte 84, both starting full and default. The id is the counter high byte
        // first, so 0x0102 gives {1, 2}.
        case 0x20: {  // create application from its 96-byte record
            if (data.size() != 96) return Sw(0x6700);
            const std::string name = Text(data.first(48));
            if (apps.count(name)) return Sw(0x002F);
            FakeApp app;
            app.id = {uint8_t(nextAppId_ >> 8), uint8_t(nextAppId_)};
            ++nextAppId_;
            app.admin = {data[64], data[64], true};
            app.user = {data[84], data[84], true};
            apps[name] = app;
            return Sw(kOk);
        }
        case 0x22:
            return Sw(kOk, NameList(apps));
        case 0x24:
            // Erase returns how many entries went, so an unknown name gives the not-exists status.
            return apps.erase(Text(data)) ? Sw(kOk) : Sw(kAppNotExists);
        case 0x26: {
            auto it = apps.find(Text(data));
            if (it == apps.end()) return Sw(kAppNotExists);
            // Ten bytes, all zero except the id in the last two.
            Bytes answer(10, 0);
            answer[8] = it->second.id[0];
            answer[9] = it->second.id[1];
            return Sw(kOk, answer);
        }
        case 0x28:
            return AppById(data) ? Sw(kOk) : Sw(kAppNotExists);
        case 0x30:
        case 0x32:
        case 0x34:
        case 0x36: {  // application id in P2 (first byte), P1
            // Here the id comes from the header, P2 as its first byte.
            const uint8_t appId[2] = {p2, p1};
            FakeApp* app = AppById(appId);
            if (!app) return Sw(kAppNotExists);
            const std::string name = Text(data.first(std::min<size_t>(data.size(), 32)));
            if (ins == 0x34) return Sw(kOk, NameList(app->files));
            if (ins == 0x30) {
                uint32_t size = 0, readRights = 0, writeRights = 0;
                // After the 32-byte name field come size, read rights and write rights, each
                // 32-bit little-endian. The new file is that many zero bytes.
                r.ReadBytes(32, &rest);
                if (!r.ReadU32Le(&size) || !r.ReadU32Le(&readRights) || !r.ReadU32Le(&writeRights))
                    return Sw(0x6700);
                if (app->files.count(name)) return Sw(0x0031);
                app->files[name] = {readRights, writeRights, Bytes(size, 0)};
                return Sw(kOk);
            }
            auto it = app->files.find(name);
            if (it == app->files.end()) return Sw(kNotFound);
            if (ins == 0x32) {
                app->files.erase(it);
                return Sw(kOk);
            }
            ByteWriter w;
            // Size, read rights and write rights, in the order the create command takes them.
            w.WriteU32Le(uint32_t(it->second.bytes.size()));
            w.WriteU32Le(it->second.readRights);
            w.WriteU32Le(it->second.writeRights);
            return Sw(kOk, w.Take());
        }
        case 0x38:
        case 0x3A: {  // read, write: app, offset, name length, name[, piece length, piece]
            uint16_t offset = 0, nameLength = 0, pieceLength = 0;
            std::span<const uint8_t> name, piece;
            if (!r.ReadBytes(2, &id) || !r.ReadU16Le(&offset) || !r.ReadU16Le(&nameLength) ||
                !r.ReadBytes(nameLength, &name))
                return Sw(0x6700);
            FakeApp* app = AppById(id);
            if (!app) return Sw(kAppNotExists);
            auto it = app->files.find(Text(name));
            if (it == app->files.end()) return Sw(kNotFound);
            Bytes& bytes = it->second.bytes;
            // A read returns up to Le bytes from the offset, clipped to the file's end. A 10-byte
            // file read at 8 with Le 4 gives 2 bytes; an offset past the end gives none.
            if (ins == 0x38)
                return Sw(kOk, Bytes(bytes.begin() + std::min<size_t>(offset, bytes.size()),
                                     bytes.begin() + std::min<size_t>(size_t(offset) + le, bytes.size())));
            // A write needs nothing after the piece, and the piece must fit inside the file, which
            // never grows.
            if (!r.ReadU16Le(&pieceLength) || !r.ReadBytes(pieceLength, &piece) || r.remaining())
                return Sw(0x6700);
            if (size_t(offset) + pieceLength > bytes.size()) return Sw(kWrongData);
            std::copy(piece.begin(), piece.end(), bytes.begin() + offset);
            return Sw(kOk);
        }
        case 0x40:
        case 0x42:
        case 0x46:
        case 0x48: {
            if (!r.ReadBytes(2, &id)) return Sw(0x6700);
            FakeApp* app = AppById(id);
            if (!app) return Sw(kAppNotExists);
            if (ins == 0x46) return Sw(kOk, NameList(app->containers));
            r.ReadBytes(r.remaining(), &rest);
            // The name is everything after the application id, up to a NUL. Creating returns the
            // new container's id, taken high byte first from a counter.
            const std::string name = Text(rest);
            auto it = app->containers.find(name);
            if (ins == 0x40) {
                if (it != app->containers.end()) return Sw(0x0032);
                FakeContainer c;
                c.id = {uint8_t(nextContainerId_ >> 8), uint8_t(nextContainerId_)};
                ++nextContainerId_;
                app->containers[name] = c;
                return Sw(kOk, {c.id[0], c.id[1]});
            }
            if (it == app->containers.end()) return Sw(kNotFound);
            if (ins == 0x48) {
                app->containers.erase(it);
                return Sw(kOk);
            }
            return Sw(kOk, {it->second.id[0], it->second.id[1]});
        }
        case 0x44:
        case 0xE6:
        case 0x4C:
        case 0x4E: {
            // 0xE6 carries only the container id and matches it in any application. The others
            // also require the container to belong to the application whose id comes first.
            if (ins != 0xE6 && !r.ReadBytes(2, &id)) return Sw(0x6700);
            std::span<const uint8_t> cont;
            if (!r.ReadBytes(2, &cont)) return Sw(0x6700);
            FakeContainer* found = nullptr;
            for (auto& [n, app] : apps)
                for (auto& [cn, c] : app.containers)
                    if (c.id[0] == cont[0] && c.id[1] == cont[1] && (ins == 0xE6 || AppById(id) == &app))
                        found = &c;
            if (!found) return Sw(kNotFound);
            if (ins == 0x44) return Sw(kOk);
            if (ins == 0xE6) return Sw(kOk, {found->type});
            if (ins == 0x4E) {
                // P1 nonzero selects slot 1, otherwise slot 0. The answer is the certificate
                // preceded by its 32-bit little-endian length.
                const Bytes& cert = found->certs[p1 ? 1 : 0];
                ByteWriter w;
                w.WriteU32Le(uint32_t(cert.size()));
                w.WriteBytes(cert);
                return Sw(kOk, w.Take());
            }
            uint8_t sign = 0;
            uint32_t length = 0;
            std::span<const uint8_t> cert;
            // Expects a flag byte choosing the slot, a 32-bit little-endian length and exactly
            // that many certificate bytes, with nothing after.
            if (!r.ReadU8(&sign) || !r.ReadU32Le(&length) || !r.ReadBytes(length, &cert) || r.remaining())
                return Sw(0x6700);
            found->certs[sign ? 1 : 0].assign(cert.begin(), cert.end());
            return Sw(kOk);
        }
        default:
            // Any other INS gets 0x6D00.
            return Sw(0x6D00);
    }
}

}  // namespace nqx::skf::test
