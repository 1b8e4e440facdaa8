// The virtual token's password book: password items in categories, secure notes, device
// information and parameters, the status words, the power-on password with its retries and lock,
// the key-press confirmation of every change, and item encryption. It answers NQLComm's device
// operations (MTYPE 3, CLA 1) and general commands (MTYPE 6, CLA 3 and 4) as laid out in
// nqlcomm/protocol/book_protocol.h, and keeps its state in the token's state store ("book/").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "item_cipher.h"
#include "key_press.h"
#include "protocol/book_protocol.h"
#include "state_store.h"
#include "virtual_token.h"

namespace nqx::vtoken::book {

namespace proto = nqlcomm::proto;

struct BookOptions {
    // A model beginning with 'Q' is the second hardware generation.
    std::u16string model = u"Q9-7740";
    std::u16string firmware = u"1.02.003";
    std::string serial;  // 16 characters; empty: made from the token's random source once
    uint32_t bookCapacity = 1000;
    uint32_t noteCapacity = 100;
    uint32_t categoryCapacity = 20;
    uint32_t pinMinLength = 4;
    uint32_t pinMaxLength = 16;
    uint32_t pinTries = 6;
    std::chrono::milliseconds keyTimeout{60000};
};

// State the token starts with on first use (tests pick it); kept afterwards in the store.
struct InitialFlags {
    bool activated = true;
    bool userKey = false;
    bool clockSet = true;
};

class PasswordBook {
public:
    using Random = std::function<void(uint8_t*, size_t)>;

    PasswordBook(StateStore& state, KeyPressWait& keyPress, Random random, BookOptions options = {},
                 InitialFlags initial = {});

    // Answers one command of the book's families.
    FamilyAnswer Handle(const FamilyRequest& request);

    // Controls and inspection for tests and people.
    bool SecondGeneration() const;
    void SetModel(std::u16string model);
    void SetFlags(const InitialFlags& flags);
    // The token was unplugged: the entered power-on password and any wait are forgotten.
    void PowerCycle();
    // The password the user typed on the PC for an item (the emulator's screen would show it).
    std::optional<std::string> ItemPasswordOf(std::u16string_view title) const;

private:
    struct Item {
        proto::Entry entry;
        std::string password;  // never leaves the token through the link
    };
    struct Category {
        int32_t id = 0;
        std::u16string name;
    };
    struct Pending {
        std::function<uint32_t()> apply;  // runs once the user confirmed on the token
        bool awaitsInput = false;         // a password typed on the PC comes first
        std::function<uint32_t(std::vector<uint8_t>&)> takeInput;
    };

    // Commands.
    FamilyAnswer ReadInfo(const FamilyRequest& r);
    FamilyAnswer SetParams(const FamilyRequest& r);
    FamilyAnswer StartPin(const FamilyRequest& r);
    FamilyAnswer Input(const FamilyRequest& r);
    FamilyAnswer Response();
    FamilyAnswer ExitExclusive();
    FamilyAnswer Login(const FamilyRequest& r);
    FamilyAnswer CreateItem(const FamilyRequest& r);
    FamilyAnswer UpdateItem(const FamilyRequest& r);
    FamilyAnswer DeleteItem(const FamilyRequest& r);
    FamilyAnswer ShowItem(const FamilyRequest& r, bool note);
    FamilyAnswer RenameCategory(const FamilyRequest& r);
    FamilyAnswer Retitle(const FamilyRequest& r);
    FamilyAnswer ReadItems(const FamilyRequest& r);
    FamilyAnswer ReadNotes(const FamilyRequest& r);
    FamilyAnswer Crypt(const FamilyRequest& r, bool encrypt);
    FamilyAnswer CreateNote(const FamilyRequest& r);
    FamilyAnswer UpdateNote(const FamilyRequest& r);
    FamilyAnswer DeleteNote(const FamilyRequest& r);

    // Helpers (mutex held).
    uint32_t Refuse(proto::Refusal r) const;
    // kOk when the book may be used now: not locked, and the power-on password entered if set.
    uint32_t AccessStatus() const;
    FamilyAnswer BeginConfirmation(std::function<uint32_t()> apply);
    uint32_t CheckPin(const std::string& pin);
    Item* FindItem(std::u16string_view title);
    proto::Entry* FindNote(std::u16string_view title);
    const Category* FindCategory(int32_t id) const;
    const Category* FindCategoryByName(std::u16string_view name) const;
    // Resolves the category of an item request, creating it when new; a refusal status or kOk.
    uint32_t ResolveCategory(proto::Entry* entry, bool create);
    void DropUnusedCategories();
    const ItemKey& ItemKeyLocked();
    FamilyAnswer Page(const std::vector<proto::Entry>& all, uint32_t start) const;
    proto::StatusWords Words() const;
    std::string PinDigest(const std::string& pin) const;

    void Load();
    void Save();

    mutable std::mutex mutex_;
    StateStore& state_;
    KeyPressWait& keyPress_;
    Random random_;
    BookOptions options_;

    // Persistent.
    std::string serial_;
    std::u16string model_;
    std::u16string name_ = u"Norqal";
    uint32_t screenOffSeconds_ = 30;
    uint32_t powerOffSeconds_ = 300;
    uint32_t clockBase_ = 0;  // the token's clock, as last set
    InitialFlags flags_;
    std::string pinDigest_;  // empty: no power-on password
    std::string pinSalt_;
    uint32_t pinTriesLeft_ = 0;
    std::vector<Item> items_;
    std::vector<Category> categories_;
    std::vector<proto::Entry> notes_;
    std::optional<ItemKey> itemKey_;

    // Until the token is unplugged.
    bool pinEntered_ = false;
    std::optional<Pending> pending_;
    std::optional<std::u16string> shown_;
};

// The book of a token, kept alive by its registered handlers.
std::shared_ptr<PasswordBook> InstallPasswordBook(VirtualToken& token, BookOptions options,
                                                  InitialFlags initial = {});

}  // namespace nqx::vtoken::book
