/*
 * Keeps the token's object model in a flat byte form and looks up its applications and containers
 * by their two-byte ids. PINs are stored only as an SM3 digest over a per-PIN salt followed by the
 * PIN text. Serialize writes a format byte, the three device PIN records, the next-id counters and
 * then each application in map order, with its PINs, rights, files and containers. Parse reads the
 * same fields in the same order and builds into a local model, so any short, mismatched or
 * overlong input yields no model at all.
 */
#include "gm_model.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm3.h"

namespace nqx::vtoken::gm {
namespace {

// Serialize writes this first and Parse refuses any other value, so any change to the layout below
// must come with a new value here.
constexpr uint8_t kFormat = 1;

// The salt's 16 bytes come first, then the PIN text with no separator or length. The same salt and
// text always give the same 32 bytes, which is what Matches relies on.
std::array<uint8_t, 32> PinDigest(std::span<const uint8_t, 16> salt, std::string_view pin) {
    Sm3Context ctx;
    Sm3Init(&ctx);
    Sm3Update(&ctx, salt.data(), int(salt.size()));
    Sm3Update(&ctx, reinterpret_cast<const uint8_t*>(pin.data()), int(pin.size()));
    std::array<uint8_t, 32> out;
    Sm3Final(&ctx, out.data());
    return out;
}

// Blobs carry a u32 little-endian length before their bytes. For example, a 3-byte blob becomes 03
// 00 00 00 followed by the 3 bytes. ReadBlob reads exactly this back.
void WriteBlob(ByteWriter& w, std::span<const uint8_t> bytes) {
    w.WriteU32Le(uint32_t(bytes.size()));
    w.WriteBytes(bytes);
}

bool ReadBlob(ByteReader& r, Bytes* out) {
    uint32_t n = 0;
    std::span<const uint8_t> bytes;
    if (!r.ReadU32Le(&n) || !r.ReadBytes(n, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// Names carry a single length byte, so a name read here holds at most 255 bytes.
bool ReadName(ByteReader& r, std::string* out) {
    uint8_t n = 0;
    std::span<const uint8_t> bytes;
    if (!r.ReadU8(&n) || !r.ReadBytes(n, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

void WriteName(ByteWriter& w, const std::string& name) {
    w.WriteU8(uint8_t(name.size()));
    w.WriteBytes(name.data(), name.size());
}

// A PIN record is always 51 bytes: 16 salt, 32 digest, then max retries, retries left and the
// default flag. ReadPin must read the fields in this same order.
void WritePin(ByteWriter& w, const PinRecord& pin) {
    w.WriteBytes(pin.salt);
    w.WriteBytes(pin.digest);
    w.WriteU8(pin.maxRetries);
    w.WriteU8(pin.retriesLeft);
    w.WriteU8(pin.isDefault ? 1 : 0);
}

// The trailing comma expression stores isDefault only after every read has succeeded. Any non-zero
// byte counts as true.
bool ReadPin(ByteReader& r, PinRecord* pin) {
    uint8_t isDefault = 0;
    return r.CopyBytes(pin->salt.data(), 16) && r.CopyBytes(pin->digest.data(), 32) &&
           r.ReadU8(&pin->maxRetries) && r.ReadU8(&pin->retriesLeft) && r.ReadU8(&isDefault) &&
           (pin->isDefault = isDefault != 0, true);
}

}  // namespace

// Only the salt and digest change here. Retry counters and isDefault stay as they were, for the
// caller to set.
void PinRecord::Set(std::string_view pin, std::span<const uint8_t, 16> freshSalt) {
    std::memcpy(salt.data(), freshSalt.data(), 16);
    digest = PinDigest(salt, pin);
}

// XOR differences are ORed across all 32 bytes rather than returning at the first mismatch. The
// loop therefore runs the same length wherever the digests differ.
bool PinRecord::Matches(std::string_view pin) const {
    const auto candidate = PinDigest(salt, pin);
    uint8_t diff = 0;
    for (size_t i = 0; i < candidate.size(); ++i) diff |= uint8_t(candidate[i] ^ digest[i]);
    return diff == 0;
}

// This is a linear scan over all applications, comparing against the high-byte-first form from
// IdBytes. For example, id 0x0101 matches the bytes {01, 01}. Ids of any other length match
// nothing.
AppObject* Model::AppById(std::span<const uint8_t> id) {
    if (id.size() != 2) return nullptr;
    for (auto& [name, app] : apps)
        if (IdBytes(app.id)[0] == id[0] && IdBytes(app.id)[1] == id[1]) return &app;
    return nullptr;
}

// owner is written only when a container is found. If nothing matches, the caller's pointer is
// left untouched.
ContainerObject* Model::ContainerById(std::span<const uint8_t> id, AppObject** owner) {
    if (id.size() != 2) return nullptr;
    for (auto& [name, app] : apps)
        for (auto& [cname, container] : app.containers)
            if (IdBytes(container.id)[0] == id[0] && IdBytes(container.id)[1] == id[1]) {
                if (owner) *owner = &app;
                return &container;
            }
    return nullptr;
}

// Counts file contents, both certificates and both private key DERs of every container. Names, PIN
// records and the public parts are not counted.
size_t Model::UsedSpace() const {
    size_t used = 0;
    for (const auto& [name, app] : apps) {
        for (const auto& [fname, file] : app.files) used += file.bytes.size();
        for (const auto& [cname, c] : app.containers)
            used += c.certs[0].size() + c.certs[1].size() + c.keys[0].privateDer.size() +
                    c.keys[1].privateDer.size();
    }
    return used;
}

Bytes Model::Serialize() const {
    ByteWriter w;
    w.WriteU8(kFormat);
    for (const PinRecord& pin : devicePins) WritePin(w, pin);
    w.WriteU16Le(nextAppId);
    w.WriteU16Le(nextContainerId);
    w.WriteU16Le(uint16_t(apps.size()));
    for (const auto& [name, app] : apps) {
        WriteName(w, name);
        w.WriteU16Le(app.id);
        WritePin(w, app.admin);
        WritePin(w, app.user);
        w.WriteU32Le(app.createFileRights);
        w.WriteU16Le(uint16_t(app.files.size()));
        for (const auto& [fname, file] : app.files) {
            WriteName(w, fname);
            w.WriteU32Le(file.readRights);
            w.WriteU32Le(file.writeRights);
            WriteBlob(w, file.bytes);
        }
        w.WriteU16Le(uint16_t(app.containers.size()));
        for (const auto& [cname, c] : app.containers) {
            WriteName(w, cname);
            w.WriteU16Le(c.id);
            for (const Bytes& cert : c.certs) WriteBlob(w, cert);
            for (const KeyPair& key : c.keys) {
                w.WriteU8(key.kind);
                WriteBlob(w, key.privateDer);
            }
        }
    }
    return w.Take();
}

// The model is built in a local and returned only at the end, so a failure at any field leaves the
// caller with std::nullopt and nothing half-filled.
std::optional<Model> Model::Parse(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    Model m;
    uint8_t format = 0;
    uint16_t appCount = 0;
    if (!r.ReadU8(&format) || format != kFormat) return std::nullopt;
    for (PinRecord& pin : m.devicePins)
        if (!ReadPin(r, &pin)) return std::nullopt;
    if (!r.ReadU16Le(&m.nextAppId) || !r.ReadU16Le(&m.nextContainerId) || !r.ReadU16Le(&appCount))
        return std::nullopt;
    for (uint16_t i = 0; i < appCount; ++i) {
        std::string name;
        AppObject app;
        uint16_t fileCount = 0, containerCount = 0;
        if (!ReadName(r, &name) || !r.ReadU16Le(&app.id) || !ReadPin(r, &app.admin) ||
            !ReadPin(r, &app.user) || !r.ReadU32Le(&app.createFileRights) || !r.ReadU16Le(&fileCount))
            return std::nullopt;
        for (uint16_t f = 0; f < fileCount; ++f) {
            std::string fname;
            FileObject file;
            if (!ReadName(r, &fname) || !r.ReadU32Le(&file.readRights) || !r.ReadU32Le(&file.writeRights) ||
                !ReadBlob(r, &file.bytes))
                return std::nullopt;
            // Repeated file names in the input do not fail. The later entry replaces the earlier
            // one, and the same holds for containers and applications below.
            app.files[fname] = std::move(file);
        }
        if (!r.ReadU16Le(&containerCount)) return std::nullopt;
        for (uint16_t c = 0; c < containerCount; ++c) {
            std::string cname;
            ContainerObject container;
            if (!ReadName(r, &cname) || !r.ReadU16Le(&container.id)) return std::nullopt;
            for (Bytes& cert : container.certs)
                if (!ReadBlob(r, &cert)) return std::nullopt;
            for (KeyPair& key : container.keys)
                if (!r.ReadU8(&key.kind) || !ReadBlob(r, &key.privateDer)) return std::nullopt;
            app.containers[cname] = std::move(container);
        }
        m.apps[name] = std::move(app);
    }
    // Trailing bytes after the last application make the whole input invalid, not just ignored.
    if (!r.empty()) return std::nullopt;
    return m;
}

}  // namespace nqx::vtoken::gm
