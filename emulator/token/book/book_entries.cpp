// The book's content: password items in categories, secure notes, their enumeration in pages, and
// the encryption of item values under the token's item key.
#include "book_internal.h"

namespace nqx::vtoken::book {

using namespace detail;
using proto::Refusal;

// ---- Items and categories ---------------------------------------------------------------------

PasswordBook::Item* PasswordBook::FindItem(std::u16string_view title) {
    // Titles serve as item keys: CreateItem and Retitle refuse a title already in use, so the
    // first match is the only one. The pointer points into items_, and any push_back or erase
    // invalidates it.
    for (Item& item : items_)
        if (item.entry.title == title) return &item;
    return nullptr;
}

// Exact-title search over notes_. CreateNote refuses a second note with the same title, so at most
// one note matches.
proto::Entry* PasswordBook::FindNote(std::u16string_view title) {
    for (proto::Entry& note : notes_)
        if (note.title == title) return &note;
    return nullptr;
}

// Linear lookup by id. The pointer into categories_ stays valid only until that vector changes.
const PasswordBook::Category* PasswordBook::FindCategory(int32_t id) const {
    for (const Category& c : categories_)
        if (c.id == id) return &c;
    return nullptr;
}

// Name lookup, used when the request gives identifier 0 and to refuse duplicate names.
const PasswordBook::Category* PasswordBook::FindCategoryByName(std::u16string_view name) const {
    for (const Category& c : categories_)
        if (c.name == name) return &c;
    return nullptr;
}

// A known identifier selects its category. An identifier the token does not know makes a new
// category of that name (refused when the name is taken or no room is left); identifier 0 picks
// the category by name, making it when missing.
uint32_t PasswordBook::ResolveCategory(proto::Entry* entry, bool create) {
    // A known nonzero id wins: its stored name overwrites whatever name the request carried.
    if (entry->catalogId != 0) {
        if (const Category* c = FindCategory(entry->catalogId)) {
            entry->catalog = c->name;
            return proto::kOk;
        }
    } else if (const Category* c = FindCategoryByName(entry->catalog)) {
        entry->catalogId = c->id;
        return proto::kOk;
    }
    // From here on the entry needs a new category. That means an unknown nonzero id or an unknown
    // name, and either way a name is required.
    if (entry->catalog.empty()) return proto::kBadRequest;
    // Only reachable with an unknown nonzero id whose name is already taken by another id.
    if (FindCategoryByName(entry->catalog)) return Refuse(Refusal::kCategoryExists);
    if (categories_.size() >= options_.categoryCapacity) return Refuse(Refusal::kCategoriesFull);
    // An unknown caller-supplied id is kept as it is. For identifier 0 the new id is one past the
    // largest existing id, and never below kFirstCategoryId. For example, ids {5, 9} give 10, and
    // an empty list gives kFirstCategoryId.
    if (entry->catalogId == 0) {
        int32_t next = kFirstCategoryId;
        for (const Category& c : categories_) next = std::max(next, c.id + 1);
        entry->catalogId = next;
    }
    // With create false the call only checks and fills in id and name, so prechecks leave the book
    // unchanged.
    if (create) categories_.push_back({entry->catalogId, entry->catalog});
    return proto::kOk;
}

// A category lasts only while some item uses it. This runs after an item is deleted or may have
// moved to another category.
void PasswordBook::DropUnusedCategories() {
    std::erase_if(categories_, [&](const Category& c) {
        return std::none_of(items_.begin(), items_.end(),
                            [&](const Item& i) { return i.entry.catalogId == c.id; });
    });
}

FamilyAnswer PasswordBook::CreateItem(const FamilyRequest& r) {
    proto::ItemRequest req;
    // Every item must name a category, and its title must be nonempty.
    if (!proto::DecodeItemRequest(r.data, &req) || req.entry.title.empty() || !req.hasCategory) {
        return Status(proto::kBadRequest);
    }
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    proto::Entry entry = req.entry;
    // The checks run once here to refuse early. They run again inside the change, so they hold
    // against the book as it is when the change runs.
    auto precheck = [this](proto::Entry* e) -> uint32_t {
        if (FindItem(e->title)) return Refuse(Refusal::kItemExists);
        if (items_.size() >= options_.bookCapacity) return Refuse(Refusal::kItemsFull);
        return ResolveCategory(e, false);
    };
    if (const uint32_t status = precheck(&entry); status != proto::kOk) return Status(status);
    // Declared mutable because precheck and ResolveCategory write catalogId and catalog into the
    // captured copy of the entry.
    return ApplyChange([this, entry, precheck]() mutable {
        if (const uint32_t status = precheck(&entry); status != proto::kOk) return status;
        ResolveCategory(&entry, true);
        if (entry.modified == 0) entry.modified = Now();
        // New items start with showFlag and protect cleared, whatever the request carried.
        entry.showFlag = 0;
        entry.protect = 0;
        items_.push_back({entry, {}});
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::UpdateItem(const FamilyRequest& r) {
    proto::ItemRequest req;
    // A p1 above kUpdateTakesPassword is refused. A p1 equal to it asks for a new password typed
    // on the token before the update applies.
    if (!proto::DecodeItemRequest(r.data, &req) || r.p1 > proto::kUpdateTakesPassword) {
        return Status(proto::kBadRequest);
    }
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindItem(req.entry.title)) return Status(Refuse(Refusal::kItemNotFound));
    // Resolved on a copy without creating anything, only to refuse early. The real entry is
    // resolved with create when applied.
    proto::Entry probe = req.entry;
    if (req.hasCategory) {
        if (const uint32_t status = ResolveCategory(&probe, false); status != proto::kOk)
            return Status(status);
    }
    // Only one pending wait may exist at a time.
    if (pending_) return Status(proto::kBusy);
    // The typed password lives in a shared holder: takeInput writes it, and apply reads it later.
    // Both lambdas hold secret, so the raw pointer stays valid for as long as either lambda
    // exists.
    auto secret = std::make_shared<TypedSecret>();
    std::string* password = &secret->value;
    auto apply = [this, req, secret, password]() mutable {
        Item* item = FindItem(req.entry.title);
        if (!item) return Refuse(Refusal::kItemNotFound);
        proto::Entry updated = req.entry;
        if (req.hasCategory) {
            if (const uint32_t status = ResolveCategory(&updated, true); status != proto::kOk) return status;
        } else {
            updated.catalogId = item->entry.catalogId;
            updated.catalog = item->entry.catalog;
        }
        // A modified time of 0 in the request means now. showFlag and protect always carry over
        // from the stored item.
        updated.modified = req.entry.modified ? req.entry.modified : Now();
        updated.showFlag = item->entry.showFlag;
        updated.protect = item->entry.protect;
        item->entry = updated;
        // An empty password leaves the stored one untouched, which is the case on the ApplyChange
        // path. Otherwise the old value is wiped before being replaced, and the typed copy is
        // wiped after.
        if (!password->empty()) {
            Wipe(item->password);
            item->password = *password;
            Wipe(*password);
        }
        // The update may have removed the last use of the old category.
        DropUnusedCategories();
        Save();
        return proto::kOk;
    };
    if (r.p1 != proto::kUpdateTakesPassword) return ApplyChange(apply);
    Pending p;
    p.awaitsInput = true;
    p.apply = apply;
    p.takeInput = [secret, password](std::vector<uint8_t>& bytes) {
        // Only bytes that CheckTypedPassword accepts are kept. Any other status is returned as it
        // is.
        const uint32_t check = CheckTypedPassword(bytes, 1, proto::kMaxPassword);
        if (check == proto::kOk) password->assign(bytes.begin(), bytes.end());
        return check;
    };
    StartWait(std::move(p));
    return Status(proto::kWaitingForKey);
}

FamilyAnswer PasswordBook::DeleteItem(const FamilyRequest& r) {
    std::u16string title;
    if (!proto::DecodeTitle(r.data, &title)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindItem(title)) return Status(Refuse(Refusal::kItemNotFound));
    // Deletion waits for confirmation, so the item is looked up again by title when confirmed
    // rather than reusing the earlier pointer.
    return BeginConfirmation([this, title] {
        Item* item = FindItem(title);
        if (!item) return Refuse(Refusal::kItemNotFound);
        Wipe(item->password);
        // The index is recovered from the pointer's offset into items_.
        items_.erase(items_.begin() + (item - items_.data()));
        DropUnusedCategories();
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::ShowItem(const FamilyRequest& r, bool note) {
    std::u16string title;
    if (!proto::DecodeTitle(r.data, &title)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    // The note flag selects which list to search. Only the title is remembered, and no content is
    // returned to the PC.
    if (note ? !FindNote(title) : !FindItem(title)) {
        return Status(Refuse(note ? Refusal::kNoteNotFound : Refusal::kItemNotFound));
    }
    shown_ = title;
    return Status(proto::kOk);
}

FamilyAnswer PasswordBook::RenameCategory(const FamilyRequest& r) {
    proto::RenameCategoryRequest req;
    if (!proto::DecodeRenameCategory(r.data, &req) || req.newName.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    // The category is looked up by id first, falling back to the old name. The lookup runs again
    // when the change is applied.
    auto find = [this, req]() -> const Category* {
        const Category* c = FindCategory(req.catalogId);
        return c ? c : FindCategoryByName(req.oldName);
    };
    const Category* c = find();
    if (!c) return Status(Refuse(Refusal::kCategoryNotFound));
    // Renaming a category to its own current name is allowed. A name held by a different category
    // is refused.
    if (const Category* other = FindCategoryByName(req.newName); other && other != c) {
        return Status(Refuse(Refusal::kCategoryExists));
    }
    return ApplyChange([this, req, find] {
        const Category* found = find();
        if (!found) return Refuse(Refusal::kCategoryNotFound);
        if (const Category* other = FindCategoryByName(req.newName); other && other != found) {
            return Refuse(Refusal::kCategoryExists);
        }
        const int32_t id = found->id;
        // Items keep their own copy of the category name, so both lists are rewritten to stay in
        // agreement.
        for (Category& cat : categories_)
            if (cat.id == id) cat.name = req.newName;
        for (Item& item : items_)
            if (item.entry.catalogId == id) item.entry.catalog = req.newName;
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::Retitle(const FamilyRequest& r) {
    proto::RetitleRequest req;
    if (!proto::DecodeRetitle(r.data, &req) || req.newTitle.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    Item* item = FindItem(req.oldTitle);
    if (!item) return Status(Refuse(Refusal::kItemNotFound));
    // Retitle applies at once, without ApplyChange or confirmation. Keeping the same title only
    // refreshes the modified time.
    if (req.newTitle != req.oldTitle && FindItem(req.newTitle)) return Status(Refuse(Refusal::kItemExists));
    item->entry.title = req.newTitle;
    item->entry.modified = Now();
    Save();
    return Status(proto::kOk);
}

FamilyAnswer PasswordBook::Page(const std::vector<proto::Entry>& all, uint32_t start) const {
    proto::EntryPage page;
    page.total = uint32_t(all.size());
    // A start equal to the total is allowed and gives an empty page with the total. A start beyond
    // it is refused.
    if (start > all.size()) return Status(proto::kBadRequest);
    size_t bytes = 0;
    for (size_t i = start; i < all.size(); ++i) {
        const size_t size = proto::EncodeEntry(all[i]).size();
        // The first entry is always taken, even past the budget, so each page makes progress. For
        // example, with a budget of 100 and sizes 60 and 50, the page holds only the first entry,
        // and the next read starts at start + 1.
        if (!page.entries.empty() && bytes + size > proto::kPageBudget) break;
        bytes += size;
        page.entries.push_back(all[i]);
    }
    return Status(proto::kOk, proto::EncodePage(page));
}

FamilyAnswer PasswordBook::ReadItems(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    std::vector<proto::Entry> all;
    all.reserve(items_.size());
    for (const Item& item : items_) all.push_back(item.entry);
    // The start index is p1 as the high byte and p2 as the low byte; for example, p1 = 1 and p2 =
    // 4 give 260.
    return Page(all, uint32_t(r.p1) << 8 | r.p2);
}

FamilyAnswer PasswordBook::ReadNotes(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    // No notes gives kNoNotes, whereas no items gives an empty page.
    if (notes_.empty()) return Status(proto::kNoNotes);
    std::vector<proto::Entry> all = notes_;
    // Content that may be viewed on the token only stays there.
    for (proto::Entry& note : all)
        if (note.protect == 2) note.text.clear();
    return Page(all, uint32_t(r.p1) << 8 | r.p2);
}

// ---- Notes ------------------------------------------------------------------------------------

FamilyAnswer PasswordBook::CreateNote(const FamilyRequest& r) {
    proto::NoteRequest req;
    if (!proto::DecodeNoteRequest(r.data, &req) || req.title.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    auto precheck = [this, title = req.title]() -> uint32_t {
        if (FindNote(title)) return Refuse(Refusal::kNoteExists);
        if (notes_.size() >= options_.noteCapacity) return Refuse(Refusal::kNotesFull);
        return proto::kOk;
    };
    if (const uint32_t status = precheck(); status != proto::kOk) return Status(status);
    return ApplyChange([this, req, precheck] {
        if (const uint32_t status = precheck(); status != proto::kOk) return status;
        proto::Entry note;
        note.title = req.title;
        note.text = req.text;
        note.modified = req.modified ? req.modified : Now();
        // Any nonzero request flag is stored as 2, which is the value ReadNotes checks for.
        note.protect = req.protect ? 2 : 0;
        notes_.push_back(note);
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::UpdateNote(const FamilyRequest& r) {
    proto::NoteRequest req;
    if (!proto::DecodeNoteRequest(r.data, &req)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindNote(req.title)) return Status(Refuse(Refusal::kNoteNotFound));
    // Only the text and modified time change. The title identifies the note, and protect stays as
    // created.
    return ApplyChange([this, req] {
        proto::Entry* note = FindNote(req.title);
        if (!note) return Refuse(Refusal::kNoteNotFound);
        note->text = req.text;
        note->modified = req.modified ? req.modified : Now();
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::DeleteNote(const FamilyRequest& r) {
    std::u16string title;
    if (!proto::DecodeTitle(r.data, &title)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindNote(title)) return Status(Refuse(Refusal::kNoteNotFound));
    return BeginConfirmation([this, title] {
        // The note is found again by title at confirmation time, since the list may have changed
        // since the request.
        const auto it = std::find_if(notes_.begin(), notes_.end(),
                                     [&](const proto::Entry& n) { return n.title == title; });
        if (it == notes_.end()) return Refuse(Refusal::kNoteNotFound);
        notes_.erase(it);
        Save();
        return proto::kOk;
    });
}

// ---- Item encryption ----------------------------------------------------------------------------

const ItemKey& PasswordBook::ItemKeyLocked() {
    // The item key is made on first use and saved at once. Values sealed before a restart depend
    // on the saved key to open again.
    if (!itemKey_) {
        ItemKey key;
        random_(key.enc.data(), key.enc.size());
        random_(key.mac.data(), key.mac.size());
        itemKey_ = key;
        Save();
    }
    return *itemKey_;
}

FamilyAnswer PasswordBook::Crypt(const FamilyRequest& r, bool encrypt) {
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (encrypt) {
        // Only plaintext is size-limited. A value that fails to open yields kItemDataInvalid, not
        // kBadRequest.
        if (r.data.size() > proto::kMaxItemValue) return Status(proto::kBadRequest);
        return Status(proto::kOk, SealItem(ItemKeyLocked(), r.data));
    }
    auto plain = OpenItem(ItemKeyLocked(), r.data);
    if (!plain) return Status(proto::kItemDataInvalid);
    return Status(proto::kOk, std::move(*plain));
}

}  // namespace nqx::vtoken::book
