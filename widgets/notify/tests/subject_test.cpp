/*
 * Tests Subject and its two singletons: what Notify passes, duplicate and capacity rules, key
 * filtering, and threaded use. The threaded tests check delivery on the sending thread, that no
 * call arrives after Detach, and that Detach waits for a running call. A final test covers an
 * observer that detaches and notifies from inside its own update. Observers record calls in a
 * shared CallLog or in their own atomic counters, and the tests compare these with expected
 * values.
 */
#include "notify/subject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records who was called, in order, with what.
struct CallLog {
    std::mutex lock;
    // Holds the names given to observers, not their ids; ids only drive key filtering.
    std::vector<int> names;
    void Add(int name) {
        std::lock_guard guard(lock);
        names.push_back(name);
    }
};

class RecordingObserver : public Observer {
public:
    // name tags the log entries; id defaults to -1, the catch-all id.
    RecordingObserver(int name, CallLog& log, int id = -1) : Observer(id), name_(name), log_(log) {}
    ~RecordingObserver() = default;

    int UpdateMessage(Subject* subject, UINT code, WPARAM wParam, LPARAM lParam) override {
        last_subject = subject;
        last_code = code;
        last_wparam = wParam;
        last_lparam = lParam;
        log_.Add(name_);
        return 1;
    }

    Subject* last_subject = nullptr;
    UINT last_code = 0;
    WPARAM last_wparam = 0;
    LPARAM last_lparam = 0;

private:
    int name_;
    CallLog& log_;
};

std::vector<int> NotifyAndLog(Subject& subject, CallLog& log, int key = -1) {
    // Clears without the lock; the tests that use it notify only from the calling thread.
    log.names.clear();
    subject.Notify(1, 0, 0, key);
    return log.names;
}

TEST(Subject, NotifyPassesSubjectCodeAndParameters) {
    CallLog log;
    RecordingObserver observer(1, log);
    Subject subject;
    subject.Attach(&observer);
    // All bits set, so a wParam cut to 32 bits on a 64-bit build would compare unequal.
    const WPARAM pointer_sized = ~WPARAM{0};  // a pointer passed in wParam must not be cut short
    subject.Notify(42, pointer_sized, -9, -1);
    EXPECT_EQ(observer.last_subject, &subject);
    EXPECT_EQ(observer.last_code, 42u);
    EXPECT_EQ(observer.last_wparam, pointer_sized);
    EXPECT_EQ(observer.last_lparam, -9);
}

TEST(Subject, KeepsOneEntryPerObserverAndAtMostTwoObservers) {
    CallLog log;
    RecordingObserver a(1, log), b(2, log), c(3, log);
    Subject subject;
    subject.Attach(&a);
    subject.Attach(&a);
    // AppendUnique keeps a single entry for a, so the second Attach adds nothing.
    EXPECT_EQ(NotifyAndLog(subject, log), (std::vector<int>{1}));

    subject.Attach(&b);
    // kMaxObservers is 2, so with a and b attached c is not added.
    subject.Attach(&c);  // full: ignored
    EXPECT_EQ(NotifyAndLog(subject, log), (std::vector<int>{1, 2}));

    subject.Detach(&c);  // not attached: nothing changes
    EXPECT_EQ(NotifyAndLog(subject, log), (std::vector<int>{1, 2}));

    subject.Detach(&a);
    subject.Attach(&c);
    // Detaching a frees a slot, and c is appended after b, giving 2 then 3.
    EXPECT_EQ(NotifyAndLog(subject, log), (std::vector<int>{2, 3}));
}

TEST(Subject, KeyedNotificationsReachMatchingAndCatchAllObservers) {
    struct Case {
        int first_id, second_id, key;
        std::vector<int> reached;  // 1: the first observer, 2: the second
    };
    // For example, ids 7 and -1 with key 7 reach both; 7 and 3 reach only the first; 3 and -1
    // reach only the catch-all; 3 and 5 with key 7 reach neither; key -1 reaches both.
    const Case cases[] = {
        {7, -1, 7, {1, 2}}, {7, 3, 7, {1}}, {3, -1, 7, {2}}, {3, 5, 7, {}}, {3, 5, -1, {1, 2}},
    };
    for (const Case& c : cases) {
        CallLog log;
        RecordingObserver first(1, log, c.first_id), second(2, log, c.second_id);
        Subject subject;
        subject.Attach(&first);
        subject.Attach(&second);
        EXPECT_EQ(NotifyAndLog(subject, log, c.key), c.reached)
            << "ids " << c.first_id << ", " << c.second_id << ", key " << c.key;
    }
}

TEST(Subject, EachClassHasOneInstance) {
    EXPECT_NE(BLSubject::Instance(), nullptr);
    EXPECT_EQ(BLSubject::Instance(), BLSubject::Instance());
    EXPECT_EQ(UISubject::Instance(), UISubject::Instance());
    // Each class keeps its own instance, so the two pointers differ.
    EXPECT_NE(static_cast<Subject*>(BLSubject::Instance()), static_cast<Subject*>(UISubject::Instance()));
}

// Counts its calls and the threads they came on.
class CountingObserver : public Observer {
public:
    ~CountingObserver() = default;
    int UpdateMessage(Subject*, UINT, WPARAM, LPARAM) override {
        ++calls;
        // owner_thread is the thread that built the observer, here the test's main thread.
        if (::GetCurrentThreadId() != owner_thread) ++calls_on_other_threads;
        if (detached.load()) ++calls_after_detach;
        return 0;
    }
    const DWORD owner_thread = ::GetCurrentThreadId();
    std::atomic<int> calls{0};
    std::atomic<int> calls_on_other_threads{0};
    std::atomic<bool> detached{false};
    std::atomic<int> calls_after_detach{0};
};

TEST(Subject, NotificationsFromSeveralThreadsReachEveryObserverOnTheSendingThread) {
    CountingObserver a, b;
    // Uses the process-wide BLSubject, so both observers are detached before they go out of scope
    // and the singleton never lists a destroyed one.
    Subject& subject = *BLSubject::Instance();
    subject.Attach(&a);
    subject.Attach(&b);
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int i = 0; i < kThreads; ++i) {
        senders.emplace_back([&] {
            for (int n = 0; n < kEach; ++n) subject.Notify(5, 0, 0, -1);
        });
    }
    for (auto& sender : senders) sender.join();
    subject.Detach(&a);
    subject.Detach(&b);
    // 4 senders × 500 notifications = 2000 calls to each observer, none lost while threads
    // overlap.
    EXPECT_EQ(a.calls, kThreads * kEach);
    EXPECT_EQ(b.calls, kThreads * kEach);
    // Every call ran on a sender thread, none on the thread that built a.
    EXPECT_EQ(a.calls_on_other_threads, kThreads * kEach);
}

TEST(Subject, ObserversComingAndGoingWhileOthersNotifyAreNeverCalledAfterDetach) {
    Subject subject;
    CountingObserver steady;
    subject.Attach(&steady);
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&] {
            while (!stop) subject.Notify(1, 0, 0, -1);
        });
    }
    int rounds = 0, calls_to_churned = 0, calls_after_detach = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto busy_for = [&](int ms) {
        return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms);
    };
    // Runs at least 300 ms and, if no churned observer has been called yet, keeps going up to 5000
    // ms so that some call is seen.
    while (busy_for(300) || (calls_to_churned == 0 && busy_for(5000))) {
        CountingObserver churned;
        subject.Attach(&churned);
        std::this_thread::yield();
        // Once Detach returns no call may be running or start, so any call counted after detached
        // is set would make calls_after_detach nonzero.
        subject.Detach(&churned);
        churned.detached = true;
        std::this_thread::yield();
        // Read after Detach, when no sender still changes these counters.
        calls_to_churned += churned.calls;
        calls_after_detach += churned.calls_after_detach;
        ++rounds;
    }
    stop = true;
    for (auto& sender : senders) sender.join();
    EXPECT_GT(steady.calls, 0);
    EXPECT_GT(calls_to_churned, 0) << rounds << " rounds";
    EXPECT_EQ(calls_after_detach, 0);
}

// Blocks inside UpdateMessage until released.
class BlockingObserver : public Observer {
public:
    ~BlockingObserver() = default;
    int UpdateMessage(Subject*, UINT, WPARAM, LPARAM) override {
        entered = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
        return 0;
    }
    std::atomic<bool> entered{false}, released{false}, returned{false};
};

TEST(Subject, DetachWaitsForACallInProgressOnAnotherThread) {
    Subject subject;
    BlockingObserver observer;
    subject.Attach(&observer);
    std::thread sender([&] { subject.Notify(1, 0, 0, -1); });
    while (!observer.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        subject.Detach(&observer);
        detached = true;
    });
    // 150 ms gives Detach time to return if it did not wait; it must still be blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(detached) << "Detach returned while the observer was still being called";
    observer.released = true;
    detacher.join();
    sender.join();
    EXPECT_TRUE(observer.returned);
}

// Detaches itself (and notifies again) from inside its own update.
class SelfDetachingObserver : public Observer {
public:
    ~SelfDetachingObserver() = default;
    int UpdateMessage(Subject* subject, UINT code, WPARAM, LPARAM) override {
        ++calls;
        if (code == 1) {
            // Relies on Detach, called on the same thread from inside this very call, returning
            // instead of waiting for the call.
            subject->Detach(this);
            // The nested Notify walks a fresh snapshot without this observer, so it reaches only
            // staying.
            subject->Notify(2, 0, 0, -1);
        }
        return 0;
    }
    int calls = 0;
};

TEST(Subject, ObserverMayDetachItselfAndNotifyFromItsOwnUpdate) {
    Subject subject;
    SelfDetachingObserver leaving;
    CallLog log;
    RecordingObserver staying(2, log);
    subject.Attach(&leaving);
    subject.Attach(&staying);
    subject.Notify(1, 0, 0, -1);
    // The outer walk's snapshot held leaving once, and the nested walk no longer listed it.
    EXPECT_EQ(leaving.calls, 1);
    // The nested notification (code 2) and then the outer one reached the observer that stayed.
    ASSERT_EQ(log.names.size(), 2u);
    EXPECT_EQ(staying.last_code, 1u);
}

}  // namespace
