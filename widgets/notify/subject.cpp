/*
 * Subject keeps its observers in a ListenerList. Notify walks a snapshot of that list and calls
 * each observer that is still listed and whose id matches the key. Attach and Detach add and
 * remove entries. The two singletons are made lazily on the first call to their Instance method
 * and are never deleted.
 */
#include "notify/subject.h"

Observer::Observer() = default;
Observer::Observer(int id) : id_(id) {}
Observer::Observer(const Observer& other) = default;
Observer& Observer::operator=(const Observer& other) = default;
Observer::~Observer() = default;

int Observer::UpdateMessage(Subject*, UINT, WPARAM, LPARAM) {
    return 0;
}

Subject::Subject() = default;
Subject::~Subject() = default;

void Subject::Notify(UINT code, WPARAM wParam, LPARAM lParam, int key) {
    for (void* entry : observers_.Snapshot()) {
        auto* observer = static_cast<Observer*>(entry);
        // An observer that detached since the snapshot was taken is skipped.
        nqx::widgets::CallIfListed(observers_, entry, [&] {
            const int id = observer->GetObserverId();
            // Example: key 7 reaches an observer with id 7 or -1 but not one with id 3, while key
            // -1 reaches every observer whatever its id.
            if (key == -1 || id == -1 || id == key) observer->UpdateMessage(this, code, wParam, lParam);
        });
    }
}

void Subject::Detach(Observer* observer) {
    if (observer) observers_.RemoveFirst(observer);
}

void Subject::Attach(Observer* observer) {
    if (observer) observers_.AppendUnique(observer, kMaxObservers);
}

// The singletons are never destroyed: threads may still notify while the process ends.
BLSubject::BLSubject() = default;

BLSubject* BLSubject::Instance() {
    static BLSubject* const instance = new BLSubject();
    return instance;
}

UISubject::UISubject() = default;

UISubject* UISubject::Instance() {
    static UISubject* const instance = new UISubject();
    return instance;
}
