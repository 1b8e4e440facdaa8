// What the book keeps: its record in the token's state store, the administration record, the one
// factory-fresh state, and the backup format with the backup and restore commands.
#include "book_internal.h"

namespace nqx::vtoken::book {

using namespace detail;
using proto::Refusal;

// ---- Persistence ------------------------------------------------------------------------------

void PasswordBook::Save() {
    // The field order here is the layout Load reads back field for field. A new field belongs at
    // the end with a new kStateVersion and a matching read in Load, or Load falls back to a
    // factory-fresh book.
    ByteWriter w;
    w.WriteU8(kStateVersion);
    WriteString(w, serial_);
    proto::WriteText(w, name_);
    w.WriteU32Le(screenOffSeconds_);
    w.WriteU32Le(powerOffSeconds_);
    w.WriteU32Le(clockBase_);
    w.WriteU32Le(clockAnchor_);
    // Three flags packed into one byte: bit 0 activated, bit 1 user key present, bit 2 clock set.
    // An activated token with a set clock but no user key writes 5.
    w.WriteU8(uint8_t((flags_.activated ? 1 : 0) | (flags_.userKey ? 2 : 0) | (flags_.clockSet ? 4 : 0)));
    WriteString(w, pinDigest_);
    WriteString(w, pinSalt_);
    w.WriteU32Le(pinTriesLeft_);
    // Categories are counted in 16 bits, items and notes in 32 bits; Load reads the same widths.
    w.WriteU16Le(uint16_t(categories_.size()));
    for (const Category& c : categories_) {
        w.WriteU32Le(uint32_t(c.id));
        proto::WriteText(w, c.name);
    }
    w.WriteU32Le(uint32_t(items_.size()));
    for (const Item& item : items_) {
        proto::WriteEntry(w, item.entry);
        WriteString(w, item.password);
    }
    w.WriteU32Le(uint32_t(notes_.size()));
    for (const proto::Entry& note : notes_) proto::WriteEntry(w, note);
    // A presence byte of 0 or 1 comes before each optional key, and its 16-byte fields follow only
    // when the byte is 1.
    w.WriteU8(itemKey_ ? 1 : 0);
    if (itemKey_) {
        w.WriteBytes(itemKey_->enc.data(), 16);
        w.WriteBytes(itemKey_->mac.data(), 16);
    }
    w.WriteU8(backupKey_ ? 1 : 0);
    if (backupKey_) w.WriteBytes(backupKey_->data(), 16);
    std::vector<uint8_t> bytes = w.Take();
    state_.Put(kStateKey, bytes);
    // The serialized copy holds passwords and keys, so it is zeroed once the store has taken it.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
}

void PasswordBook::Load() {
    // Holds the stored record, if the state store has one. ok stays false unless every field
    // parses and no byte is left over, and any failure falls through to the factory-fresh state
    // below.
    const auto bytes = state_.Get(kStateKey);
    bool ok = false;
    if (bytes) {
        ByteReader r(*bytes);
        uint8_t version = 0, flagBits = 0, hasKey = 0;
        uint16_t categoryCount = 0;
        uint32_t itemCount = 0, noteCount = 0;
        // A record of version 1 has no clock anchor: its clock counts from now on.
        clockAnchor_ = uint32_t(Now());
        // The && chain stops at the first failed read, and the (version == 1 || ...) term skips
        // the anchor read for version 1 records.
        ok = r.ReadU8(&version) && (version == 1 || version == kStateVersion) && ReadString(r, &serial_) &&
             proto::ReadText(r, proto::kMaxName, &name_) && r.ReadU32Le(&screenOffSeconds_) &&
             r.ReadU32Le(&powerOffSeconds_) && r.ReadU32Le(&clockBase_) &&
             (version == 1 || r.ReadU32Le(&clockAnchor_)) && r.ReadU8(&flagBits) &&
             ReadString(r, &pinDigest_) && ReadString(r, &pinSalt_) && r.ReadU32Le(&pinTriesLeft_) &&
             r.ReadU16Le(&categoryCount);
        // Each loop stops as soon as ok turns false; whatever was appended by then is dropped by
        // ClearToFactoryFreshLocked below.
        for (uint16_t i = 0; ok && i < categoryCount; ++i) {
            Category c;
            uint32_t id = 0;
            ok = r.ReadU32Le(&id) && proto::ReadText(r, proto::kMaxCategory, &c.name);
            c.id = int32_t(id);
            categories_.push_back(c);
        }
        ok = ok && r.ReadU32Le(&itemCount);
        for (uint32_t i = 0; ok && i < itemCount; ++i) {
            Item item;
            ok = proto::ReadEntry(r, &item.entry) && ReadString(r, &item.password);
            items_.push_back(std::move(item));
        }
        ok = ok && r.ReadU32Le(&noteCount);
        for (uint32_t i = 0; ok && i < noteCount; ++i) {
            proto::Entry note;
            ok = proto::ReadEntry(r, &note);
            notes_.push_back(std::move(note));
        }
        // The presence byte must be exactly 0 or 1; any other value makes the record unreadable.
        ok = ok && r.ReadU8(&hasKey) && hasKey <= 1;
        if (ok && hasKey) {
            ItemKey key;
            ok = r.CopyBytes(key.enc.data(), 16) && r.CopyBytes(key.mac.data(), 16);
            itemKey_ = key;
        }
        uint8_t hasBackupKey = 0;
        ok = ok && r.ReadU8(&hasBackupKey) && hasBackupKey <= 1;
        if (ok && hasBackupKey) {
            std::array<uint8_t, 16> key{};
            ok = r.CopyBytes(key.data(), 16);
            backupKey_ = key;
        }
        // Leftover bytes also make the record unreadable, so a record in another layout is never
        // half-loaded.
        ok = ok && r.empty();
        if (ok) {
            // Flags are applied only after a full parse, with the same bit positions Save packs.
            flags_ = {bool(flagBits & 1), bool(flagBits & 2), bool(flagBits & 4)};
            return;
        }
    }
    // First use (or a record this version cannot read): a factory-fresh book with the device's
    // delivery settings.
    ClearToFactoryFreshLocked();
    name_ = u"Norqal";
    screenOffSeconds_ = 30;
    powerOffSeconds_ = 300;
    // flags_ keeps what it held before; only if its clock-set bit is on does the clock start from
    // the current time, otherwise from zero.
    SetClockLocked(flags_.clockSet ? uint32_t(Now()) : 0);  // a set clock leaves the maker in time
    serial_ = options_.serial;
    // Without a configured serial, a 16-character decimal serial is drawn, each digit the
    // remainder of one random byte divided by 10, so a byte of 37 gives '7'.
    if (serial_.empty()) {
        uint8_t random[16];
        random_(random, sizeof random);
        for (size_t i = 0; i < 16; ++i) serial_.push_back(char('0' + random[i] % 10));
    }
    // Saving at once makes the next Load read this state instead of drawing a new serial.
    Save();
}

void PasswordBook::SaveAdmin() {
    ByteWriter w;
    w.WriteU8(kAdminVersion);
    proto::WriteText(w, firmware_);
    // The reset code's length goes in one byte and the user key's in two. LoadAdmin refuses a code
    // longer than kResetCodeDigits or a key longer than kMaxUserKey.
    w.WriteU8(uint8_t(resetCode_.size()));
    w.WriteBytes(resetCode_.data(), resetCode_.size());
    w.WriteU16Le(uint16_t(userKey_.size()));
    w.WriteBytes(userKey_.data(), userKey_.size());
    std::vector<uint8_t> bytes = w.Take();
    state_.Put(kAdminKey, bytes);
    Wipe(bytes);
}

void PasswordBook::LoadAdmin() {
    // Set first so that every early return leaves the delivered firmware version in place.
    firmware_ = options_.firmware;
    const auto bytes = state_.Get(kAdminKey);
    if (!bytes) return;
    ByteReader r(*bytes);
    uint8_t version = 0;
    std::u16string firmware;
    ByteReader code, key;
    uint16_t keyLength = 0;
    // Every check comes before any assignment, so a bad record changes nothing beyond the firmware
    // default.
    if (!r.ReadU8(&version) || version != kAdminVersion || !proto::ReadText(r, 32, &firmware) ||
        !r.ReadU8Prefixed(&code) || code.remaining() > proto::kResetCodeDigits || !r.ReadU16Le(&keyLength) ||
        keyLength > kMaxUserKey || !r.ReadSub(keyLength, &key) || !r.empty()) {
        return;  // a record this version cannot read: as delivered
    }
    // An empty stored firmware string also falls back to the delivered version.
    firmware_ = firmware.empty() ? options_.firmware : firmware;
    resetCode_.assign(code.data(), code.data() + code.remaining());
    userKey_.assign(key.data(), key.data() + key.remaining());
}

// The one factory-fresh state of the user's data: no items, categories or notes, no item or
// backup key, no power-on password and all its tries.
void PasswordBook::ClearToFactoryFreshLocked() {
    // Passwords are zeroed before their items are dropped.
    for (Item& item : items_) Wipe(item.password);
    items_.clear();
    categories_.clear();
    notes_.clear();
    itemKey_.reset();
    backupKey_.reset();
    backupKeyShown_ = false;
    Wipe(pinDigest_);
    Wipe(pinSalt_);
    // The power-on password's tries go back to the configured count.
    pinTriesLeft_ = options_.pinTries;
    pinEntered_ = false;
}

// The factory reset the cloud service issues: the user's data and the user key go; the device's
// settings stay.
void PasswordBook::FactoryResetLocked() {
    // Both records are saved because the user-key flag lives in the state record and the key
    // itself in the administration record.
    ClearToFactoryFreshLocked();
    Wipe(userKey_);
    flags_.userKey = false;
    Save();
    SaveAdmin();
}

// ---- Backup and restore -------------------------------------------------------------------------
//
// Blob: "NQXB", version, generation (1 or 2), key check (16), nonce (16), u32 body length, body
// (SM4-CTR under a key derived from the backup key and the nonce), tag (16, HMAC-SM3 over all
// before it under a second derived key). The body: categories, items with their passwords, notes.

const std::array<uint8_t, 16>& PasswordBook::BackupKeyLocked() {
    // The backup key is made on first use and saved at once, so a backup sealed with it still
    // opens after a restart.
    if (!backupKey_) {
        std::array<uint8_t, 16> key{};
        random_(key.data(), key.size());
        backupKey_ = key;
        Save();
    }
    return *backupKey_;
}

// The body uses the same category, item and note encoding as Save, without the settings, PIN or
// keys.
std::vector<uint8_t> PasswordBook::SealBackup(const std::array<uint8_t, 16>& key) {
    ByteWriter body;
    body.WriteU16Le(uint16_t(categories_.size()));
    for (const Category& c : categories_) {
        body.WriteU32Le(uint32_t(c.id));
        proto::WriteText(body, c.name);
    }
    body.WriteU32Le(uint32_t(items_.size()));
    for (const Item& item : items_) {
        proto::WriteEntry(body, item.entry);
        WriteString(body, item.password);
    }
    body.WriteU32Le(uint32_t(notes_.size()));
    for (const proto::Entry& note : notes_) proto::WriteEntry(body, note);
    std::vector<uint8_t> plain = body.Take();

    // Each backup gets a fresh random nonce. The encryption key depends on the backup key and the
    // nonce, while the check and MAC keys depend on the backup key alone, so every backup under
    // one key carries the same check value.
    std::array<uint8_t, 16> nonce;
    random_(nonce.data(), nonce.size());
    ItemKey cipher;
    cipher.enc = Derive(key, "backup-enc", nonce);
    const auto check = Derive(key, "backup-check");
    const auto macKey = Derive(key, "backup-mac");
    ByteWriter w;
    w.WriteBytes(kBackupMagic, 4);
    w.WriteU8(kBackupVersion);
    // Generation byte 2 when the model starts with 'Q', else 1; OpenBackup refuses a blob whose
    // generation differs from its own.
    w.WriteU8(!model_.empty() && model_[0] == u'Q' ? 2 : 1);
    w.WriteBytes(check.data(), 16);
    w.WriteBytes(nonce.data(), 16);
    w.WriteU32Le(uint32_t(plain.size()));
    const std::vector<uint8_t> encrypted = CounterCrypt(cipher.enc, nonce, plain);
    // The plaintext is zeroed as soon as it is encrypted.
    std::fill(plain.begin(), plain.end(), uint8_t(0));
    w.WriteBytes(encrypted.data(), encrypted.size());
    std::vector<uint8_t> blob = w.Take();
    // The tag covers the header and ciphertext. Only the first 16 bytes of the HMAC are appended,
    // and OpenBackup expects exactly 16 bytes after the body.
    const auto tag = HmacSm3(macKey, blob);
    blob.insert(blob.end(), tag.begin(), tag.begin() + 16);
    return blob;
}

uint32_t PasswordBook::OpenBackup(std::span<const uint8_t> blob, std::vector<Item>* items,
                                  std::vector<Category>* categories, std::vector<proto::Entry>* notes) {
    ByteReader r(blob);
    std::span<const uint8_t> magic, check, nonce, body;
    uint8_t version = 0, generation = 0;
    uint32_t length = 0;
    // Any framing fault gives kBadBackup, including anything other than exactly the 16 tag bytes
    // after the body.
    if (!r.ReadBytes(4, &magic) || !std::equal(magic.begin(), magic.end(), kBackupMagic) ||
        !r.ReadU8(&version) || version != kBackupVersion || !r.ReadU8(&generation) ||
        !r.ReadBytes(16, &check) || !r.ReadBytes(16, &nonce) || !r.ReadU32Le(&length) ||
        !r.ReadBytes(length, &body) || r.remaining() != 16) {
        return proto::kBadBackup;
    }
    const bool second = !model_.empty() && model_[0] == u'Q';
    // Checked before any key work, so a blob from the other generation gets its own status even if
    // it would decrypt.
    if (generation != (second ? 2 : 1)) return proto::kRestoreNotSupported;

    // Our own backup opens with our key; another token's with the key the user typed.
    std::array<uint8_t, 16> key = BackupKeyLocked();
    const auto sameCheck = [&](const std::array<uint8_t, 16>& k) {
        const auto c = Derive(k, "backup-check");
        return std::equal(c.begin(), c.end(), check.begin());
    };
    // The token's own key is tried first, then the entered one. A wrong entered key is discarded,
    // so the user must type it again.
    if (!sameCheck(key)) {
        if (!enteredBackupKey_) return proto::kBackupKeyNeeded;
        key = *enteredBackupKey_;
        if (!sameCheck(key)) {
            enteredBackupKey_.reset();
            return proto::kBackupKeyWrong;
        }
    }
    // The tag is verified before decryption, so an altered ciphertext never reaches the parser.
    const auto tag = HmacSm3(Derive(key, "backup-mac"), blob.first(blob.size() - 16));
    uint8_t diff = 0;
    // Folds the differences of all 16 bytes together, so every byte is compared wherever the first
    // mismatch lies.
    for (size_t i = 0; i < 16; ++i) diff |= tag[i] ^ blob[blob.size() - 16 + i];
    if (diff != 0) return proto::kBadBackup;

    std::array<uint8_t, 16> nonceArray;
    std::copy(nonce.begin(), nonce.end(), nonceArray.begin());
    std::vector<uint8_t> plain = CounterCrypt(Derive(key, "backup-enc", nonce), nonceArray, body);
    // Zeroes the decrypted body on every return below.
    ScopeExit wipe([&] { std::fill(plain.begin(), plain.end(), uint8_t(0)); });
    ByteReader p(plain);
    uint16_t categoryCount = 0;
    uint32_t itemCount = 0, noteCount = 0;
    if (!p.ReadU16Le(&categoryCount)) return proto::kBadBackup;
    // Entries go straight into the caller's vectors; on a non-OK status Restore returns without
    // using them.
    for (uint16_t i = 0; i < categoryCount; ++i) {
        Category c;
        uint32_t id = 0;
        if (!p.ReadU32Le(&id) || !proto::ReadText(p, proto::kMaxCategory, &c.name)) return proto::kBadBackup;
        c.id = int32_t(id);
        categories->push_back(c);
    }
    // Every item takes at least one byte, so a count above the bytes left can never be met and is
    // refused before the loop.
    if (!p.ReadU32Le(&itemCount) || itemCount > p.remaining()) return proto::kBadBackup;
    for (uint32_t i = 0; i < itemCount; ++i) {
        Item item;
        if (!proto::ReadEntry(p, &item.entry) || !ReadString(p, &item.password)) return proto::kBadBackup;
        items->push_back(std::move(item));
    }
    if (!p.ReadU32Le(&noteCount) || noteCount > p.remaining()) return proto::kBadBackup;
    for (uint32_t i = 0; i < noteCount; ++i) {
        proto::Entry note;
        if (!proto::ReadEntry(p, &note)) return proto::kBadBackup;
        notes->push_back(std::move(note));
    }
    if (!p.empty()) return proto::kBadBackup;
    // Capacities are checked only after a full parse. The first exceeded limit picks the status:
    // items, then notes, then categories.
    if (items->size() > options_.bookCapacity) return proto::kRestoreItemsFull;
    if (notes->size() > options_.noteCapacity) return proto::kRestoreNotesFull;
    if (categories->size() > options_.categoryCapacity) return proto::kRestoreCategoriesFull;
    return proto::kOk;
}

FamilyAnswer PasswordBook::Backup(const FamilyRequest& r) {
    // First-generation preconditions, in order: locked by failed tries, not activated, no user key
    // bound, no power-on password.
    if (r.p1 == proto::kBackupStart && !SecondGenerationLocked()) {
        // The first generation keeps a backup only where it can be protected and restored.
        if (pinTriesLeft_ == 0) return Status(proto::kBackupLocked);
        if (!flags_.activated) return Status(proto::kNotActivated);
        if (!flags_.userKey) return Status(proto::kBackupNotBound);
        if (pinDigest_.empty()) return Status(proto::kBackupNoPin);
    }
    // The first generation asks for the power-on password on its own keys while it waits for the
    // confirmation, so a backup may start before the password was entered; the confirmation counts
    // only once it was.
    const bool pinDuringWait = r.p1 == proto::kBackupStart && !SecondGenerationLocked();
    // Only while such a start is waiting may a missing power-on password pass; every other refusal
    // from AccessStatus stands.
    if (const uint32_t access = AccessStatus();
        access != proto::kOk && !(pinDuringWait && access == proto::kLoginRequired))
        return Status(access);
    if (r.p1 == proto::kBackupStart) {
        if (!r.data.empty()) return Status(proto::kBadRequest);
        if (pending_) return Status(proto::kBusy);
        // The blob of an earlier backup is gone: only this one's confirmation makes the next.
        Wipe(backupBlob_);
        // The blob is sealed only on confirmation, and access is checked again there because the
        // power-on password may still have been missing at the start.
        return BeginConfirmation([this] {
            if (const uint32_t access = AccessStatus(); access != proto::kOk) return access;
            // The old contents are zeroed before the buffer is replaced.
            std::fill(backupBlob_.begin(), backupBlob_.end(), uint8_t(0));
            backupBlob_ = SealBackup(BackupKeyLocked());
            return proto::kOk;
        });
    }
    ByteReader req(r.data);
    uint32_t offset = 0;
    // A read carries exactly a 4-byte offset, needs a sealed blob and an offset no larger than the
    // blob.
    if (r.p1 != proto::kBackupRead || !req.ReadU32Le(&offset) || !req.empty() || backupBlob_.empty() ||
        offset > backupBlob_.size()) {
        return Status(proto::kBadRequest);
    }
    // With a 1000-byte blob, offset 990 returns 10 bytes and offset 1000 returns an empty piece,
    // as long as kBlobPiece is at least 10.
    const size_t n = std::min(proto::kBlobPiece, backupBlob_.size() - offset);
    ByteWriter w;
    // Each answer starts with the total size, so the reader knows when it has everything.
    w.WriteU32Le(uint32_t(backupBlob_.size()));
    w.WriteBytes(backupBlob_.data() + offset, n);
    return Status(proto::kOk, w.Take());
}

FamilyAnswer PasswordBook::Restore(const FamilyRequest& r) {
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    ByteReader req(r.data);
    uint32_t value = 0;
    switch (r.p1) {
        case proto::kRestoreBegin:
            // The declared size must be between 1 and kMaxBlob. It only reserves space and is not
            // compared with the size at finish.
            if (!req.ReadU32Le(&value) || !req.empty() || value == 0 || value > proto::kMaxBlob) {
                return Status(proto::kBadRequest);
            }
            // Clears any earlier unfinished transfer.
            restoreBlob_.clear();
            restoreBlob_.reserve(value);
            return Status(proto::kOk);
        case proto::kRestorePiece:
            // Each piece carries its offset, which must equal the bytes collected so far, so
            // pieces arrive in order with no gap or repeat. After two 200-byte pieces, the next
            // must carry 400.
            if (!req.ReadU32Le(&value) || value != restoreBlob_.size() ||
                restoreBlob_.size() + req.remaining() > proto::kMaxBlob) {
                return Status(proto::kBadRequest);
            }
            restoreBlob_.insert(restoreBlob_.end(), req.data(), req.data() + req.remaining());
            return Status(proto::kOk);
        case proto::kRestoreFinish: {
            if (!r.data.empty()) return Status(proto::kBadRequest);
            // The parsed data sits in shared vectors captured by the confirmation, so it lives
            // until the user confirms, and the book is untouched before then.
            auto items = std::make_shared<std::vector<Item>>();
            auto categories = std::make_shared<std::vector<Category>>();
            auto notes = std::make_shared<std::vector<proto::Entry>>();
            const uint32_t status = OpenBackup(restoreBlob_, items.get(), categories.get(), notes.get());
            // The received blob is zeroed and cleared whatever OpenBackup returned.
            std::fill(restoreBlob_.begin(), restoreBlob_.end(), uint8_t(0));
            restoreBlob_.clear();
            if (status != proto::kOk) return Status(status);
            return BeginConfirmation([this, items, categories, notes] {
                // A restore replaces the book's contents rather than merging them; the old
                // passwords are zeroed first.
                for (Item& item : items_) Wipe(item.password);
                items_ = std::move(*items);
                categories_ = std::move(*categories);
                notes_ = std::move(*notes);
                // The entered backup key is used for one restore only.
                enteredBackupKey_.reset();
                Save();
                return proto::kOk;
            });
        }
        default:
            return Status(proto::kBadRequest);
    }
}

}  // namespace nqx::vtoken::book
