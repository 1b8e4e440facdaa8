// Inside the virtual token: its state and the handlers of the core's commands. Private to
// emulator/token.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <map>
#include <optional>
#include <random>
#include <system_error>

#include "link/command_codec.h"
#include "link/frame_codec.h"
#include "virtual_token.h"

namespace nqx::vtoken {

using link::Key16;

// Link statuses the token answers with besides 0x9000.
inline constexpr uint16_t kLinkBadMessage = 0x6700;    // a frame that does not parse
inline constexpr uint16_t kLinkSecurity = 0x6982;      // a protected frame on a slot without a channel
inline constexpr uint16_t kLinkBadMac = 0x6988;        // request MAC or check block wrong
inline constexpr uint16_t kLinkBadParameter = 0x6A86;  // P1/P2 not supported
inline constexpr uint16_t kLinkNoSlot = 0x6A84;        // every slot busy
inline constexpr uint16_t kLinkUnknownCommand = 0x6D00;
inline constexpr uint16_t kLinkUnknownClass = 0x6E00;

// Status words of the in-application commands (low 16 bits of a GM/T 0016 code, or ISO).
using link::kSwOk;
inline constexpr uint16_t kSwInDataLen = 0x0010;  // SAR_INDATALENERR
inline constexpr uint16_t kSwInData = 0x0011;     // SAR_INDATAERR
inline constexpr uint16_t kSwMacWrong = 0x6988;
inline constexpr uint16_t kSwMemoryFailure = 0x6581;  // the change could not be stored
inline constexpr uint16_t kSwInsNotSupported = 0x6D00;

// An APDU as the token reads it (Lc and Le big-endian on the wire).
struct Apdu : link::WireApdu {
    std::span<const uint8_t> header;  // the 8 bytes as received
};

// A status word alone as an answer's payload.
inline std::vector<uint8_t> BareStatus(uint16_t sw) {
    return {uint8_t(sw >> 8), uint8_t(sw)};
}

struct VirtualToken::Impl {
    using Opener = VirtualToken::Opener;
    struct Slot {
        bool requested = false;  // SC_REQUEST_CHANNEL answered, key not yet set
        bool open = false;
        Opener owner = 0;  // the opener that requested or opened it: the slot goes with its handle
        Key16 key{};
        uint8_t deviceData[16] = {};
        // Pieces of a fragmented request.
        std::vector<uint8_t> fragments;
        int fragmentCount = 0;     // of the request being reassembled; 0: none
        int nextFragment = 0;      // the index expected next
        int fragmentSequence = 0;  // every piece of one request carries the same
        void DropFragments() {
            fragments.clear();
            fragmentCount = nextFragment = fragmentSequence = 0;
        }
    };
    // The rest of a long answer, given out piece by piece to the opener that asked, on the GET
    // RESPONSE of the request that asked.
    struct PendingPieces {
        int slot = 0;
        uint8_t mtype = 0;
        std::vector<uint8_t> asked;  // the asking request's payload
        bool askedInFragments = false;
        std::vector<uint8_t> body;
        uint16_t sw = 0;
    };
    // What a command produced: link status, payload (already in its final form).
    struct Reply {
        uint16_t linkStatus = 0x9000;
        std::vector<uint8_t> payload;
        int answerSlot = -1;      // byte 0 of the answer names this slot (channel request)
        bool closeAfter = false;  // the slot's channel closes once the answer is sealed
    };

    // A request frame as it goes through the token.
    struct Incoming {
        link::RequestHeader header;
        std::vector<uint8_t> payload;  // opened; after reassembly the whole request's
        uint32_t counter = 0;
    };

    explicit Impl(VirtualToken& token, VirtualTokenOptions options);

    // Frame level: unseal, reassemble, dispatch, seal. Unseal and Reassemble return false with the
    // refusal (or the acknowledgement of a fragment) in *reply.
    void ProcessFrame(std::span<const uint8_t> bytes, Opener opener);
    // The answer of a dispatched request: faults applied, sealed, ready for the opener's read.
    void Finish(const Incoming& in, Reply reply, Opener opener);
    // A request that waits for the token's user: whose it is, which one, and until when.
    struct Prompt {
        Incoming in;
        std::chrono::steady_clock::time_point deadline;
        Opener owner = 0;
        uint64_t id = 0;
    };
    // Whether a request is its opener asking again for the answer of this prompt.
    static bool AsksFor(const Prompt& prompt, const Incoming& in, Opener opener);
    // The prompt's request run again: its answer once the user acted, else kSwAwaitingUser again;
    // nothing at all when its handler keeps waiting past the time-out.
    void AnswerPrompt(const Incoming& poll, Opener opener);
    // The late poll of a prompt the token let go: its handler runs once more, past the time-out.
    void AnswerDroppedPrompt(const Incoming& poll, Opener opener);
    bool PromptShowing() const;
    // Lets the prompt go once its caller has stayed silent past its time for promptCollectTime.
    void DropUncollectedPrompt();
    // What was typed at a prompt that ends unanswered goes with it.
    void ForgetPrompt(uint64_t id);
    bool Unseal(std::span<const uint8_t> bytes, Incoming* in, Reply* reply);
    bool Reassemble(Incoming* in, Reply* reply);
    std::vector<uint8_t> Seal(const Incoming& in, const Reply& reply, bool forceClear);

    // Fault injection (fault_injection.cpp): the fault due on this frame, what it does to the
    // reply, and what it does to the sealed answer (false: no answer at all).
    std::optional<Fault> TakeFault();
    void FaultOnReply(const std::optional<Fault>& fault, uint8_t mtype, Reply* reply);
    bool FaultOnAnswer(const std::optional<Fault>& fault, std::vector<uint8_t>* answer,
                       uint16_t* lengthField);

    Reply Dispatch(uint8_t mtype, int slot, bool secured, std::span<const uint8_t> payload);
    Reply ChannelCommand(int slot, bool secured, std::span<const uint8_t> payload);
    Reply ApduCommand(int slot, std::span<const uint8_t> payload);
    Reply FamilyCommand(uint8_t mtype, int slot, bool secured, std::span<const uint8_t> payload);
    // 60 L data SW, or pieces of it on a long answer; `swAlone` allows the bare SW form.
    Reply ApduStyleReply(int slot, uint8_t mtype, const std::vector<uint8_t>& data, uint16_t sw,
                         bool swAlone);
    // Whether a payload is the serving opener's GET RESPONSE for the rest of its long answer.
    bool AsksForNextPiece(int slot, uint8_t mtype, std::span<const uint8_t> payload) const;
    Reply NextPiece();

    // In-application commands (token_commands.cpp).
    std::pair<uint16_t, std::vector<uint8_t>> RunApdu(const Apdu& apdu);
    std::vector<uint8_t> DevInfo();

    // Device key.
    void LoadOrCreateDeviceKey();
    bool RsaDecrypt(std::span<const uint8_t> cipher, std::vector<uint8_t>* plain);

    void Random(uint8_t* out, size_t n);
    Key16 AuthKey();

    VirtualToken& self;
    VirtualTokenOptions options;
    mutable std::recursive_mutex mutex;
    StateStore state;
    KeyPressWait keyPress;
    std::map<std::pair<uint8_t, uint8_t>, FamilyHandler> families;
    std::vector<std::function<void()>> powerOffHandlers;
    std::vector<std::function<void(uint64_t)>> promptDroppedHandlers;
    bool plugged = true;
    uint32_t generation = 1;
    const std::shared_ptr<const char> openMark = std::make_shared<const char>('\0');
    std::deque<Fault> faults;
    bool endlessContinuation = false;
    std::deque<std::vector<uint8_t>> received;
    size_t recordLimit = 0;                                 // 0: frames are not recorded
    std::map<Opener, std::vector<uint8_t>> pendingAnswers;  // each opener's E1 transfer (length, answer)
    std::map<Opener, PendingPieces> pieces;
    Opener lastOpener = 0;
    // While a request is dispatched: whose it is, and the request as it asked (for a prompt run
    // again, the prompt's own request).
    Opener serving = 0;
    const Incoming* servingRequest = nullptr;
    Slot slots[8];
    int forcedSlot = -1;
    std::mutex randomMutex;
    std::mt19937_64 seeded;
    std::vector<uint8_t> rsaN, rsaE, rsaD;
    std::optional<std::array<uint8_t, 8>> lastRandom;  // for the MAC-protected command
    std::optional<std::chrono::milliseconds> restartAfterAnswer;
    std::optional<Prompt> prompt;
    // The prompts let go while their callers were silent, one per opener, until it asks or closes.
    std::map<Opener, Prompt> droppedPrompts;
    uint64_t lastPromptId = 0;
    bool handlerAwaitsUser = false;  // set by a dispatch whose handler answered AwaitUser
    bool promptExpired = false;      // while the prompt's request runs past its time-out
    uint64_t answeringPrompt = 0;    // while the prompt's request runs again: its id

    // A helper's own thread, woken through changed_ and ended by Stop, which each helper's
    // destructor calls before its own members go.
    class HelperThread {
    public:
        // Never called with the token's lock held: the thread may be waiting for it.
        void Stop() {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            if (thread_.joinable()) thread_.join();
        }

    protected:
        HelperThread() = default;
        ~HelperThread() = default;

        std::mutex mutex_;
        std::condition_variable changed_;
        bool stop_ = false;
        std::thread thread_;
    };

    // Plugs the token back in after a restart, on a thread of its own; stopped and joined before
    // the rest of the token goes (it and the sweeper are the last members).
    class Replugger : public HelperThread {
    public:
        ~Replugger() { Stop(); }
        void Schedule(std::function<void()> plug, std::chrono::milliseconds delay) {
            Stop();
            std::lock_guard lock(mutex_);
            stop_ = false;
            thread_ = std::thread([this, plug = std::move(plug), delay] {
                std::unique_lock lock(mutex_);
                if (changed_.wait_for(lock, delay, [this] { return stop_; })) return;
                lock.unlock();
                plug();
            });
        }
    };
    Replugger replugger;

    // Runs a task at a given time on a thread of its own (started at the first Arm), so that an
    // uncollected prompt goes even while nobody talks to the token. Arm may be called under the
    // token's lock: the thread takes that lock only in the task, with its own let go.
    class Sweeper : public HelperThread {
    public:
        ~Sweeper() { Stop(); }
        // Runs `task` at `due`, in place of the one armed before.
        void Arm(std::chrono::steady_clock::time_point due, std::function<void()> task) {
            std::lock_guard lock(mutex_);
            due_ = due;
            task_ = std::move(task);
            if (!thread_.joinable() && !stop_) {
                try {
                    thread_ = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    // No thread now: the prompt still goes at the next frame that reaches the token.
                }
            }
            changed_.notify_all();
        }

    private:
        void Run() {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                if (!due_) {
                    changed_.wait(lock);
                } else if (std::chrono::steady_clock::now() < *due_) {
                    changed_.wait_until(lock, *due_);
                } else {
                    due_.reset();
                    const std::function<void()> task = std::move(task_);
                    lock.unlock();
                    if (task) task();
                    lock.lock();
                }
            }
        }

        std::optional<std::chrono::steady_clock::time_point> due_;
        std::function<void()> task_;
    };
    Sweeper sweeper;  // after the replugger: stopped first
};

}  // namespace nqx::vtoken
