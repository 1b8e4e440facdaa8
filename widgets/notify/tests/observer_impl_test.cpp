/*
 * Tests ObserverImpl and ReceiverImpl through ContextMenuObserver and ContextMenuReceiver:
 * broadcast order and per-receiver copies, duplicate entries, iteration, leaving, destruction on
 * either side, and removal waiting for a call on another thread. RecordingReceiver appends one
 * Received per call to a shared log, which Order reduces to the sequence of receiver names.
 */
#include "notify/context_menu_observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using DuiLib::ContextMenuObserver;
using DuiLib::ContextMenuParam;
using DuiLib::ContextMenuReceiver;
using DuiLib::ObserverImplBase;

struct Received {
    char receiver;
    std::wstring name;
    // Only Respond fills this with the broadcaster passed in; Receive leaves it null, so equality
    // checks tell the two kinds of call apart.
    ObserverImplBase<int, ContextMenuParam>* responder = nullptr;
    bool operator==(const Received&) const = default;
};

class RecordingReceiver : public ContextMenuReceiver {
public:
    RecordingReceiver(char name, std::vector<Received>& log) : name_(name), log_(log) {}
    int Receive(ContextMenuParam param) override {
        log_.push_back({name_, param.name.GetData()});
        // Receivers later in the walk log before changing anything, so if this change reached them
        // the test that expects every logged name to be menu_hide would fail.
        param.name = (L"changed by " + std::wstring(1, name_)).c_str();  // its own copy only
        // Nonzero on purpose: the broadcasts still return 0 because receivers' results are
        // ignored.
        return 5;
    }
    int Respond(ContextMenuParam param, ObserverImplBase<int, ContextMenuParam>* observer) override {
        log_.push_back({name_, param.name.GetData(), observer});
        return 5;
    }

private:
    char name_;
    std::vector<Received>& log_;
};

std::vector<char> Order(const std::vector<Received>& log) {
    std::vector<char> order;
    for (const Received& r : log) order.push_back(r.receiver);
    return order;
}

// One parameter shared by the tests; its name field is what receivers log.
const ContextMenuParam kClick{DuiLib::kContextMenuItemChosen, nullptr, L"menu_hide"};

TEST(ObserverImpl, BroadcastsForwardAndBackwardWithACopyEachAndReturnsZero) {
    std::vector<Received> log;
    RecordingReceiver a('A', log), b('B', log), c('C', log);
    ContextMenuObserver observer;
    for (auto* r : {&a, &b, &c}) observer.AddReceiver(r);

    EXPECT_EQ(observer.Broadcast(kClick), 0);
    EXPECT_EQ(Order(log), (std::vector<char>{'A', 'B', 'C'}));
    for (const Received& r : log) EXPECT_EQ(r.name, L"menu_hide");

    log.clear();
    EXPECT_EQ(observer.RBroadcast(kClick), 0);
    EXPECT_EQ(Order(log), (std::vector<char>{'C', 'B', 'A'}));

    log.clear();
    EXPECT_EQ(observer.Notify(kClick), 0);
    EXPECT_EQ(log, (std::vector<Received>{{'A', L"menu_hide", &observer},
                                          {'B', L"menu_hide", &observer},
                                          {'C', L"menu_hide", &observer}}));
}

TEST(ObserverImpl, AReceiverAddedTwiceIsCalledTwiceAndEachRemovalTakesOneEntry) {
    std::vector<Received> log;
    RecordingReceiver a('A', log), b('B', log);
    ContextMenuObserver observer;
    observer.AddReceiver(&a);
    observer.AddReceiver(&b);
    observer.AddReceiver(&a);
    // AddReceiver ignores null, so three entries are listed: A, B, A.
    observer.AddReceiver(nullptr);
    observer.Broadcast(kClick);
    EXPECT_EQ(Order(log), (std::vector<char>{'A', 'B', 'A'}));

    log.clear();
    // RemoveReceiver takes only the first A entry, leaving B then A; removing null changes
    // nothing.
    observer.RemoveReceiver(&a);
    observer.RemoveReceiver(nullptr);
    observer.Broadcast(kClick);
    EXPECT_EQ(Order(log), (std::vector<char>{'B', 'A'}));

    log.clear();
    observer.RemoveReceiver(&a);
    observer.Broadcast(kClick);
    EXPECT_EQ(Order(log), (std::vector<char>{'B'}));
}

TEST(ObserverImpl, IteratorWalksTheReceiversThenGivesNull) {
    std::vector<Received> log;
    RecordingReceiver a('A', log), b('B', log);
    ContextMenuObserver observer;
    // An empty broadcaster gives null on the first next().
    EXPECT_EQ(ContextMenuObserver::Iterator(observer).next(), nullptr);

    observer.AddReceiver(&a);
    observer.AddReceiver(&b);
    ContextMenuObserver::Iterator it(observer);
    EXPECT_EQ(it.next(), &a);
    EXPECT_EQ(it.next(), &b);
    EXPECT_EQ(it.next(), nullptr);
    // Past the end, next keeps returning null because the index only advances on a hit.
    EXPECT_EQ(it.next(), nullptr);
}

TEST(ReceiverImpl, RemoveObserverLeavesEveryBroadcasterItJoined) {
    std::vector<Received> log;
    RecordingReceiver a('A', log), b('B', log);
    ContextMenuObserver first, second;
    first.AddReceiver(&a);
    second.AddReceiver(&a);
    second.AddReceiver(&b);
    // RemoveObserver calls RemoveReceiver on each broadcaster in a snapshot of those a joined, so
    // a leaves both first and second.
    a.RemoveObserver();
    first.Broadcast(kClick);
    second.Broadcast(kClick);
    EXPECT_EQ(Order(log), (std::vector<char>{'B'}));
}

TEST(ContextMenuObserver, TheLibrarysBroadcasterReachesReceiversOfThisModule) {
    std::vector<Received> log;
    RecordingReceiver a('A', log);
    // The broadcaster is defined in the library while the receiver lives in this test module.
    DuiLib::s_context_menu_observer.AddReceiver(&a);
    DuiLib::s_context_menu_observer.RBroadcast(kClick);
    a.RemoveObserver();
    DuiLib::s_context_menu_observer.RBroadcast(kClick);
    // Only the first RBroadcast logs, and since Respond is never called, responder stays null.
    EXPECT_EQ(log, (std::vector<Received>{{'A', L"menu_hide"}}));
}

// Pins the field type, since the receivers read it with GetData and assign a C string to it.
static_assert(std::is_same_v<decltype(ContextMenuParam::name), DuiLib::CDuiString>);

TEST(ReceiverImpl, AReceiverDestroyedWithoutLeavingIsNeverCalledAgain) {
    std::vector<Received> log;
    RecordingReceiver a('A', log);
    ContextMenuObserver first, second;
    {
        RecordingReceiver gone('G', log);
        first.AddReceiver(&gone);
        first.AddReceiver(&a);
        // The receiver's destructor calls ForgetReceiver, which repeats RemoveFirst until none
        // remain, so both entries go.
        first.AddReceiver(&gone);  // listed twice: both entries go
        second.AddReceiver(&gone);
    }
    first.Broadcast(kClick);
    first.RBroadcast(kClick);
    second.Notify(kClick);
    // A is logged once for Broadcast and once for RBroadcast, while second's Notify reaches
    // nobody.
    EXPECT_EQ(Order(log), (std::vector<char>{'A', 'A'}));
    EXPECT_EQ(ContextMenuObserver::Iterator(second).next(), nullptr);

    // The library's own broadcaster too.
    {
        RecordingReceiver gone('G', log);
        DuiLib::s_context_menu_observer.AddReceiver(&gone);
    }
    // The library's broadcaster is checked by finding its list empty.
    EXPECT_EQ(ContextMenuObserver::Iterator(DuiLib::s_context_menu_observer).next(), nullptr);
}

TEST(ObserverImpl, ABroadcasterDestroyedFirstIsNotReachedByItsReceiversLater) {
    std::vector<Received> log;
    RecordingReceiver a('A', log);
    ContextMenuObserver kept;
    kept.AddReceiver(&a);
    {
        ContextMenuObserver gone;
        // The destructor of gone calls ForgetObserver(this, true) on a, so a no longer lists it.
        gone.AddReceiver(&a);
    }
    // Leaving walks the broadcasters the receiver still knows; the destroyed one is not among them.
    a.RemoveObserver();
    kept.Broadcast(kClick);
    // RemoveObserver took a out of kept too, so this broadcast reaches nobody.
    EXPECT_TRUE(log.empty());
}

// Holds its Receive until released.
class BlockingReceiver : public ContextMenuReceiver {
public:
    int Receive(ContextMenuParam) override {
        entered = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    std::atomic<bool> entered{false}, released{false};
};

TEST(ObserverImpl, RemovingAReceiverWaitsForItsCallOnAnotherThread) {
    ContextMenuObserver observer;
    BlockingReceiver receiver;
    observer.AddReceiver(&receiver);
    // Broadcast blocks inside Receive on its own thread, and the main thread waits until the call
    // has entered.
    std::thread menu_thread([&] { observer.Broadcast(kClick); });
    while (!receiver.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        receiver.RemoveObserver();
        removed = true;
    });
    // 150 ms gives RemoveObserver time to return if it did not wait; it must still be blocked
    // until the receiver is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(removed);
    receiver.released = true;
    remover.join();
    menu_thread.join();
    EXPECT_TRUE(removed);
}

}  // namespace
