/*
 * Implements CEventSource, which owns copies of delegates. Adding stores a copy, removing erases
 * the first delegate that SameAs matches, and a call runs the delegates in order until one answers
 * false.
 */
#include "duilib/ui_defs.h"

#include <algorithm>

namespace DuiLib {

CDelegateBase::~CDelegateBase() = default;

CEventSource::CEventSource() = default;
CEventSource::~CEventSource() = default;

CEventSource::operator bool() const {
    // True once at least one delegate is attached.
    return !delegates_.empty();
}

void CEventSource::operator+=(const CDelegateBase& d) {
    // Stores a copy, so a temporary delegate can be passed.
    delegates_.push_back(d.Copy());
}
void CEventSource::operator+=(bool (*fn)(void*)) {
    *this += CDelegateStatic(fn);
}
void CEventSource::operator-=(const CDelegateBase& d) {
    auto it = std::find_if(delegates_.begin(), delegates_.end(), [&](auto& p) { return p->SameAs(d); });
    // Only the first match goes; a delegate added twice needs two removals.
    if (it != delegates_.end()) delegates_.erase(it);
}
void CEventSource::operator-=(bool (*fn)(void*)) {
    *this -= CDelegateStatic(fn);
}

bool CEventSource::operator()(void* param) {
    // A handler may add or remove delegates: walk a snapshot of copies.
    std::vector<std::unique_ptr<CDelegateBase>> snapshot;
    snapshot.reserve(delegates_.size());
    for (auto& d : delegates_) snapshot.push_back(d->Copy());
    for (auto& d : snapshot) {
        if (!d->Invoke(param)) return false;
    }
    // With no delegates, the result is true.
    return true;
}

}  // namespace DuiLib
