// Broadcasters and receivers: an ObserverImpl passes each of its receivers a copy of a parameter.
// A receiver joins with ObserverImpl::AddReceiver and leaves with RemoveReceiver (or with its own
// RemoveObserver, which leaves every broadcaster it joined). Each side's destructor unlinks it from
// the other, so a receiver destroyed without leaving is never called again and a broadcaster
// destroyed first is never called back.
//
// Receivers may join, leave and be called from any thread. Once a receiver has left, it is not
// called again and no call to it is still running on another thread; leaving waits for such a call,
// so Receive must not wait for the thread that may be removing it.
#pragma once

#include "notify/listener_list.h"

namespace DuiLib {

template <typename ReturnT, typename ParamT>
class ReceiverImplBase;

template <typename ReturnT, typename ParamT>
class ObserverImplBase {
public:
    virtual void AddReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
    virtual void RemoveReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
    virtual ReturnT Broadcast(ParamT param) = 0;
    virtual ReturnT RBroadcast(ParamT param) = 0;
    virtual ReturnT Notify(ParamT param) = 0;

protected:
    ~ObserverImplBase() = default;
};

template <typename ReturnT, typename ParamT>
class ReceiverImplBase {
public:
    virtual void AddObserver(ObserverImplBase<ReturnT, ParamT>* observer) = 0;
    virtual void RemoveObserver() = 0;
    virtual ReturnT Receive(ParamT param) = 0;
    virtual ReturnT Respond(ParamT param, ObserverImplBase<ReturnT, ParamT>* observer) = 0;

protected:
    ~ReceiverImplBase() = default;
};

// Members are defined after the classes, out of line, so that the library's explicit instantiation
// exports them and users import that one copy.
template <typename ReturnT, typename ParamT>
class ObserverImpl : public ObserverImplBase<ReturnT, ParamT> {
public:
    using Receiver = ReceiverImplBase<ReturnT, ParamT>;

    // Walks the receivers by position; next() gives null once past the last.
    class Iterator {
    public:
        explicit Iterator(ObserverImpl& observer) : observer_(observer) {}
        Receiver* next() {
            last_ = static_cast<Receiver*>(observer_.receivers_.At(index_));
            if (last_) ++index_;
            return last_;
        }

    private:
        ObserverImpl& observer_;
        std::size_t index_ = 0;
        Receiver* last_ = nullptr;
    };

    ObserverImpl();
    ObserverImpl(const ObserverImpl&) = delete;
    ObserverImpl& operator=(const ObserverImpl&) = delete;

    // Appends the receiver (a receiver added twice is called twice) and tells it who added it.
    void AddReceiver(Receiver* receiver) override;
    // Removes the first entry of the receiver; the receiver is not told.
    void RemoveReceiver(Receiver* receiver) override;
    // Receive on every receiver, first to last; the receivers' results are not used.
    ReturnT Broadcast(ParamT param) override;
    // Receive on every receiver, last to first.
    ReturnT RBroadcast(ParamT param) override;
    // Respond(param, this) on every receiver, first to last.
    ReturnT Notify(ParamT param) override;
    virtual ~ObserverImpl();

    // Called by a receiver's destructor: drops every entry of it, without telling it.
    void ForgetReceiver(Receiver* receiver);

private:
    void Deliver(void* entry, const ParamT& param);

    nqx::widgets::ListenerList receivers_;
};

template <typename ReturnT, typename ParamT>
class ReceiverImpl : public ReceiverImplBase<ReturnT, ParamT> {
public:
    using Broadcaster = ObserverImplBase<ReturnT, ParamT>;

    ReceiverImpl();
    ReceiverImpl(const ReceiverImpl&) = delete;
    ReceiverImpl& operator=(const ReceiverImpl&) = delete;

    // Called by the broadcaster's AddReceiver.
    void AddObserver(Broadcaster* observer) override;
    // Leaves every broadcaster this receiver was added to.
    void RemoveObserver() override;
    ReturnT Receive(ParamT param) override;
    ReturnT Respond(ParamT param, Broadcaster* observer) override;
    virtual ~ReceiverImpl();

    // Called by a broadcaster that drops this receiver: forgets one entry of it, or all of them.
    void ForgetObserver(Broadcaster* observer, bool every);

private:
    nqx::widgets::ListenerList observers_;
};

template <typename ReturnT, typename ParamT>
ObserverImpl<ReturnT, ParamT>::ObserverImpl() = default;

// Receivers still listed lose their link to this broadcaster, so they never call back into it.
template <typename ReturnT, typename ParamT>
ObserverImpl<ReturnT, ParamT>::~ObserverImpl() {
    for (void* entry : receivers_.Snapshot()) {
        if (auto* receiver = dynamic_cast<ReceiverImpl<ReturnT, ParamT>*>(static_cast<Receiver*>(entry)))
            receiver->ForgetObserver(this, true);
    }
}

template <typename ReturnT, typename ParamT>
void ObserverImpl<ReturnT, ParamT>::ForgetReceiver(Receiver* receiver) {
    while (receivers_.RemoveFirst(receiver)) {
    }
}

template <typename ReturnT, typename ParamT>
void ObserverImpl<ReturnT, ParamT>::AddReceiver(Receiver* receiver) {
    if (!receiver) return;
    receivers_.Append(receiver);
    receiver->AddObserver(this);
}

// The receiver's link back is dropped with the entry, so that it never reaches a broadcaster that it
// has left (which may be gone by then).
template <typename ReturnT, typename ParamT>
void ObserverImpl<ReturnT, ParamT>::RemoveReceiver(Receiver* receiver) {
    if (!receiver || !receivers_.RemoveFirst(receiver)) return;
    if (auto* impl = dynamic_cast<ReceiverImpl<ReturnT, ParamT>*>(receiver))
        impl->ForgetObserver(this, false);
}

template <typename ReturnT, typename ParamT>
ReturnT ObserverImpl<ReturnT, ParamT>::Broadcast(ParamT param) {
    const auto receivers = receivers_.Snapshot();
    for (auto entry = receivers.begin(); entry != receivers.end(); ++entry) Deliver(*entry, param);
    return ReturnT{};
}

template <typename ReturnT, typename ParamT>
ReturnT ObserverImpl<ReturnT, ParamT>::RBroadcast(ParamT param) {
    const auto receivers = receivers_.Snapshot();
    for (auto entry = receivers.rbegin(); entry != receivers.rend(); ++entry) Deliver(*entry, param);
    return ReturnT{};
}

template <typename ReturnT, typename ParamT>
ReturnT ObserverImpl<ReturnT, ParamT>::Notify(ParamT param) {
    for (void* entry : receivers_.Snapshot()) {
        nqx::widgets::CallIfListed(receivers_, entry,
                                   [&] { static_cast<Receiver*>(entry)->Respond(param, this); });
    }
    return ReturnT{};
}

// Receivers that left since the snapshot was taken are skipped; each gets its own copy.
template <typename ReturnT, typename ParamT>
void ObserverImpl<ReturnT, ParamT>::Deliver(void* entry, const ParamT& param) {
    nqx::widgets::CallIfListed(receivers_, entry, [&] { static_cast<Receiver*>(entry)->Receive(param); });
}

template <typename ReturnT, typename ParamT>
ReceiverImpl<ReturnT, ParamT>::ReceiverImpl() = default;

// Every broadcaster this receiver joined drops all its entries of it (waiting, as RemoveReceiver
// does, for a call still running on another thread), so nothing calls a destroyed receiver.
template <typename ReturnT, typename ParamT>
ReceiverImpl<ReturnT, ParamT>::~ReceiverImpl() {
    for (void* entry : observers_.Snapshot()) {
        if (auto* observer = dynamic_cast<ObserverImpl<ReturnT, ParamT>*>(static_cast<Broadcaster*>(entry)))
            observer->ForgetReceiver(this);
        else
            static_cast<Broadcaster*>(entry)->RemoveReceiver(this);
    }
}

template <typename ReturnT, typename ParamT>
void ReceiverImpl<ReturnT, ParamT>::ForgetObserver(Broadcaster* observer, bool every) {
    while (observers_.RemoveFirst(observer) && every) {
    }
}

template <typename ReturnT, typename ParamT>
void ReceiverImpl<ReturnT, ParamT>::AddObserver(Broadcaster* observer) {
    observers_.Append(observer);
}

template <typename ReturnT, typename ParamT>
void ReceiverImpl<ReturnT, ParamT>::RemoveObserver() {
    for (void* entry : observers_.Snapshot()) static_cast<Broadcaster*>(entry)->RemoveReceiver(this);
}

template <typename ReturnT, typename ParamT>
ReturnT ReceiverImpl<ReturnT, ParamT>::Receive(ParamT) {
    return ReturnT{};
}

template <typename ReturnT, typename ParamT>
ReturnT ReceiverImpl<ReturnT, ParamT>::Respond(ParamT, Broadcaster*) {
    return ReturnT{};
}

}  // namespace DuiLib
