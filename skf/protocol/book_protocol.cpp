/*
 * Converts the notebook protocol's records (entries, pages, requests, device information and
 * status words) to and from byte strings. Texts go as a little-endian 16-bit count of UTF-16 units
 * followed by the units, and integers as little-endian 32-bit values. Each Encode writes its
 * fields in a fixed order, and the matching Decode reads them back in that same order. Every
 * Decode goes through DecodeAll, so a decode fails on a bad field and also on bytes left over.
 * Each text is capped at a maximum length, and a failed decode may leave its output partly filled.
 */
#include "book_protocol.h"

namespace nqx::proto {
namespace {

using nqx::ByteReader;
using nqx::ByteWriter;

// Writes the two's-complement bit pattern, so -1 goes out as FF FF FF FF and ReadI32 turns it back
// into -1.
void WriteI32(ByteWriter& w, int32_t v) {
    w.WriteU32Le(uint32_t(v));
}
bool ReadI32(ByteReader& r, int32_t* v) {
    uint32_t u = 0;
    if (!r.ReadU32Le(&u)) return false;
    *v = int32_t(u);
    return true;
}

// The smallest encoded entry: five empty texts and four integers.
constexpr size_t kMinEntryBytes = 5 * 2 + 4 * 4;

// Runs a decoder over the whole data: it must succeed and leave nothing behind.
template <typename F>
bool DecodeAll(std::span<const uint8_t> data, F&& read) {
    // Succeeds only when the reader is exhausted; one trailing byte after valid fields fails the
    // whole decode.
    ByteReader r(data);
    return read(r) && r.empty();
}

}  // namespace

// The count is in UTF-16 units, not bytes. For example, u"ab" encodes as 02 00 61 00 62 00.
void WriteText(ByteWriter& w, std::u16string_view text) {
    w.WriteU16Le(uint16_t(text.size()));
    for (char16_t c : text) w.WriteU16Le(uint16_t(c));
}

bool ReadText(ByteReader& r, size_t maxUnits, std::u16string* out) {
    uint16_t n = 0;
    // The text is read through a copy of the reader, so on failure r still points at the count; it
    // advances only at the end.
    ByteReader probe = r;
    // The bytes are checked before anything is allocated. A count of 3 needs 6 more bytes, and a
    // count above maxUnits fails at once.
    if (!probe.ReadU16Le(&n) || n > maxUnits || probe.remaining() < size_t(n) * 2) return false;
    std::u16string text(n, u'\0');
    for (auto& c : text) {
        uint16_t u = 0;
        probe.ReadU16Le(&u);
        if (u == 0) return false;  // texts end at their length, never inside
        c = char16_t(u);
    }
    *out = std::move(text);
    r = probe;
    return true;
}

// This field order is the wire order; ReadEntry must read the fields in exactly this sequence.
void WriteEntry(ByteWriter& w, const Entry& e) {
    WriteText(w, e.title);
    WriteI32(w, e.catalogId);
    WriteText(w, e.catalog);
    WriteText(w, e.text);
    WriteText(w, e.account);
    WriteText(w, e.account2);
    WriteI32(w, e.modified);
    WriteI32(w, e.showFlag);
    WriteI32(w, e.protect);
}

bool ReadEntry(ByteReader& r, Entry* e) {
    // Stops at the first failed field, leaving the fields before it already overwritten in *e.
    return ReadText(r, kMaxTitle, &e->title) && ReadI32(r, &e->catalogId) &&
           ReadText(r, kMaxCategory, &e->catalog) && ReadText(r, kMaxText, &e->text) &&
           ReadText(r, kMaxAccount, &e->account) && ReadText(r, kMaxAccount, &e->account2) &&
           ReadI32(r, &e->modified) && ReadI32(r, &e->showFlag) && ReadI32(r, &e->protect);
}

std::vector<uint8_t> EncodeEntry(const Entry& e) {
    ByteWriter w;
    WriteEntry(w, e);
    return w.Take();
}

std::vector<uint8_t> EncodeItemRequest(const ItemRequest& req) {
    ByteWriter w;
    // One flag byte comes before the entry; DecodeItemRequest accepts only 0 or 1 there.
    w.WriteU8(req.hasCategory ? 1 : 0);
    WriteEntry(w, req.entry);
    return w.Take();
}

bool DecodeItemRequest(std::span<const uint8_t> data, ItemRequest* req) {
    return DecodeAll(data, [&](ByteReader& r) {
        uint8_t flag = 0;
        if (!r.ReadU8(&flag) || flag > 1) return false;
        req->hasCategory = flag == 1;
        return ReadEntry(r, &req->entry);
    });
}

std::vector<uint8_t> EncodeNoteRequest(const NoteRequest& req) {
    ByteWriter w;
    WriteText(w, req.title);
    WriteText(w, req.text);
    WriteI32(w, req.modified);
    WriteI32(w, req.protect);
    return w.Take();
}

bool DecodeNoteRequest(std::span<const uint8_t> data, NoteRequest* req) {
    return DecodeAll(data, [&](ByteReader& r) {
        return ReadText(r, kMaxTitle, &req->title) && ReadText(r, kMaxText, &req->text) &&
               ReadI32(r, &req->modified) && ReadI32(r, &req->protect);
    });
}

std::vector<uint8_t> EncodeTitle(std::u16string_view title) {
    ByteWriter w;
    WriteText(w, title);
    return w.Take();
}

bool DecodeTitle(std::span<const uint8_t> data, std::u16string* title) {
    return DecodeAll(data, [&](ByteReader& r) { return ReadText(r, kMaxTitle, title); });
}

std::vector<uint8_t> EncodeRenameCategory(const RenameCategoryRequest& req) {
    ByteWriter w;
    WriteI32(w, req.catalogId);
    WriteText(w, req.oldName);
    WriteText(w, req.newName);
    return w.Take();
}

bool DecodeRenameCategory(std::span<const uint8_t> data, RenameCategoryRequest* req) {
    return DecodeAll(data, [&](ByteReader& r) {
        return ReadI32(r, &req->catalogId) && ReadText(r, kMaxCategory, &req->oldName) &&
               ReadText(r, kMaxCategory, &req->newName);
    });
}

std::vector<uint8_t> EncodeRetitle(const RetitleRequest& req) {
    ByteWriter w;
    WriteText(w, req.oldTitle);
    WriteText(w, req.newTitle);
    return w.Take();
}

bool DecodeRetitle(std::span<const uint8_t> data, RetitleRequest* req) {
    return DecodeAll(data, [&](ByteReader& r) {
        return ReadText(r, kMaxTitle, &req->oldTitle) && ReadText(r, kMaxTitle, &req->newTitle);
    });
}

std::vector<uint8_t> EncodeParams(const ParamsRequest& req) {
    ByteWriter w;
    w.WriteU32Le(req.screenOffSeconds);
    w.WriteU32Le(req.powerOffSeconds);
    w.WriteU32Le(req.reserved1);
    w.WriteU32Le(req.reserved2);
    w.WriteU32Le(req.deviceTime);
    // A presence byte comes first, and the name text follows only when the byte is 1.
    w.WriteU8(req.name ? 1 : 0);
    if (req.name) WriteText(w, *req.name);
    return w.Take();
}

bool DecodeParams(std::span<const uint8_t> data, ParamsRequest* req) {
    return DecodeAll(data, [&](ByteReader& r) {
        uint8_t hasName = 0;
        if (!r.ReadU32Le(&req->screenOffSeconds) || !r.ReadU32Le(&req->powerOffSeconds) ||
            !r.ReadU32Le(&req->reserved1) || !r.ReadU32Le(&req->reserved2) ||
            !r.ReadU32Le(&req->deviceTime) || !r.ReadU8(&hasName) || hasName > 1) {
            return false;
        }
        // Cleared first, so a decoded request without a name never keeps a name from an earlier
        // call.
        req->name.reset();
        if (hasName) {
            std::u16string name;
            if (!ReadText(r, kMaxName, &name)) return false;
            req->name = std::move(name);
        }
        return true;
    });
}

std::vector<uint8_t> EncodePage(const EntryPage& page) {
    ByteWriter w;
    w.WriteU32Le(page.total);
    // The entry count goes out as 16 bits, while total is a separate 32-bit value.
    w.WriteU16Le(uint16_t(page.entries.size()));
    for (const Entry& e : page.entries) WriteEntry(w, e);
    return w.Take();
}

bool DecodePage(std::span<const uint8_t> data, EntryPage* page) {
    return DecodeAll(data, [&](ByteReader& r) {
        uint16_t n = 0;
        if (!r.ReadU32Le(&page->total) || !r.ReadU16Le(&n)) return false;
        // The count must fit the bytes that follow before anything is made for it.
        if (size_t(n) * kMinEntryBytes > r.remaining()) return false;
        // The check above fails early on an impossible count. For example, n = 1000 needs at least
        // 26000 bytes, since each entry takes at least 26.
        page->entries.clear();
        page->entries.reserve(n);
        for (uint16_t i = 0; i < n; ++i) {
            Entry e;
            if (!ReadEntry(r, &e)) return false;
            page->entries.push_back(std::move(e));
        }
        return true;
    });
}

std::vector<uint8_t> EncodeInformation(const DeviceInformation& i) {
    ByteWriter w;
    // The serial's byte length is one byte; DecodeInformation accepts at most 16.
    w.WriteU8(uint8_t(i.serial.size()));
    w.WriteBytes(i.serial.data(), i.serial.size());
    WriteText(w, i.model);
    WriteText(w, i.firmware);
    WriteText(w, i.name);
    // Fifteen 32-bit values follow the texts, in the same order as the decode loop below.
    for (uint32_t v : {i.noteCapacity, i.noteCount, i.bookCapacity, i.bookCount, i.categoryCapacity,
                       i.categoryCount, i.status1, i.status2, i.status3, i.screenOffSeconds,
                       i.powerOffSeconds, i.deviceTime, i.pinMinLength, i.pinMaxLength, i.pinRetries}) {
        w.WriteU32Le(v);
    }
    return w.Take();
}

bool DecodeInformation(std::span<const uint8_t> data, DeviceInformation* i) {
    return DecodeAll(data, [&](ByteReader& r) {
        ByteReader serial;
        if (!r.ReadU8Prefixed(&serial) || serial.remaining() > 16) return false;
        i->serial.assign(reinterpret_cast<const char*>(serial.data()), serial.remaining());
        // The model is capped at 16 units and the firmware at 32; the name uses kMaxName.
        if (!ReadText(r, 16, &i->model) || !ReadText(r, 32, &i->firmware) ||
            !ReadText(r, kMaxName, &i->name)) {
            return false;
        }
        for (uint32_t* v :
             {&i->noteCapacity, &i->noteCount, &i->bookCapacity, &i->bookCount, &i->categoryCapacity,
              &i->categoryCount, &i->status1, &i->status2, &i->status3, &i->screenOffSeconds,
              &i->powerOffSeconds, &i->deviceTime, &i->pinMinLength, &i->pinMaxLength, &i->pinRetries}) {
            if (!r.ReadU32Le(v)) return false;
        }
        return true;
    });
}

// Always 12 bytes: the three words in order, each little-endian.
std::vector<uint8_t> EncodeStatus(const StatusWords& s) {
    ByteWriter w;
    w.WriteU32Le(s.status1);
    w.WriteU32Le(s.status2);
    w.WriteU32Le(s.status3);
    return w.Take();
}

bool DecodeStatus(std::span<const uint8_t> data, StatusWords* s) {
    return DecodeAll(data, [&](ByteReader& r) {
        return r.ReadU32Le(&s->status1) && r.ReadU32Le(&s->status2) && r.ReadU32Le(&s->status3);
    });
}

}  // namespace nqx::proto
