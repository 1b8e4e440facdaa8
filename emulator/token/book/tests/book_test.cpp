/*
 * Tests for PasswordBook that drive it only through FamilyRequest frames passed to Handle and
 * check the packed status, the decoded reply or the test accessors the book offers. The BookTest
 * fixture owns the StateStore, the KeyPressWait and a counter-based random source that each book
 * uses, so rebuilding a book over the same store acts as a restart. Changes that need confirmation
 * follow a fixed order: the first call answers kWaitingForKey, each kDeviceResponse poll reports
 * the wait until the key is pressed, cancelled or timed out, and then the poll gives the final
 * status. BothGenerations runs the item and note cases once per token generation, and BackupTest
 * adds helpers that stream a backup blob in and type a backup key on the PC.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>

#include <cstring>

#include <thread>

#include "base/byte_reader.h"
#include "password_book.h"

namespace nqx::vtoken::book {
namespace {

namespace proto = nqx::proto;

// Widens each ASCII byte to one UTF-16 unit, so only 7-bit input gives the intended text.
std::u16string Text(const char* ascii) {
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

// Shared fixture: the store, key and random counter outlive each book, so a later Make sees what
// an earlier book saved.
class BookTest : public ::testing::Test {
protected:
    // Destroys the old book before building the next so that only one book uses state_ and key_ at
    // a time; the serial is overwritten on every call, so tests can compare it after a rebuild.
    void Make(BookOptions options = {}, InitialFlags flags = {}) {
        book_.reset();
        options.serial = "1234567890123456";
        book_ = std::make_unique<PasswordBook>(
            state_, key_,
            [this](uint8_t* out, size_t n) {
                // The random source is deterministic: with seed 7 the first byte is 1*131+7 = 138
                // and the second is 2*131+7 = 269, which wraps to 13. counter_ is never reset, so
                // a rebuilt book draws new bytes, and changing seed_ gives a different sequence.
                for (size_t i = 0; i < n; ++i) out[i] = uint8_t(++counter_ * 131 + seed_);
            },
            options, flags);
    }
    // Builds a request from the command's message type, class and instruction plus the given
    // parameters and body, and hands it to the current book.
    FamilyAnswer Send(const proto::CommandInfo& c, std::vector<uint8_t> data = {}, uint8_t p1 = 0,
                      uint8_t p2 = 0) {
        FamilyRequest r;
        r.mtype = c.mtype;
        r.cla = c.cla;
        r.ins = c.ins;
        r.p1 = p1;
        r.p2 = p2;
        r.data = data;
        return book_->Handle(r);
    }
    // Packs the link status into the upper 16 bits and the status word into the lower 16, which is
    // the form every proto status constant is compared in.
    static uint32_t StatusOf(const FamilyAnswer& a) { return uint32_t(a.linkStatus) << 16 | a.sw; }
    uint32_t Call(const proto::CommandInfo& c, std::vector<uint8_t> data = {}, uint8_t p1 = 0) {
        return StatusOf(Send(c, std::move(data), p1));
    }
    // Polls the open key wait; the answer is the wait's state or, once it has ended, the change's
    // result.
    uint32_t Response() { return Call(proto::kDeviceResponse); }
    // A change that waits for the key, confirmed on the token.
    uint32_t Confirmed(const proto::CommandInfo& c, std::vector<uint8_t> data, uint8_t p1 = 0) {
        // A command that does not wait is returned as is, so the same helper also passes through
        // refusals and changes the second generation takes at once.
        const uint32_t first = Call(c, std::move(data), p1);
        if (first != proto::kWaitingForKey) return first;
        // Checks that the first poll still reports the wait, so the key press below is what ends
        // it.
        EXPECT_EQ(Response(), proto::kWaitingForKey);
        key_.PressKey();
        return Response();
    }
    // Encodes a create or update body; the account is always "alice", and catId 0 lets the token
    // choose the category identifier.
    static std::vector<uint8_t> Item(const char* title, int32_t catId, const char* category,
                                     const char* text = "") {
        proto::ItemRequest req;
        req.entry.title = Text(title);
        req.entry.catalogId = catId;
        req.entry.catalog = Text(category);
        req.entry.text = Text(text);
        req.entry.account = u"alice";
        return proto::EncodeItemRequest(req);
    }
    static std::vector<uint8_t> Note(const char* title, const char* text) {
        return proto::EncodeNoteRequest({Text(title), Text(text), 0, 0});
    }
    // Reads every page by passing the count gathered so far, split by PageP1 and PageP2, as the
    // start. It stops on a failed status, a page that will not decode, reaching the reported total
    // or an empty page, so a book that never fills the total cannot loop forever.
    std::vector<proto::Entry> ReadAll(const proto::CommandInfo& c) {
        std::vector<proto::Entry> all;
        for (;;) {
            const FamilyAnswer a =
                Send(c, {}, proto::PageP1(uint32_t(all.size())), proto::PageP2(uint32_t(all.size())));
            EXPECT_EQ(StatusOf(a), proto::kOk);
            proto::EntryPage page;
            if (StatusOf(a) != proto::kOk || !proto::DecodePage(a.data, &page)) break;
            all.insert(all.end(), page.entries.begin(), page.entries.end());
            if (all.size() >= page.total || page.entries.empty()) break;
        }
        return all;
    }
    // Status words come from kReadInfo with kReadStatus in p1; a decode failure fails the test and
    // returns default words.
    proto::StatusWords Words() {
        proto::StatusWords s;
        EXPECT_TRUE(proto::DecodeStatus(Send(proto::kReadInfo, {}, proto::kReadStatus).data, &s));
        return s;
    }

    StateStore state_;
    KeyPressWait key_;
    int counter_ = 0;
    uint8_t seed_ = 7;
    std::unique_ptr<PasswordBook> book_;
};

// The parameter true selects the second-generation model, which Refusal also passes on, because
// the two generations report the same refusal with different statuses.
class BothGenerations : public BookTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        BookOptions o;
        o.model = GetParam() ? u"Q9-7740" : u"NQ-7702";
        // Small capacities (three items, two notes, two categories) let the refusal tests reach
        // each limit in a few steps.
        o.bookCapacity = 3;
        o.noteCapacity = 2;
        o.categoryCapacity = 2;
        Make(o);
    }
    uint32_t Refusal(proto::Refusal r) { return proto::RefusalStatus(r, GetParam()); }
};

TEST_P(BothGenerations, ItemsLiveThroughAddUpdateRetitleRenameDelete) {
    // The first item names identifier 10000 for a new category "work"; the second passes 0 and is
    // given the next free identifier.
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("mail", 10000, "work", "inbox")), proto::kOk);
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("bank", 0, "home")), proto::kOk);
    auto items = ReadAll(proto::kItemReadBatch);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, u"mail");
    EXPECT_EQ(items[0].catalogId, 10000);
    EXPECT_EQ(items[0].text, u"inbox");
    EXPECT_EQ(items[0].account, u"alice");
    EXPECT_NE(items[0].modified, 0);
    EXPECT_EQ(items[1].catalogId, 10001);  // identifier 0: the token numbers the new category

    // The update moves "mail" to the second item's category and replaces its text; both items then
    // share identifier 10001, so the rename below changes both.
    ASSERT_EQ(Confirmed(proto::kItemUpdate, Item("mail", 10001, "home", "moved")), proto::kOk);
    // Retitling is called without Confirmed, so the test expects it to answer kOk at once in both
    // generations.
    ASSERT_EQ(Call(proto::kItemRetitle, proto::EncodeRetitle({u"mail", u"email"})), proto::kOk);
    ASSERT_EQ(Confirmed(proto::kItemRenameCategory, proto::EncodeRenameCategory({10001, u"home", u"family"})),
              proto::kOk);
    items = ReadAll(proto::kItemReadBatch);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, u"email");
    EXPECT_EQ(items[0].catalog, u"family");
    EXPECT_EQ(items[0].text, u"moved");
    EXPECT_EQ(items[1].catalog, u"family");

    // A query opens the entry on the token, and the input that follows is accepted while it is
    // open.
    ASSERT_EQ(Call(proto::kItemQuery, proto::EncodeTitle(u"email")), proto::kOk);
    EXPECT_EQ(Call(proto::kDeviceInput, {0x19}), proto::kOk);  // paging the token's screen
    ASSERT_EQ(Confirmed(proto::kItemDelete, proto::EncodeTitle(u"email")), proto::kOk);
    EXPECT_EQ(ReadAll(proto::kItemReadBatch).size(), 1u);
}

TEST_P(BothGenerations, RefusalsOfItemsAndCategories) {
    // Item "one" makes category 10000 "cat1"; the steps that follow walk each item and category
    // limit in turn.
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("one", 10000, "cat1")), proto::kOk);
    EXPECT_EQ(Call(proto::kItemCreate, Item("one", 10000, "cat1")), Refusal(proto::Refusal::kItemExists));
    // A new identifier with a name that is already used is refused as an existing category, not
    // made into a second "cat1".
    EXPECT_EQ(Call(proto::kItemCreate, Item("two", 10005, "cat1")), Refusal(proto::Refusal::kCategoryExists));
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("two", 10001, "cat2")), proto::kOk);
    // Two categories already exist, so a third new one is refused before the item count matters.
    EXPECT_EQ(Call(proto::kItemCreate, Item("three", 10002, "cat3")),
              Refusal(proto::Refusal::kCategoriesFull));
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("three", 10001, "cat2")), proto::kOk);
    // Three items fill bookCapacity 3, so "four" is refused even though its category exists.
    EXPECT_EQ(Call(proto::kItemCreate, Item("four", 10001, "cat2")), Refusal(proto::Refusal::kItemsFull));
    EXPECT_EQ(Call(proto::kItemUpdate, Item("none", 10001, "cat2")), Refusal(proto::Refusal::kItemNotFound));
    EXPECT_EQ(Call(proto::kItemDelete, proto::EncodeTitle(u"none")), Refusal(proto::Refusal::kItemNotFound));
    EXPECT_EQ(Call(proto::kItemQuery, proto::EncodeTitle(u"none")), Refusal(proto::Refusal::kItemNotFound));
    // Retitling onto a title another item holds is refused the same way a duplicate creation is.
    EXPECT_EQ(Call(proto::kItemRetitle, proto::EncodeRetitle({u"one", u"two"})),
              Refusal(proto::Refusal::kItemExists));
    EXPECT_EQ(Call(proto::kItemRenameCategory, proto::EncodeRenameCategory({10009, u"gone", u"x"})),
              Refusal(proto::Refusal::kCategoryNotFound));
    EXPECT_EQ(Call(proto::kItemRenameCategory, proto::EncodeRenameCategory({10000, u"cat1", u"cat2"})),
              Refusal(proto::Refusal::kCategoryExists));
    // A category whose last item goes makes room for another.
    ASSERT_EQ(Confirmed(proto::kItemDelete, proto::EncodeTitle(u"one")), proto::kOk);
    EXPECT_EQ(Confirmed(proto::kItemCreate, Item("four", 10002, "cat3")), proto::kOk);
}

TEST_P(BothGenerations, NotesAndTheirRefusals) {
    // With no notes stored, reading answers kNoNotes instead of an empty page.
    EXPECT_EQ(Call(proto::kNoteRead), proto::kNoNotes);
    ASSERT_EQ(Confirmed(proto::kNoteCreate, Note("wifi", "pass phrase")), proto::kOk);
    EXPECT_EQ(Call(proto::kNoteCreate, Note("wifi", "again")), Refusal(proto::Refusal::kNoteExists));
    // This note is created with 1 in its last request field; it is read back below with protect 2
    // and no text.
    ASSERT_EQ(Confirmed(proto::kNoteCreate, proto::EncodeNoteRequest({u"safe", u"1234", 0, 1})), proto::kOk);
    // Two notes fill noteCapacity 2.
    EXPECT_EQ(Call(proto::kNoteCreate, Note("third", "x")), Refusal(proto::Refusal::kNotesFull));
    ASSERT_EQ(Confirmed(proto::kNoteUpdate, Note("wifi", "new phrase")), proto::kOk);
    EXPECT_EQ(Call(proto::kNoteUpdate, Note("none", "x")), Refusal(proto::Refusal::kNoteNotFound));
    EXPECT_EQ(Call(proto::kNoteQuery, proto::EncodeTitle(u"none")), Refusal(proto::Refusal::kNoteNotFound));
    auto notes = ReadAll(proto::kNoteRead);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, u"new phrase");
    EXPECT_EQ(notes[1].protect, 2);
    EXPECT_EQ(notes[1].text, u"");  // viewable on the token only
    ASSERT_EQ(Confirmed(proto::kNoteDelete, proto::EncodeTitle(u"wifi")), proto::kOk);
    EXPECT_EQ(Call(proto::kNoteDelete, proto::EncodeTitle(u"wifi")), Refusal(proto::Refusal::kNoteNotFound));
}

INSTANTIATE_TEST_SUITE_P(Generations, BothGenerations, ::testing::Bool());

// The first generation confirms every change on its key; the second takes a change of an item, a
// note or a category at once and asks its key only for what it shows on its screen (a deletion, a
// password typed on the PC), and refuses a change while such a wait is open.
TEST_P(BothGenerations, ChangesWaitForTheKeyOnlyWhereTheTokenAsksTheUser) {
    // The first-generation book answers a plain change with kWaitingForKey and the second with
    // kOk; settle presses the key only when a wait was opened.
    const bool second = GetParam();
    const uint32_t change = second ? proto::kOk : proto::kWaitingForKey;
    auto settle = [&](uint32_t first) {
        if (first != proto::kWaitingForKey) return first;
        key_.PressKey();
        return Response();
    };
    struct Step {
        const proto::CommandInfo* command;
        std::vector<uint8_t> data;
    } const changes[] = {
        {&proto::kItemCreate, Item("mail", 10000, "work")},
        {&proto::kItemUpdate, Item("mail", 10000, "work", "inbox")},
        {&proto::kItemRenameCategory, proto::EncodeRenameCategory({10000, u"work", u"office"})},
        {&proto::kNoteCreate, Note("wifi", "phrase")},
        {&proto::kNoteUpdate, Note("wifi", "new phrase")},
    };
    // Each step runs in order against the same book, so the update, rename and note update find
    // what the earlier steps created.
    for (const Step& step : changes) {
        const uint32_t first = Call(*step.command, step.data);
        EXPECT_EQ(first, change) << step.command->name;
        EXPECT_EQ(settle(first), proto::kOk) << step.command->name;
    }
    EXPECT_EQ(ReadAll(proto::kItemReadBatch)[0].catalog, u"office");
    // A deletion waits for the key in both generations.
    ASSERT_EQ(Call(proto::kItemDelete, proto::EncodeTitle(u"mail")), proto::kWaitingForKey);
    // While the deletion waits, no other change gets in.
    EXPECT_EQ(Call(proto::kNoteUpdate, Note("wifi", "x")), proto::kBusy);
    key_.PressKey();
    EXPECT_EQ(Response(), proto::kOk);
    EXPECT_TRUE(ReadAll(proto::kItemReadBatch).empty());
}

TEST_F(BookTest, KeyWaitCancelledTimedOutAndAbandonedChangeNothing) {
    BookOptions o;
    // A 30 ms key timeout keeps the timeout case below short.
    o.model = u"NQ-7702";  // the generation that confirms an item's creation on its key
    o.keyTimeout = std::chrono::milliseconds(30);
    Make(o);
    ASSERT_EQ(Call(proto::kItemCreate, Item("a", 0, "c")), proto::kWaitingForKey);
    EXPECT_EQ(Call(proto::kItemCreate, Item("b", 0, "c")), proto::kBusy);  // one wait at a time
    // Cancelling ends the wait; the item "a" is not created, which the empty read at the end
    // confirms.
    key_.CancelOnToken();
    EXPECT_EQ(Response(), proto::kCancelledOnToken);
    EXPECT_EQ(Response(), proto::kCancelledOnToken);  // a second poller sees the same end

    ASSERT_EQ(Call(proto::kItemCreate, Item("a", 0, "c")), proto::kWaitingForKey);
    // Sleeping twice the 30 ms timeout makes sure the wait has expired before the poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(Response(), proto::kKeyTimedOut);

    ASSERT_EQ(Call(proto::kItemCreate, Item("a", 0, "c")), proto::kWaitingForKey);
    // Leaving exclusive mode drops the open wait, so the later key press finds nothing to confirm
    // and the poll reports no wait.
    EXPECT_EQ(Call(proto::kDeviceExitExclusive), proto::kOk);
    key_.PressKey();  // too late: the wait was abandoned
    EXPECT_EQ(Response(), proto::kNoWait);
    EXPECT_TRUE(ReadAll(proto::kItemReadBatch).empty());
}

TEST_F(BookTest, KeyPressFromAnotherThreadEndsTheWait) {
    BookOptions o;
    o.model = u"NQ-7702";
    Make(o);
    // The first generation confirms a note creation on its key, which gives the other thread a
    // wait to end.
    ASSERT_EQ(Call(proto::kNoteCreate, Note("n", "t")), proto::kWaitingForKey);
    std::thread presser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        key_.PressKey();
    });
    uint32_t status = proto::kWaitingForKey;
    // Polls every 2 ms until the wait ends; the key press arrives from the thread after about 20
    // ms.
    while (status == proto::kWaitingForKey) {
        status = Response();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    presser.join();
    EXPECT_EQ(status, proto::kOk);
}

TEST_F(BookTest, PowerOnPasswordSetVerifiedAndLocked) {
    BookOptions o;
    // With three tries, wrong entries below give WrongPinStatus(2), then 1, then kLocked.
    o.pinTries = 3;
    Make(o);
    EXPECT_EQ(Words().status2 & proto::kStatus2PinSet, 0u);
    // Setting a new power-on password opens a wait that first takes the password as device input
    // and then needs the key.
    ASSERT_EQ(Call(proto::kDevicePin, {}, proto::kPinNew), proto::kWaitingForKey);
    // The bytes 0xD6 and 0xD0 are above 0x7F, so the password is refused as not ASCII.
    EXPECT_EQ(Call(proto::kDeviceInput, {'1', '2', 0xD6, 0xD0}), proto::kPasswordNotAscii);
    EXPECT_EQ(Call(proto::kDeviceInput, {'1', '2'}), proto::kBadRequest);  // shorter than 4
    ASSERT_EQ(Call(proto::kDeviceInput, {'1', '2', '3', '4'}), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Response(), proto::kOk);
    EXPECT_NE(Words().status2 & proto::kStatus2PinSet, 0u);
    EXPECT_NE(Words().status2 & proto::kStatus2PinEntered, 0u);

    // After power-off the book needs the password again.
    book_->PowerCycle();
    EXPECT_EQ(Call(proto::kItemReadBatch), proto::kLoginRequired);
    EXPECT_EQ(Call(proto::kDeviceLogin, {'9', '9', '9', '9'}), proto::WrongPinStatus(2));
    EXPECT_EQ(Call(proto::kDeviceLogin, {'1', '2', '3', '4'}), proto::kOk);  // right one resets the tries
    EXPECT_EQ(Call(proto::kItemReadBatch), proto::kOk);

    book_->PowerCycle();
    // Asking for the current password on the PC follows the same input-then-key order, and a wrong
    // entry uses a try like a login does.
    ASSERT_EQ(Call(proto::kDevicePin, {}, proto::kPinCurrent), proto::kWaitingForKey);
    ASSERT_EQ(Call(proto::kDeviceInput, {'0', '0', '0', '0'}), proto::kWaitingForKey);
    key_.PressKey();
    EXPECT_EQ(Response(), proto::WrongPinStatus(2));
    EXPECT_EQ(Call(proto::kDeviceLogin, {'0', '0', '0', '0'}), proto::WrongPinStatus(1));
    // The third wrong entry exhausts the tries; from then on even the right password and reads
    // answer kLocked.
    EXPECT_EQ(Call(proto::kDeviceLogin, {'0', '0', '0', '0'}), proto::kLocked);
    EXPECT_NE(Words().status2 & proto::kStatus2Locked, 0u);
    EXPECT_EQ(Call(proto::kDeviceLogin, {'1', '2', '3', '4'}), proto::kLocked);
    EXPECT_EQ(Call(proto::kItemReadBatch), proto::kLocked);
}

TEST_F(BookTest, WithoutPowerOnPasswordTheBookIsOpenAndSaysSo) {
    // For both models, a book with no password reports the password as entered after a power cycle
    // and lets reads through.
    for (const char16_t* model : {u"NQ-7702", u"Q9-7740"}) {
        BookOptions o;
        o.model = model;
        Make(o);
        book_->PowerCycle();
        const proto::StatusWords w = Words();
        EXPECT_EQ(w.status2 & proto::kStatus2PinSet, 0u);
        EXPECT_NE(w.status2 & proto::kStatus2PinEntered, 0u);
        EXPECT_EQ(Call(proto::kItemReadBatch), proto::kOk);
    }
    // Once a password is set, a power cycle closes the book again and the status says that too.
    Make();
    ASSERT_EQ(Call(proto::kDevicePin, {}, proto::kPinNew), proto::kWaitingForKey);
    ASSERT_EQ(Call(proto::kDeviceInput, {'1', '2', '3', '4'}), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Response(), proto::kOk);
    book_->PowerCycle();
    EXPECT_EQ(Words().status2 & proto::kStatus2PinEntered, 0u);
    EXPECT_EQ(Call(proto::kItemReadBatch), proto::kLoginRequired);
}

TEST_F(BookTest, SecondGenerationTakesTheItemPasswordTypedOnThePc) {
    Make();
    ASSERT_TRUE(book_->SecondGeneration());
    // Creation goes through Confirmed, so it passes whether or not this generation waits.
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("mail", 0, "work")), proto::kOk);
    // kUpdateTakesPassword in p1 makes the update wait for a password typed on the PC before it
    // waits for the key.
    ASSERT_EQ(Call(proto::kItemUpdate, Item("mail", 0, "work"), proto::kUpdateTakesPassword),
              proto::kWaitingForKey);
    EXPECT_EQ(Response(), proto::kWaitingForKey);  // waiting for the typed password
    // 0xC3 and 0xDC are above 0x7F, so the entry is refused and the wait stays open for another
    // one.
    EXPECT_EQ(Call(proto::kDeviceInput, {'p', 0xC3, 0xDC}), proto::kPasswordNotAscii);
    ASSERT_EQ(Call(proto::kDeviceInput, {'s', '3', 'c', 'r', 'e', 't'}), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Response(), proto::kOk);
    EXPECT_EQ(book_->ItemPasswordOf(u"mail"), "s3cret");
    // The password is not part of what the enumeration returns.
    const FamilyAnswer page = Send(proto::kItemReadBatch);
    // std::end of the literal minus one leaves out its terminating NUL, so the search looks for
    // the six characters only.
    EXPECT_EQ(std::search(page.data.begin(), page.data.end(), std::begin("s3cret"), std::end("s3cret") - 1),
              page.data.end());
}

TEST_F(BookTest, StateSurvivesAndDamagedStateStartsFresh) {
    Make();
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("mail", 0, "work")), proto::kOk);
    ASSERT_EQ(Confirmed(proto::kNoteCreate, Note("n", "t")), proto::kOk);
    ASSERT_EQ(Call(proto::kDeviceSetParams, proto::EncodeParams({0, 0, 0, 0, 0, u"Desk"})), proto::kOk);
    // The sealed value is taken before the rebuild so that decrypting it afterwards shows the item
    // key was restored from the store.
    const FamilyAnswer sealed = Send(proto::kItemEncrypt, {'x'});
    // The rebuilt book draws different random bytes, so anything that matches below must have come
    // from the store.
    Make();  // the same store, a new book object: as after restarting the emulator
    EXPECT_EQ(ReadAll(proto::kItemReadBatch).size(), 1u);
    EXPECT_EQ(ReadAll(proto::kNoteRead).size(), 1u);
    proto::DeviceInformation info;
    ASSERT_TRUE(proto::DecodeInformation(Send(proto::kReadInfo, {}, proto::kReadInformation).data, &info));
    EXPECT_EQ(info.name, u"Desk");
    EXPECT_EQ(info.bookCount, 1u);
    EXPECT_EQ(info.serial, "1234567890123456");
    EXPECT_EQ(Send(proto::kItemDecrypt, sealed.data).data, std::vector<uint8_t>{'x'});

    // Cutting the saved state to half its length makes it unreadable; the next book starts empty
    // instead of failing.
    auto damaged = *state_.Get("book/state");
    damaged.resize(damaged.size() / 2);
    state_.Put("book/state", damaged);
    Make();
    EXPECT_TRUE(ReadAll(proto::kItemReadBatch).empty());
}

TEST_F(BookTest, ItemEncryptionIsDeterministicAndRejectsForeignOrTamperedData) {
    Make();
    const std::vector<uint8_t> plain = {'h', 'u', 'n', 't', 'e', 'r', '2'};
    const FamilyAnswer a = Send(proto::kItemEncrypt, plain);
    ASSERT_EQ(StatusOf(a), proto::kOk);
    // Encrypting the same input twice gives the same bytes, which the equality here relies on.
    EXPECT_EQ(Send(proto::kItemEncrypt, plain).data, a.data);
    EXPECT_EQ(Send(proto::kItemDecrypt, a.data).data, plain);
    // Flipping the low bit of any single byte, header or body, must make decryption fail.
    for (size_t i = 0; i < a.data.size(); ++i) {
        auto tampered = a.data;
        tampered[i] ^= 0x01;
        EXPECT_EQ(StatusOf(Send(proto::kItemDecrypt, tampered)), proto::kItemDataInvalid) << i;
    }
    EXPECT_EQ(StatusOf(Send(proto::kItemDecrypt, {})), proto::kItemDataInvalid);
    // One byte over kMaxItemValue is refused as a bad request instead of being encrypted.
    EXPECT_EQ(StatusOf(Send(proto::kItemEncrypt, std::vector<uint8_t>(proto::kMaxItemValue + 1, 'a'))),
              proto::kBadRequest);

    // Another token has another key.
    StateStore otherState;
    KeyPressWait otherKey;
    // A book over its own empty store, with every random byte 0x42, makes a different key, so data
    // sealed by the fixture's book does not decrypt there.
    PasswordBook other(otherState, otherKey,
                       [](uint8_t* out, size_t n) { std::fill(out, out + n, uint8_t(0x42)); });
    FamilyRequest r;
    r.mtype = proto::kItemDecrypt.mtype;
    r.cla = proto::kItemDecrypt.cla;
    r.ins = proto::kItemDecrypt.ins;
    r.data = a.data;
    EXPECT_EQ(StatusOf(other.Handle(r)), proto::kItemDataInvalid);
}

TEST_F(BookTest, EnumerationComesInPagesThatFitAFrame) {
    BookOptions o;
    // Capacity 600 leaves room for the 500 items, so every creation succeeds and the list needs
    // many pages.
    o.bookCapacity = 600;
    Make(o);
    // Auto-confirming answers every key wait, so each creation returns kOk directly.
    key_.SetAutoAnswer(KeyAutoAnswer::kConfirm);
    for (int i = 0; i < 500; ++i) {
        const std::string title = "item" + std::to_string(i);
        ASSERT_EQ(Call(proto::kItemCreate, Item(title.c_str(), 0, "c", "some description text")), proto::kOk);
    }
    const FamilyAnswer first = Send(proto::kItemReadBatch);
    // The first page's body may be at most 64 bytes beyond kPageBudget, so one page fits a frame.
    EXPECT_LE(first.data.size(), proto::kPageBudget + 64);
    const auto all = ReadAll(proto::kItemReadBatch);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all[499].title, u"item499");
    EXPECT_EQ(Call(proto::kItemReadBatch, {}, 0xFF), proto::kBadRequest);  // start past the end
}

// Runs a backup and reads the blob piece by piece.
std::vector<uint8_t> TakeBackup(PasswordBook& book, KeyPressWait& key) {
    // Builds a request without p2, which stays at the FamilyRequest default.
    auto send = [&](const proto::CommandInfo& c, uint8_t p1, std::vector<uint8_t> data) {
        FamilyRequest r;
        r.mtype = c.mtype;
        r.cla = c.cla;
        r.ins = c.ins;
        r.p1 = p1;
        r.data = data;
        return book.Handle(r);
    };
    auto status = [](const FamilyAnswer& a) { return uint32_t(a.linkStatus) << 16 | a.sw; };
    // Starting a backup waits for the key; the poll after the press must report kOk before any
    // read.
    EXPECT_EQ(status(send(proto::kBackup, proto::kBackupStart, {})), proto::kWaitingForKey);
    key.PressKey();
    EXPECT_EQ(status(send(proto::kDeviceResponse, 0, {})), proto::kOk);
    std::vector<uint8_t> blob;
    for (;;) {
        const uint32_t offset = uint32_t(blob.size());
        // The offset goes out as four little-endian bytes with the top one zero, so offsets stay
        // below 2^24.
        const FamilyAnswer a = send(proto::kBackup, proto::kBackupRead,
                                    {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), 0});
        EXPECT_EQ(status(a), proto::kOk);
        ByteReader r(a.data);
        uint32_t total = 0;
        // Each answer starts with the blob's total size as a little-endian 32-bit value; the bytes
        // after it are appended. A failed status or missing size returns an empty blob, which
        // callers treat as failure.
        if (status(a) != proto::kOk || !r.ReadU32Le(&total)) return {};
        blob.insert(blob.end(), r.data(), r.data() + r.remaining());
        if (blob.size() >= total) return blob;
    }
}

// Adds helpers that feed a blob to kRestore and type a backup key in the token's screen order.
class BackupTest : public BookTest {
protected:
    // Sends a blob for restoring and finishes: the finishing status.
    uint32_t Restore(const std::vector<uint8_t>& blob) {
        // The begin command carries the blob size as three little-endian bytes plus a zero byte.
        const uint32_t size = uint32_t(blob.size());
        EXPECT_EQ(Call(proto::kRestore, {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), 0},
                       proto::kRestoreBegin),
                  proto::kOk);
        // Each piece is prefixed by its offset in the same four-byte form; pieces are kBlobPiece
        // bytes long except the last, and an empty blob sends none.
        for (size_t off = 0; off < blob.size(); off += proto::kBlobPiece) {
            std::vector<uint8_t> piece = {uint8_t(off), uint8_t(off >> 8), uint8_t(off >> 16), 0};
            piece.insert(piece.end(), blob.begin() + off,
                         blob.begin() + std::min(blob.size(), off + proto::kBlobPiece));
            EXPECT_EQ(Call(proto::kRestore, piece, proto::kRestorePiece), proto::kOk);
        }
        return Call(proto::kRestore, {}, proto::kRestoreFinish);
    }
    // Typed on the PC's keys as the token's screen maps them; with asLabelled, as if the PC's
    // labels were the digits (what a person who never looked at the screen would do).
    void TypeBackupKey(const std::array<uint8_t, 16>& key, bool asLabelled = false) {
        // After the enter command and the 0x11 input, KeySymbolsOnScreen holds the symbol order
        // shown for this entry.
        ASSERT_EQ(Call(proto::kDeviceBackupKey, {}, proto::kBackupKeyEnter), proto::kWaitingForKey);
        ASSERT_EQ(Call(proto::kDeviceInput, {0x11}), proto::kOk);
        const auto screen = book_->KeySymbolsOnScreen();
        ASSERT_TRUE(screen.has_value());
        std::array<uint8_t, 16> symbols = *screen;
        if (asLabelled)
            for (uint8_t d = 0; d < 16; ++d) symbols[d] = d;
        // Sixteen key bytes go out in eight groups: two fixed bytes, the group number 1 to 8, then
        // four bytes, two per key byte. Each byte is 0xA0 plus the screen symbol for one nibble,
        // high nibble first. For key byte 0x3C with symbols[3] = 9 and symbols[0xC] = 2, the two
        // bytes are 0xA9 and 0xA2.
        for (uint8_t g = 0; g < 8; ++g) {
            std::vector<uint8_t> group = {0x1B, 0x4C, uint8_t(g + 1)};
            for (int i = 0; i < 2; ++i) {
                group.push_back(uint8_t(0xA0 + symbols[key[g * 2 + i] >> 4]));
                group.push_back(uint8_t(0xA0 + symbols[key[g * 2 + i] & 0xF]));
            }
            // Groups one to seven are simply accepted; the eighth completes the key and opens the
            // key wait.
            ASSERT_EQ(Call(proto::kDeviceInput, group), g == 7 ? proto::kWaitingForKey : proto::kOk);
        }
        key_.PressKey();
        ASSERT_EQ(Response(), proto::kOk);
    }
};

TEST_F(BackupTest, BackupThenRestoreIntoTheSameAndIntoAFreshToken) {
    Make();
    ASSERT_EQ(Confirmed(proto::kItemCreate, Item("mail", 0, "work", "inbox")), proto::kOk);
    // The item gets the password "pw1" from the PC so that the restores below can show it
    // survives.
    ASSERT_EQ(Call(proto::kItemUpdate, Item("mail", 0, "work", "inbox"), proto::kUpdateTakesPassword),
              proto::kWaitingForKey);
    ASSERT_EQ(Call(proto::kDeviceInput, {'p', 'w', '1'}), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Response(), proto::kOk);
    ASSERT_EQ(Confirmed(proto::kNoteCreate, Note("wifi", "phrase")), proto::kOk);
    const std::vector<uint8_t> blob = TakeBackup(*book_, key_);
    ASSERT_FALSE(blob.empty());
    // Kept so that a fresh token can be given the source token's backup key later.
    const auto sourceKey = book_->BackupKeyOnScreen();

    // The same token takes its own backup back without asking for the key.
    ASSERT_EQ(Confirmed(proto::kItemDelete, proto::EncodeTitle(u"mail")), proto::kOk);
    // Restoring onto the token that made the backup asks no backup key but still waits for the key
    // press.
    ASSERT_EQ(Restore(blob), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Response(), proto::kOk);
    EXPECT_EQ(ReadAll(proto::kItemReadBatch).size(), 1u);
    EXPECT_EQ(book_->ItemPasswordOf(u"mail"), "pw1");

    // A fresh token needs the source token's backup key; a wrong one is refused.
    state_.Clear();
    seed_ = 99;
    Make();
    EXPECT_EQ(Restore(blob), proto::kBackupKeyNeeded);
    auto wrong = sourceKey;
    // XOR 0x10 flips the high nibble of byte 3, so only one typed symbol differs.
    wrong[3] ^= 0x10;
    TypeBackupKey(wrong);
    EXPECT_EQ(Restore(blob), proto::kBackupKeyWrong);
    // The PC's key labels are no digits: only the order on the token's screen types the key.
    TypeBackupKey(sourceKey, true);
    EXPECT_EQ(Restore(blob), proto::kBackupKeyWrong);
    TypeBackupKey(sourceKey);
    ASSERT_EQ(Restore(blob), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Response(), proto::kOk);
    const auto items = ReadAll(proto::kItemReadBatch);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"inbox");
    EXPECT_EQ(book_->ItemPasswordOf(u"mail"), "pw1");
    EXPECT_EQ(ReadAll(proto::kNoteRead).size(), 1u);
}

TEST_F(BackupTest, ScreenShowsTheKeyOnAskingAndANewSymbolOrderForEachTypedEntry) {
    Make();
    // With nothing on show, the screen accessor answers "nothing".
    EXPECT_EQ(book_->BackupKeyScreen(), "nothing");
    ASSERT_EQ(Call(proto::kDeviceBackupKey, {}, proto::kBackupKeyShow), proto::kOk);
    const auto key = book_->BackupKeyOnScreen();
    // The expected text puts a space before each even index, so bytes 0x12, 0x34, 0x56 read
    // "backup key 1234 56".
    std::string expected = "backup key";
    for (size_t i = 0; i < key.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", key[i]);
        expected += (i % 2 == 0 ? " " : "") + std::string(hex);
    }
    EXPECT_EQ(book_->BackupKeyScreen(), expected);

    // Each entry: a permutation of the sixteen symbols, the same on the screen's line, new each time.
    std::vector<std::array<uint8_t, 16>> orders;
    // Each entry starts from a clean screen because the previous one was given up through
    // kDeviceExitExclusive.
    for (int entry = 0; entry < 3; ++entry) {
        ASSERT_EQ(Call(proto::kDeviceBackupKey, {}, proto::kBackupKeyEnter), proto::kWaitingForKey);
        const auto symbols = book_->KeySymbolsOnScreen();
        ASSERT_TRUE(symbols.has_value());
        std::array<uint8_t, 16> sorted = *symbols;
        std::sort(sorted.begin(), sorted.end());
        // Sorting the order must give 0 to 15 exactly once each, which proves it is a permutation.
        for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(sorted[i], i);
        std::string line = "key map";
        // The line pairs each digit with its symbol in hex; for example "0=5 1=A" means digit 0 is
        // typed as symbol 5 and digit 1 as symbol 10.
        for (uint8_t d = 0; d < 16; ++d)
            line += std::string(" ") + "0123456789ABCDEF"[d] + "=" + "0123456789ABCDEF"[(*symbols)[d]];
        EXPECT_EQ(book_->BackupKeyScreen(), line);
        orders.push_back(*symbols);
        ASSERT_EQ(Call(proto::kDeviceExitExclusive, {}), proto::kOk);
        EXPECT_EQ(book_->BackupKeyScreen(), "nothing") << "the entry was given up";
    }
    // Only consecutive entries are compared, which is enough to show each entry draws a new order.
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_NE(orders[1], orders[2]);

    // Shown again, then gone with a power cut and with a factory-fresh token.
    ASSERT_EQ(Call(proto::kDeviceBackupKey, {}, proto::kBackupKeyShow), proto::kOk);
    book_->PowerCycle();
    EXPECT_EQ(book_->BackupKeyScreen(), "nothing");
}

// The token waits for a backup key typed on the PC as for its key: with no group typed for the key's
// time-out the entry ends timed out, for the poll and for a group that comes too late alike; each
// group typed in time gives the time anew.
TEST_F(BackupTest, KeyEntryWithoutAGroupInTimeEndsTimedOut) {
    using std::chrono::milliseconds;
    BookOptions o;
    // With a 400 ms timeout, the 250 ms sleeps below fall inside the limit while 500 ms goes past
    // it.
    o.keyTimeout = milliseconds(400);
    Make(o);
    std::vector<uint8_t> group = {0x1B, 0x4C, 1, 0xA0, 0xA1, 0xA2, 0xA3};
    ASSERT_EQ(Call(proto::kDeviceBackupKey, {}, proto::kBackupKeyEnter), proto::kWaitingForKey);
    ASSERT_EQ(Call(proto::kDeviceInput, {0x11}), proto::kOk);
    std::this_thread::sleep_for(milliseconds(250));
    // The group arrives 250 ms into the entry, inside the timeout, and restarts it.
    ASSERT_EQ(Call(proto::kDeviceInput, group), proto::kOk);
    std::this_thread::sleep_for(milliseconds(250));
    // 500 ms have passed since the entry began but only 250 since the last group, so the entry
    // still waits.
    EXPECT_EQ(Response(), proto::kWaitingForKey) << "a group typed in time gives the time anew";
    std::this_thread::sleep_for(milliseconds(500));
    // No group came in the next 500 ms, so the entry has ended and the screen is cleared.
    EXPECT_EQ(Response(), proto::kKeyTimedOut);
    EXPECT_EQ(book_->BackupKeyScreen(), "nothing");
    // A group that would be next in order is turned away because the entry has already ended.
    group[2] = 2;
    EXPECT_EQ(Call(proto::kDeviceInput, group), proto::kNoWait) << "the entry has ended";

    ASSERT_EQ(Call(proto::kDeviceBackupKey, {}, proto::kBackupKeyEnter), proto::kWaitingForKey);
    std::this_thread::sleep_for(milliseconds(500));
    // No input came within 500 ms, so even the first input is answered with the timeout.
    EXPECT_EQ(Call(proto::kDeviceInput, {0x11}), proto::kKeyTimedOut);
    EXPECT_EQ(Response(), proto::kKeyTimedOut) << "the poller learns the end too";
    // A new entry, typed in time, goes on to the key press as before.
    TypeBackupKey(book_->BackupKeyOnScreen());
}

TEST_F(BackupTest, DamagedForeignGenerationAndOversizedBackupsAreRefused) {
    // Kept aside with room for a single item, to be used after the backup is taken.
    BookOptions small;
    small.bookCapacity = 1;
    Make();
    key_.SetAutoAnswer(KeyAutoAnswer::kConfirm);
    for (const char* title : {"one", "two"}) {
        ASSERT_EQ(Call(proto::kItemCreate, Item(title, 0, "c")), proto::kOk);
    }
    key_.SetAutoAnswer(KeyAutoAnswer::kNone);
    const std::vector<uint8_t> blob = TakeBackup(*book_, key_);
    // Damage at the start, early header bytes, the middle and the last byte must each stop the
    // restore before it reaches the key wait.
    for (size_t i : {size_t(0), size_t(5), size_t(30), blob.size() / 2, blob.size() - 1}) {
        auto damaged = blob;
        damaged[i] ^= 0x01;
        EXPECT_NE(Restore(damaged), proto::kWaitingForKey) << i;
    }
    // A blob one byte short is reported as a bad backup.
    EXPECT_EQ(Restore(std::vector<uint8_t>(blob.begin(), blob.end() - 1)), proto::kBadBackup);
    // Switching this book to the first-generation model makes it refuse restores.
    book_->SetModel(u"NQ-7702");
    EXPECT_EQ(Restore(blob), proto::kRestoreNotSupported);
    small.model = u"Q9-7740";
    // A second-generation book with room for one item cannot take the blob's two items.
    Make(small);
    EXPECT_EQ(Restore(blob), proto::kRestoreItemsFull);
    // A declared size of zero is refused at begin.
    EXPECT_EQ(Call(proto::kRestore, {0, 0, 0, 0}, proto::kRestoreBegin), proto::kBadRequest);
    // A piece at offset 9 when nothing has started at offset 0 is refused as out of order.
    EXPECT_EQ(Call(proto::kRestore, {9, 0, 0, 0, 1}, proto::kRestorePiece),
              proto::kBadRequest);  // out of order
}

// A first-generation token asks for its power-on password on its own keys during the backup's
// wait: the confirmation counts only once the password was entered, and a wrong one uses a try.
TEST_F(BackupTest, FirstGenerationTakesThePowerOnPasswordDuringTheBackupsWait) {
    BookOptions first;
    first.model = u"NQ-7702";
    // The book is built with all three initial flags set, then given a power-on password on the
    // token.
    Make(first, {true, true, true});
    book_->SetPowerOnPassword("2468");

    EXPECT_EQ(Call(proto::kBackup, {}, proto::kBackupStart), proto::kWaitingForKey);
    key_.PressKey();
    // Pressing the key without entering the password first does not count; the backup then reports
    // login required, and reading it is refused.
    EXPECT_EQ(Response(), proto::kLoginRequired);
    EXPECT_EQ(Call(proto::kBackup, {0, 0, 0, 0}, proto::kBackupRead), proto::kLoginRequired);

    EXPECT_EQ(Call(proto::kBackup, {}, proto::kBackupStart), proto::kWaitingForKey);
    // A wrong password entered on the token uses a try, and the key press that follows still ends
    // in login required.
    EXPECT_NE(book_->EnterOnToken("1357"), proto::kOk);
    key_.PressKey();
    EXPECT_EQ(Response(), proto::kLoginRequired);

    EXPECT_EQ(Call(proto::kBackup, {}, proto::kBackupStart), proto::kWaitingForKey);
    EXPECT_EQ(book_->EnterOnToken("2468"), proto::kOk);
    key_.PressKey();
    EXPECT_EQ(Response(), proto::kOk);
    EXPECT_EQ(Call(proto::kBackup, {0, 0, 0, 0}, proto::kBackupRead), proto::kOk);

    // Locked, or with no password at all, it does not even start.
    book_->SetPowerOnPassword("");
    EXPECT_EQ(Call(proto::kBackup, {}, proto::kBackupStart), proto::kBackupNoPin);
    book_->Lock();
    EXPECT_EQ(Call(proto::kBackup, {}, proto::kBackupStart), proto::kBackupLocked);
}

TEST_F(BookTest, EveryCommandOfTheSetIsAnswered) {
    Make();
    // Each command goes out with no body and zero parameters; the test expects only that it is
    // recognised, whatever else it answers.
    for (const proto::CommandInfo* c : proto::kBookCommands) {
        EXPECT_NE(Call(*c), proto::kUnknownCommand) << c->name;
        // Leaving exclusive mode after each command drops any wait it opened, so the next command
        // is not answered kBusy.
        Call(proto::kDeviceExitExclusive);
    }
}

TEST_F(BookTest, UnknownCommandsAndMalformedRequests) {
    Make();
    // Three bytes are too few to decode as an item request.
    EXPECT_EQ(Call(proto::kItemCreate, {1, 2, 3}), proto::kBadRequest);
    EXPECT_EQ(Call(proto::kReadInfo, {}, 9), proto::kBadRequest);
    // Input with no open wait is answered kNoWait instead of being ignored.
    EXPECT_EQ(Call(proto::kDeviceInput, {'x'}), proto::kNoWait);
    FamilyRequest r;
    // A made-up message type, class and instruction must be reported as an unknown command.
    r.mtype = 6;
    r.cla = 3;
    r.ins = 0x7E;
    EXPECT_EQ(StatusOf(book_->Handle(r)), proto::kUnknownCommand);
}

}  // namespace
}  // namespace nqx::vtoken::book
