// Process-wide notifications between windows: a Subject calls UpdateMessage of each attached
// Observer, synchronously on the notifying thread. BLSubject carries the client's business-logic
// events, UISubject is free for user-interface events.
//
// Observers may attach, detach and notify from any thread. Once Detach has returned, the observer
// is not called again and no call to it is still running on another thread, so an observer detaches
// in its destructor and is then safe to destroy. Detach waits for such a call, so UpdateMessage
// must not wait for the thread that may be detaching it: hand work to your own thread with
// CDispatcher::BeginInvoke instead of waiting for it there.
#pragma once

#include <windows.h>

#include <cstddef>

#include "notify/listener_list.h"
#include "widgets_export.h"

class Subject;

class NQLWIDGETS_API Observer {
public:
    // Id -1 receives every notification; any other id only those sent with that key (or with -1).
    Observer();
    explicit Observer(int id);
    Observer(const Observer& other);
    Observer& operator=(const Observer& other);

    // Tell senders apart by comparing `subject` with the subject you attached to.
    virtual int UpdateMessage(Subject* subject, UINT code, WPARAM wParam, LPARAM lParam);

    int GetObserverId() const { return id_; }

protected:
    // Not deleted through this base; derived classes detach in their own destructors.
    ~Observer();

private:
    int id_ = -1;
};

class NQLWIDGETS_API Subject {
public:
    // The subject keeps at most this many observers; a further Attach is ignored.
    static constexpr std::size_t kMaxObservers = 2;

    Subject();
    virtual ~Subject();
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    // Calls UpdateMessage(this, code, wParam, lParam) in attach order on every observer whose id is
    // `key` or -1; key -1 reaches all. Returns when the last observer has returned. wParam is
    // pointer-sized: senders pass pointers to their data in it.
    virtual void Notify(UINT code, WPARAM wParam, LPARAM lParam, int key);
    // Removes the observer when attached; see the note at the top on calls in progress.
    virtual void Detach(Observer* observer);
    // Appends the observer unless it is attached already or the subject is full.
    virtual void Attach(Observer* observer);

private:
    nqx::widgets::ListenerList observers_;
};

// Business-logic events of the client (the side panel and the quick-login window).
class NQLWIDGETS_API BLSubject : public Subject {
public:
    // The single instance, made on the first call; it lives until the process ends.
    static BLSubject* Instance();

private:
    BLSubject();
};

// User-interface events; nothing uses it yet.
class NQLWIDGETS_API UISubject : public Subject {
public:
    static UISubject* Instance();

private:
    UISubject();
};
