// The GM/T 0016 object model of the virtual token: device authentication, device and application
// PINs entered on the token by its user, applications, files, containers and certificates. It
// answers the in-application commands the token core leaves to it, checks every length, name,
// right and the order of operations as the token would, and keeps its objects in the token's state.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "gm_model.h"
#include "gm_pkey.h"
#include "gm_session_crypto.h"
#include "link/command_table.h"
#include "virtual_token.h"

namespace nqx::vtoken::gm {

// Status words the object model answers with (the low 16 bits of GM/T 0016 codes, or ISO).
namespace sw {
inline constexpr uint16_t kOk = 0x9000;
inline constexpr uint16_t kNotSupported = 0x0003;
inline constexpr uint16_t kInvalidParam = 0x0006;
inline constexpr uint16_t kNameLen = 0x0009;
inline constexpr uint16_t kTimeout = 0x000F;
inline constexpr uint16_t kInDataLen = 0x0010;
inline constexpr uint16_t kInData = 0x0011;
inline constexpr uint16_t kDecryptFailed = 0x0019;  // RSA or SM2 decryption failed
inline constexpr uint16_t kVerifyFailed = 0x001A;   // the signature does not match the data
inline constexpr uint16_t kKeyNotFound = 0x001B;
inline constexpr uint16_t kDecryptPad = 0x001E;
inline constexpr uint16_t kPinIncorrect = 0x0024;
inline constexpr uint16_t kPinLocked = 0x0025;
inline constexpr uint16_t kPinLenRange = 0x0027;
inline constexpr uint16_t kAppExists = 0x002C;
inline constexpr uint16_t kUserNotLoggedIn = 0x002D;
inline constexpr uint16_t kAppNotExists = 0x002E;
inline constexpr uint16_t kFileExists = 0x002F;
inline constexpr uint16_t kNoRoom = 0x0030;
inline constexpr uint16_t kFileNotExists = 0x0031;
inline constexpr uint16_t kMaxContainers = 0x0032;
inline constexpr uint16_t kAuthFailed = 0x6300;
inline constexpr uint16_t kCancelled = 0x6401;
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kSecurity = 0x6982;    // a right or the device authentication is missing
inline constexpr uint16_t kWrongOrder = 0x6985;  // e.g. an application used before it was opened
inline constexpr uint16_t kNotFound = 0x6A82;    // no such container
inline constexpr uint16_t kWrongP1P2 = 0x6A86;
inline constexpr uint16_t kExists = 0x6A89;  // a container of that name exists
inline constexpr uint16_t kInternal = 0x6F00;
}  // namespace sw

// Access rights of files and of creating files.
inline constexpr uint32_t kRightNever = 0x00;
inline constexpr uint32_t kRightAdmin = 0x01;
inline constexpr uint32_t kRightUser = 0x10;
inline constexpr uint32_t kRightAnyone = 0xFF;

struct GmOptions {
    // The device-level PINs (types 0 to 2) as the token leaves the factory.
    std::string defaultDevicePin = "123456";
    uint8_t devicePinRetries = 5;
    size_t capacity = 64 * 1024;  // bytes of files, certificates and keys
    size_t maxApps = 8;
    size_t maxContainers = 8;  // per application
};

// What the person at the token does when it asks for a PIN. kWait: nobody has typed yet; the token
// keeps asking until something is typed or cancelled, the prompt's time runs out (then as kTimeOut)
// or the token is pulled.
struct PinEntry {
    enum class Kind { kTyped, kCancel, kTimeOut, kWait };
    Kind kind = Kind::kTimeOut;
    std::string pin;     // the PIN typed (the old one for a change, the administrator's for an unblock)
    std::string newPin;  // the new PIN, for a change or an unblock
    // The prompt it was typed at (VirtualToken::promptShowing); 0: queued ahead by a test's script,
    // for whichever prompt comes next.
    uint64_t prompt = 0;

    static PinEntry Typed(std::string pin, std::string newPin = {}) {
        return {Kind::kTyped, std::move(pin), std::move(newPin)};
    }
    static PinEntry Cancel() { return {Kind::kCancel, {}, {}}; }
    static PinEntry TimeOut() { return {Kind::kTimeOut, {}, {}}; }
    static PinEntry Wait() { return {Kind::kWait, {}, {}}; }
};

class GmToken {
public:
    GmToken(VirtualToken& token, GmOptions options);

    // The person at the token types at the prompt it shows: false (nothing kept) when none shows.
    // The entry answers that prompt only; it goes with the prompt and with the power.
    bool TypeOnPrompt(PinEntry entry);
    // A test's script of the token's user: the entries are used one per PIN request, in order; with
    // none queued the standing entry answers (by default nobody at the token: a time-out at once;
    // PinEntry::Wait() lets the prompt wait for an entry as the real token does). A prompt waiting
    // takes a standing entry set while it waits.
    void QueuePinEntry(PinEntry entry);
    void SetStandingPinEntry(PinEntry entry);
    // Forgets the queued entries; how many are queued (never what they are).
    void ClearPinEntries();
    size_t QueuedPinEntries();

    FamilyAnswer Handle(const FamilyRequest& request);
    void PowerOff();
    // The token let a prompt go unanswered: what was typed at it is wiped now.
    void PromptDropped(uint64_t prompt);

private:
    struct AppSession {
        int openCount = 0;
        bool user = false;
        bool admin = false;
    };
    using Handler = FamilyAnswer (GmToken::*)(const FamilyRequest&);
    struct Row {
        const link::CommandInfo* command;
        Handler handler;
    };
    static const Row kRows[];

    // False when the state file could not be written (the command then answers kInternal).
    bool Save();
    // The answer of a change once it is stored: OK, or kInternal when it could not be kept.
    FamilyAnswer Saved();
    void FreshSalt(std::array<uint8_t, 16>* salt);
    // A PIN the holder chose, under a fresh salt, with all its tries left.
    void SetChosenPin(PinRecord& pin, std::string_view value);
    // The next entry on the token when it is a typed change (the old or the administrator's PIN,
    // and a new one of a valid length); else the refusal in *answer.
    bool TypedNewPin(const FamilyRequest& request, PinEntry* entry, FamilyAnswer* answer);
    // The entry that answers this prompt; kWait while nobody has typed and the prompt's time lasts.
    // `wantsNewPin`: a change or an unblock, which a standing PIN alone cannot answer.
    PinEntry NextPinEntry(const FamilyRequest& request, bool wantsNewPin);
    AppSession& SessionOf(const AppObject& app) { return sessions_[app.id]; }
    // The application named by two id bytes, open; or the refusal in *answer.
    AppObject* OpenApp(std::span<const uint8_t> id, FamilyAnswer* answer);
    bool Satisfied(const AppObject& app, uint32_t rights);
    // The PIN a PIN command names, with the session flag its verification sets.
    PinRecord* PinOf(const FamilyRequest& request, bool admin, bool** verified, FamilyAnswer* answer);
    FamilyAnswer WrongPin(PinRecord& pin);
    // The user cancelled or did not answer, or has not answered yet.
    static FamilyAnswer NoEntry(const PinEntry& entry);
    // The named file of an application, with the right to read or write it; else the refusal in
    // *answer.
    FileObject* NamedFile(AppObject& app, std::span<const uint8_t> name, size_t minLength, bool write,
                          FamilyAnswer* answer);
    // File commands name the application in P1 (second id byte) and P2 (first).
    AppObject* FileApp(const FamilyRequest& request, FamilyAnswer* answer) {
        const uint8_t id[2] = {request.p2, request.p1};
        return OpenApp(id, answer);
    }
    // Container commands by name: application id, then the name.
    AppObject* AppAndName(const FamilyRequest& request, std::string* name, FamilyAnswer* answer);

    // Device and PINs (gm_token.cpp).
    FamilyAnswer DevAuth(const FamilyRequest& request);
    FamilyAnswer GetPinInfo(const FamilyRequest& request);
    FamilyAnswer VerifyPin(const FamilyRequest& request);
    FamilyAnswer ChangePin(const FamilyRequest& request);
    FamilyAnswer UnblockPin(const FamilyRequest& request);
    FamilyAnswer ClearSecureState(const FamilyRequest& request);
    // Applications and files (gm_storage.cpp).
    FamilyAnswer CreateApp(const FamilyRequest& request);
    FamilyAnswer EnumApps(const FamilyRequest& request);
    FamilyAnswer DeleteApp(const FamilyRequest& request);
    FamilyAnswer OpenAppCommand(const FamilyRequest& request);
    FamilyAnswer CloseApp(const FamilyRequest& request);
    FamilyAnswer CreateFile(const FamilyRequest& request);
    FamilyAnswer DeleteFile(const FamilyRequest& request);
    FamilyAnswer EnumFiles(const FamilyRequest& request);
    FamilyAnswer FileInfo(const FamilyRequest& request);
    FamilyAnswer ReadFile(const FamilyRequest& request);
    FamilyAnswer WriteFile(const FamilyRequest& request);
    // Containers and certificates (gm_containers.cpp).
    FamilyAnswer CreateContainer(const FamilyRequest& request);
    FamilyAnswer OpenContainer(const FamilyRequest& request);
    FamilyAnswer CloseContainer(const FamilyRequest& request);
    FamilyAnswer EnumContainers(const FamilyRequest& request);
    FamilyAnswer DeleteContainer(const FamilyRequest& request);
    FamilyAnswer ContainerType(const FamilyRequest& request);
    FamilyAnswer ImportCert(const FamilyRequest& request);
    FamilyAnswer ExportCert(const FamilyRequest& request);
    // Key pairs of containers (gm_ecc_keys.cpp): the container that app and cont name, with the
    // user logged in when `needUser`; a key of one kind in one of its slots.
    ContainerObject* KeyContainer(ByteReader& r, bool needUser, FamilyAnswer* answer,
                                  std::array<uint8_t, 4>* ids = nullptr);
    UniquePkey ContainerKey(const ContainerObject& container, size_t slot, uint8_t kind,
                            FamilyAnswer* answer);
    // Stores a key pair in a slot when the container holds no key of another kind and there is room.
    uint16_t StoreKey(ContainerObject& container, size_t slot, uint8_t kind, Bytes privateKey);
    FamilyAnswer GenEccKeyPair(const FamilyRequest& request);
    FamilyAnswer EccSign(const FamilyRequest& request);
    FamilyAnswer EccVerify(const FamilyRequest& request);
    FamilyAnswer ExportPublicKey(const FamilyRequest& request);
    FamilyAnswer ImportEccKeyPair(const FamilyRequest& request);
    FamilyAnswer ExtEccEncrypt(const FamilyRequest& request);
    FamilyAnswer ExtEccDecrypt(const FamilyRequest& request);
    FamilyAnswer ExtEccSign(const FamilyRequest& request);
    // RSA (gm_rsa_keys.cpp).
    FamilyAnswer GenRsaKeyPair(const FamilyRequest& request);
    FamilyAnswer RsaSign(const FamilyRequest& request);
    FamilyAnswer RsaVerify(const FamilyRequest& request);
    FamilyAnswer RsaCrypt(const FamilyRequest& request);
    FamilyAnswer ImportRsaKeyPair(const FamilyRequest& request);
    FamilyAnswer GenExtRsaKey(const FamilyRequest& request);
    FamilyAnswer ExtRsaPublicOp(const FamilyRequest& request);
    FamilyAnswer ExtRsaPrivateOp(const FamilyRequest& request);
    // Session keys under public keys, and SM2 key agreement (gm_key_exchange.cpp).
    FamilyAnswer RsaExportSessionKey(const FamilyRequest& request);
    FamilyAnswer EccExportSessionKey(const FamilyRequest& request);
    FamilyAnswer ImportSessionKey(const FamilyRequest& request);
    FamilyAnswer AgreementData(const FamilyRequest& request);
    FamilyAnswer AgreementDataAndKey(const FamilyRequest& request);
    FamilyAnswer AgreementKey(const FamilyRequest& request);
    // The other side of an SM2 agreement: its public and temporary public keys (X || Y), its id.
    struct Party {
        Bytes key, temp;
        std::span<const uint8_t> id;
    };
    // As it is sent: its public key, its temporary public key, its id.
    static bool ReadParty(ByteReader& r, Party* party);
    uint16_t AgreedKey(const ContainerObject& container, std::span<const uint8_t> ownTemp,
                       std::span<const uint8_t> ownId, const Party& peer, bool sponsor, uint32_t algorithm,
                       const std::array<uint8_t, 4>& ids, ByteWriter* out);
    // A fresh session key for the container, its id appended to *out.
    uint16_t NewSessionKey(uint32_t algorithm, std::span<const uint8_t> key,
                           const std::array<uint8_t, 4>& owner, ByteWriter* out);

    VirtualToken& token_;
    GmOptions options_;
    Model model_;
    // Secure state since power-on; the token's lock guards it (handlers run under it).
    bool deviceAuthenticated_ = false;
    bool deviceVerified_[3] = {};
    std::map<uint16_t, AppSession> sessions_;
    SessionCrypto crypto_;
    // SM2 agreements started by this token (sponsor side), until their key is made or power ends.
    struct Agreement {
        std::array<uint8_t, 4> owner{};
        uint32_t algorithm = 0;
        Bytes temp;  // the temporary private scalar
        Bytes id;
    };
    std::map<uint32_t, Agreement> agreements_;
    uint32_t nextAgreementId_ = 1;

    // Drops the entries typed at a prompt other than `prompt` (gone). Under userMutex_.
    void DropStaleEntries(uint64_t prompt);

    std::mutex userMutex_;
    std::deque<PinEntry> queued_;
    PinEntry standing_;
};

// Answers with a status word (and data).
inline FamilyAnswer Sw(uint16_t status, Bytes data = {}) {
    return FamilyAnswer{0x9000, status, std::move(data)};
}

inline constexpr uint8_t kKeyRsa = 1, kKeyEcc = 2;
inline constexpr size_t kEncryptionSlot = 0, kSignatureSlot = 1;

// Public keys as they travel in data fields: RSA as BitLen (u32, or u16 where marked), the
// modulus and the 4-byte exponent; SM2 as BitLen (u32, 256), X and Y of 32 bytes.
// *width: the record's modulus width in bytes (BitLen / 8), which the key's numbers keep even when
// its modulus has leading zero bytes.
UniquePkey ReadRsaPublicKey(ByteReader& r, bool u16Bits, size_t* width);
bool ReadEccPublicKey(ByteReader& r, std::span<const uint8_t>* x, std::span<const uint8_t>* y);
// SM2 ciphertext as the host sends it: X, Y, HASH (32), CipherLen (u32), Cipher.
bool ReadSm2Cipher(ByteReader& r, Sm2Cipher* out);
// As the token answers it: one byte 04, X, Y, C2, C3.
void WriteSm2Cipher(ByteWriter& w, const Sm2Cipher& c);

// A name as it travels: its characters, no NUL, within the limits.
bool ValidName(std::span<const uint8_t> bytes, size_t minLength, size_t maxLength);
inline std::string NameOf(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}
// The names of a map, each ended by a NUL, the list ended by another.
template <typename Map>
Bytes NameList(const Map& map) {
    Bytes out;
    for (const auto& [name, value] : map) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// Installs the object model into the token (in-application commands of CLA 0x80 and 0x84).
std::shared_ptr<GmToken> InstallGm(VirtualToken& token, GmOptions options = {});

}  // namespace nqx::vtoken::gm
