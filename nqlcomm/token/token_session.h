// NQLComm's token operations on one open token, in portable types; the DLL's dev_* exports turn
// their arguments into these calls and the results into the interface records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_channel.h"
#include "protocol/book_protocol.h"
#include "text/base64.h"

namespace nqlcomm {

// Statuses of the library itself (see NQLComm.h).
inline constexpr uint32_t kStatusBadArgument = 0x6405E001;
inline constexpr uint32_t kStatusBufferTooSmall = 0x6405E003;
inline constexpr uint32_t kStatusBadAnswer = 0x6405E006;

class TokenSession {
public:
    explicit TokenSession(CommandChannel& channel) : channel_(channel) {}

    uint32_t ReadSerial(std::string* serial);
    uint32_t ReadInformation(proto::DeviceInformation* info);
    uint32_t ReadStatus(proto::StatusWords* words);
    uint32_t Login(std::span<const uint8_t> pin);
    uint32_t SetParams(const proto::ParamsRequest& params);

    // The key-press wait.
    uint32_t StartPin(uint8_t mode);
    uint32_t SendInput(std::span<const uint8_t> bytes);
    // The outcome of the newest wait this session started (or of any, before it started one).
    uint32_t Response();
    uint32_t ExitExclusive();

    uint32_t AddItem(const proto::Entry& entry);
    uint32_t UpdateItem(const proto::Entry& entry, bool hasCategory, bool takesPassword);
    uint32_t DeleteItem(const std::u16string& title);
    uint32_t ShowItem(const std::u16string& title);
    uint32_t RenameCategory(int32_t id, const std::u16string& oldName, const std::u16string& newName);
    uint32_t RetitleItem(const std::u16string& oldTitle, const std::u16string& newTitle);
    uint32_t EnumItems(std::vector<proto::Entry>* items);

    uint32_t AddNote(const proto::NoteRequest& note);
    uint32_t UpdateNote(const proto::NoteRequest& note);
    uint32_t DeleteNote(const std::u16string& title);
    uint32_t ShowNote(const std::u16string& title);
    uint32_t EnumNotes(std::vector<proto::Entry>* notes);

    // Backup and restore run to their end: they wait for the key press themselves (polling every
    // pollInterval; another thread may abandon the wait with ExitExclusive) and call onConfirmed
    // once the user confirmed on the token.
    uint32_t Backup(std::vector<uint8_t>* blob, const std::function<void()>& onConfirmed);
    uint32_t Restore(std::span<const uint8_t> blob, const std::function<void()>& onConfirmed);
    uint32_t BackupKey(uint8_t mode);

    // Data the cloud service issued for this token (activation, user key, clock reset, factory
    // reset), handed over as it came; a factory reset answers 0x90006100 and waits for the key.
    uint32_t WriteTokenData(std::span<const uint8_t> data);
    // The token's reset code (ASCII digits).
    uint32_t ResetCode(std::string* code);
    // Hands a firmware image to the token: waits for the key press that authorises it, then sends
    // it piece by piece; progress(total, done) is called when the wait starts (done 0) and after
    // every piece. On success the token restarts: this session's handle is gone.
    uint32_t UpgradeFirmware(std::span<const uint8_t> image,
                             const std::function<void(uint32_t total, uint32_t done)>& progress);
    std::chrono::milliseconds pollInterval{20};

    // Item encryption: text without NUL bytes, safe inside an XML attribute (base64), and the
    // same for the same plain text on the same token.
    uint32_t EncryptItem(std::span<const uint8_t> plain, std::string* text);
    uint32_t DecryptItem(std::string_view text, std::vector<uint8_t>* plain);

private:
    Reply Send(const proto::CommandInfo& c, std::span<const uint8_t> data = {}, uint8_t p1 = 0,
               uint8_t p2 = 0);
    // The number the token gave the wait an answer starts; nullopt for any other answer.
    static std::optional<uint32_t> WaitNumber(const Reply& r);
    // Polls one wait by its number (0: whichever the token has).
    uint32_t Response(uint32_t op);
    uint32_t Enumerate(const proto::CommandInfo& c, std::vector<proto::Entry>* out);
    uint32_t AwaitKey(const Reply& first, const std::function<void()>& onConfirmed);

    CommandChannel& channel_;
    std::atomic<uint32_t> lastWait_{0};
};

using nqx::text::Base64Decode;
using nqx::text::Base64Encode;

}  // namespace nqlcomm
