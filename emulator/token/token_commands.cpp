// The token core's commands: the secure channel (device key, slot, session key, close) and the
// in-application commands of this token (device information, label, random numbers, the
// MAC-protected change of the device authentication key). The in-application commands are one
// table keyed by the command table's entries; the GM/T 0016 object model adds its rows there.
#include <algorithm>
#include <cstring>

#include <openssl/bn.h>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "link/command_codec.h"
#include "link/command_table.h"
#include "base/openssl_owners.h"
#include "virtual_token_impl.h"

namespace nqx::vtoken {

using namespace nqx::link;

namespace {

// RSA width in bytes (1024 bits): the modulus, the private exponent, the block that
// SC_SET_SESSION_KEY unwraps and the size that SC_READ_DEVICE_PUBKEY reports all derive from it.
constexpr size_t kRsaBytes = 128;
// Fixed length of the device information answer. The fields DevInfo writes add up to exactly this
// (2 + 64 + 64 + 32 + 32 + 2 + 2 + 16 + 8 + 64 = 286), so its final resize changes nothing unless
// the layout does.
constexpr size_t kDevInfoSize = 286;
// Same width as the label field of the device information, so a label SetLabel accepts always fits
// there whole.
constexpr size_t kLabelMax = 32;

// Big-endian, left-padded with zeros to width bytes; if n does not fit, BN_bn2binpad fails and the
// buffer stays all zero.
std::vector<uint8_t> ToBytes(const BIGNUM* n, size_t width) {
    std::vector<uint8_t> out(width, 0);
    BN_bn2binpad(n, out.data(), int(width));
    return out;
}

// A probable prime of 512 bits (top two bits set) from the token's random source; e = 65537 must be
// prime to p - 1.
UniqueBignum NextPrime(VirtualToken::Impl& impl, BN_CTX* ctx, const BIGNUM* e) {
    uint8_t bytes[64];
    impl.Random(bytes, sizeof bytes);
    // The top two bits make the product of two such primes a full 1024 bits; the low bit makes the
    // start odd, so stepping by 2 visits only odd candidates.
    bytes[0] |= 0xC0;
    bytes[63] |= 0x01;
    UniqueBignum p(BN_bin2bn(bytes, sizeof bytes, nullptr));
    UniqueBignum pm1(BN_new()), gcd(BN_new());
    // Searches upward from the random start and keeps the first candidate with gcd(p - 1, 65537) =
    // 1 that also passes OpenSSL's probabilistic prime test.
    for (;;) {
        BN_sub(pm1.get(), p.get(), BN_value_one());
        BN_gcd(gcd.get(), pm1.get(), e, ctx);
        if (BN_is_one(gcd.get()) && BN_check_prime(p.get(), ctx, nullptr) == 1) return p;
        BN_add_word(p.get(), 2);
    }
}

}  // namespace

// Reuses the stored key only when all three parts exist with lengths 128, 4 and 128 bytes; any
// other state, a partial one included, makes a fresh key that overwrites it. The primes come from
// Impl::Random, so a seeded token draws them from its seeded sequence.
void VirtualToken::Impl::LoadOrCreateDeviceKey() {
    auto n = state.Get("core/rsa_n"), e = state.Get("core/rsa_e"), d = state.Get("core/rsa_d");
    if (n && e && d && n->size() == kRsaBytes && e->size() == 4 && d->size() == kRsaBytes) {
        rsaN = *n;
        rsaE = *e;
        rsaD = *d;
        return;
    }
    UniqueBnCtx ctx(BN_CTX_new());
    UniqueBignum exponent(BN_new());
    BN_set_word(exponent.get(), 65537);
    UniqueBignum p = NextPrime(*this, ctx.get(), exponent.get());
    UniqueBignum q = NextPrime(*this, ctx.get(), exponent.get());
    UniqueBignum modulus(BN_new()), phi(BN_new()), pm1(BN_new()), qm1(BN_new()), priv(BN_new());
    BN_mul(modulus.get(), p.get(), q.get(), ctx.get());
    BN_sub(pm1.get(), p.get(), BN_value_one());
    BN_sub(qm1.get(), q.get(), BN_value_one());
    BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get());
    // d = e^-1 mod (p - 1)(q - 1); NextPrime made 65537 prime to both p - 1 and q - 1, so the
    // inverse exists.
    BN_mod_inverse(priv.get(), exponent.get(), phi.get(), ctx.get());
    rsaN = ToBytes(modulus.get(), kRsaBytes);
    rsaE = ToBytes(exponent.get(), 4);
    rsaD = ToBytes(priv.get(), kRsaBytes);
    // Persisted so the device key, and with it the modulus-derived serial number DevInfo uses when
    // none is configured, stays the same across restarts on the same state file.
    state.Put("core/rsa_n", rsaN);
    state.Put("core/rsa_e", rsaE);
    state.Put("core/rsa_d", rsaD);
}

// Raw RSA with no padding check (c^d mod n), returned as a full 128-byte block so callers can read
// fixed offsets; a ciphertext not below the modulus is refused.
bool VirtualToken::Impl::RsaDecrypt(std::span<const uint8_t> cipher, std::vector<uint8_t>* plain) {
    UniqueBnCtx ctx(BN_CTX_new());
    UniqueBignum c(BN_bin2bn(cipher.data(), int(cipher.size()), nullptr));
    UniqueBignum n(BN_bin2bn(rsaN.data(), int(rsaN.size()), nullptr));
    UniqueBignum d(BN_bin2bn(rsaD.data(), int(rsaD.size()), nullptr));
    UniqueBignum m(BN_new());
    if (!ctx || !c || !n || !d || !m || BN_cmp(c.get(), n.get()) >= 0) return false;
    // Marks the exponent for OpenSSL's constant-time arithmetic, as BN_mod_exp_mont_consttime
    // expects of a secret exponent.
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp_mont_consttime(m.get(), c.get(), d.get(), n.get(), ctx.get(), nullptr)) return false;
    *plain = ToBytes(m.get(), kRsaBytes);
    return true;
}

// --- Secure channel ------------------------------------------------------------------------

VirtualToken::Impl::Reply VirtualToken::Impl::ChannelCommand(int slotIndex, bool secured,
                                                             std::span<const uint8_t> payload) {
    CommandPayload command;
    Reply reply;
    if (!DecodeCommandPayload(payload, &command)) {
        reply.linkStatus = kLinkBadMessage;
        return reply;
    }
    const uint8_t ins = command.ins, p2 = command.p2;
    // Every channel command must carry class 0x01; anything else is refused before any slot is
    // touched.
    if (command.cla != 0x01) {
        reply.linkStatus = kLinkUnknownClass;
        return reply;
    }
    // The slot named in the request frame's header; SC_REQUEST_CHANNEL ignores it and picks its
    // own.
    Slot& slot = slots[slotIndex];
    switch (ins) {
        case Command("SC_READ_DEVICE_PUBKEY").ins: {
            if (p2 != 1) {
                reply.linkStatus = kLinkBadParameter;
                return reply;
            }
            ByteWriter w;
            // Answer layout: the key size in bits (1024) as a little-endian 32-bit word, then the
            // 4-byte exponent and the 128-byte modulus as stored.
            w.WriteU32Le(kRsaBytes * 8);
            w.WriteBytes(rsaE);
            w.WriteBytes(rsaN);
            reply.payload = w.Take();
            return reply;
        }
        case Command("SC_REQUEST_CHANNEL").ins: {
            // A slot set by ForceNextSlot is used once and taken whatever its state. Otherwise the
            // search runs over slots 1 to 7 and then 0 (i % 8), taking the first one neither open
            // nor requested.
            int chosen = forcedSlot;
            forcedSlot = -1;
            for (int i = 1; chosen < 0 && i <= 8; ++i)
                if (!slots[i % 8].open && !slots[i % 8].requested) chosen = i % 8;
            if (chosen < 0) {
                reply.linkStatus = kLinkNoSlot;
                return reply;
            }
            Slot& fresh = slots[chosen];
            // The chosen slot is reset before it is marked requested, so any old key or fragments
            // in it are gone. Its owner is recorded so that CloseOpener can free it.
            fresh = Slot{};
            fresh.requested = true;
            fresh.owner = serving;
            Random(fresh.deviceData, sizeof fresh.deviceData);
            reply.payload.assign(fresh.deviceData, fresh.deviceData + 16);
            // The answer frame carries the chosen slot number in place of the request's, which
            // tells the caller which slot to use.
            reply.answerSlot = chosen;
            return reply;
        }
        case Command("SC_SET_SESSION_KEY").ins: {
            ByteReader d(command.data);
            std::span<const uint8_t> head, wrapped, mid, check;
            std::vector<uint8_t> block;
            // The data must be exactly 3 + 128 + 2 + 16 = 149 bytes: 3F 80 80, the RSA-wrapped
            // block, 40 10 and a 16-byte check. The unwrapped block must start 00 02 and hold 00
            // at offset 111 (128 - 17); the 16 bytes after that are the session key. Any mismatch,
            // or a slot not requested first, is a bad message.
            if (!slot.requested || !d.ReadBytes(3, &head) || !d.ReadBytes(kRsaBytes, &wrapped) ||
                !d.ReadBytes(2, &mid) || !d.ReadBytes(16, &check) || !d.empty() || head[0] != 0x3F ||
                head[1] != 0x80 || head[2] != 0x80 || mid[0] != 0x40 || mid[1] != 0x10 ||
                !RsaDecrypt(wrapped, &block) || block[0] != 0x00 || block[1] != 0x02 ||
                block[kRsaBytes - 17] != 0x00) {
                reply.linkStatus = kLinkBadMessage;
                return reply;
            }
            Key16 key;
            std::memcpy(key.data(), block.data() + kRsaBytes - 16, 16);
            uint8_t expected[16];
            Sm4Context ctx;
            Sm4SetKeyEnc(&ctx, key.data());
            // The caller proves it holds the key: its check must equal the slot's 16 random device
            // bytes from SC_REQUEST_CHANNEL, SM4-ECB encrypted under the new key. On a mismatch
            // the slot stays requested.
            Sm4CryptEcb(&ctx, 16, slot.deviceData, expected);
            if (std::memcmp(expected, check.data(), 16) != 0) {
                reply.linkStatus = kLinkBadMac;
                return reply;
            }
            // Only now is the slot open; Unseal and Seal then use this key for its protected
            // frames.
            slot.requested = false;
            slot.open = true;
            slot.owner = serving;
            slot.key = key;
            return reply;
        }
        case Command("SC_CLOSE_CHANNEL").ins:
            // Only a protected frame on an open slot may close it. closeAfter makes Seal reset the
            // slot after sealing, so this answer is still sealed with the session key.
            if (!secured || !slot.open) {
                reply.linkStatus = kLinkSecurity;
                return reply;
            }
            reply.closeAfter = true;
            return reply;
        default:
            reply.linkStatus = kLinkUnknownCommand;
            return reply;
    }
}

// --- In-application commands ---------------------------------------------------------------

namespace {

using ApduResult = std::pair<uint16_t, std::vector<uint8_t>>;
using ApduHandler = ApduResult (*)(VirtualToken::Impl&, const Apdu&);

ApduResult GetDevInfo(VirtualToken::Impl& impl, const Apdu&) {
    return {kSwOk, impl.DevInfo()};
}

ApduResult SetLabel(VirtualToken::Impl& impl, const Apdu& apdu) {
    // Anything up to 32 bytes is stored as sent, including an empty label, and a stored label then
    // overrides the configured one in DevInfo.
    if (apdu.data.size() > kLabelMax) return {kSwInDataLen, {}};
    if (!impl.state.Put("core/label", apdu.data)) return {kSwMemoryFailure, {}};
    return {kSwOk, {}};
}

ApduResult GenRandom(VirtualToken::Impl& impl, const Apdu& apdu) {
    // Le is the count of random bytes wanted, at most 256; an Le of 0 gives an empty answer.
    if (apdu.le > 256) return {kSwInDataLen, {}};
    std::vector<uint8_t> bytes(apdu.le);
    impl.Random(bytes.data(), bytes.size());
    // Only an answer of at least 8 bytes replaces the remembered random number; a shorter one
    // leaves the previous one in place for ChangeDevAuthKey.
    if (bytes.size() >= 8) {
        std::array<uint8_t, 8> first;
        std::memcpy(first.data(), bytes.data(), 8);
        impl.lastRandom = first;
    }
    return {kSwOk, bytes};
}

// Data: two bytes, the new key encrypted under the current one, the 4-byte MAC over the header
// (library byte order, Lc including the MAC) and the data, seeded by the last random number.
ApduResult ChangeDevAuthKey(VirtualToken::Impl& impl, const Apdu& apdu) {
    // The random number is taken and cleared before any check, so every call uses it up, even one
    // refused for its length.
    const auto random = impl.lastRandom;
    impl.lastRandom.reset();  // one random number, one attempt
    // 2 + 16 + 4 = 22 bytes; the two leading bytes are not checked.
    if (apdu.data.size() != 2 + 16 + 4) return {kSwInDataLen, {}};
    if (!random) return {kSwMacWrong, {}};
    const Key16 key = impl.AuthKey();
    // n covers the header plus the data without the MAC. The MAC input is zero-padded to a
    // multiple of 16, with 0x80 placed right after the data when n is not already a multiple of
    // 16.
    const size_t n = kApduHeaderSize + apdu.data.size() - 4;
    std::vector<uint8_t> header;
    SwapApduLengths(apdu.header, &header);
    std::vector<uint8_t> buffer((n + 15) / 16 * 16, 0);
    std::copy(header.begin(), header.end(), buffer.begin());
    std::copy(apdu.data.begin(), apdu.data.end() - 4, buffer.begin() + kApduHeaderSize);
    if (n % 16) buffer[n] = 0x80;
    // IV: the 8 remembered random bytes followed by 8 zeros. The loop is an SM4 CBC-MAC, and only
    // the first 4 bytes of its last block are compared.
    uint8_t chain[16] = {};
    std::memcpy(chain, random->data(), 8);
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    for (size_t b = 0; b < buffer.size() / 16; ++b) {
        for (int i = 0; i < 16; ++i) chain[i] ^= buffer[b * 16 + size_t(i)];
        Sm4CryptEcb(&ctx, 16, chain, chain);
    }
    if (std::memcmp(chain, apdu.data.data() + apdu.data.size() - 4, 4) != 0) return {kSwMacWrong, {}};
    uint8_t newKey[16];
    Sm4Context dec;
    Sm4SetKeyDec(&dec, key.data());
    // The new key is the 16 bytes after the two leading ones, SM4-ECB decrypted under the current
    // key. Once stored, AuthKey returns it in place of the link settings' key.
    Sm4CryptEcb(&dec, 16, apdu.data.data() + 2, newKey);
    const bool stored = impl.state.Put("core/devauthkey", std::span<const uint8_t>(newKey, 16));
    // Clears the plain new key from the stack whether or not storing worked.
    std::memset(newKey, 0, sizeof newKey);
    if (!stored) return {kSwMemoryFailure, {}};
    return {kSwOk, {}};
}

// Rows match on the INS byte of their command table entry; RunApdu then checks the class.
struct ApduRow {
    const CommandInfo& command;
    ApduHandler handler;
};

constexpr ApduRow kApduTable[] = {
    {Command("GM_GET_DEV_INFO"), GetDevInfo},
    {Command("GM_SET_LABEL"), SetLabel},
    {Command("GM_GEN_RANDOM"), GenRandom},
    {Command("GM_CHANGE_DEV_AUTH_KEY"), ChangeDevAuthKey},
};

// The P1, P2 and Le rules of the command table are held by the object model's dispatcher; the
// commands answered here have none it would hold.
static_assert(std::all_of(std::begin(kApduTable), std::end(kApduTable),
                          [](const ApduRow& row) { return ChecksNothing(row.command.request); }));

// Text longer than width is cut to width bytes, and shorter text is followed by zeros up to width.
void WriteText(ByteWriter& w, const std::string& text, size_t width) {
    const size_t n = std::min(text.size(), width);
    w.WriteBytes(text.data(), n);
    w.WriteZeros(width - n);
}

}  // namespace

// A row whose INS matches but whose class differs is refused at once, with no fallback to the
// module.
std::pair<uint16_t, std::vector<uint8_t>> VirtualToken::Impl::RunApdu(const Apdu& apdu) {
    for (const ApduRow& row : kApduTable) {
        if (row.command.ins != apdu.ins) continue;
        if (row.command.sendCla != apdu.cla) return {kSwInsNotSupported, {}};
        return row.handler(*this, apdu);
    }
    // The rest of the command table goes to the module registered for it (the GM/T object model).
    const CommandInfo* known = FindCommand(kMtypeApplication, 0x80, apdu.ins);
    auto module = families.find({kMtypeApplication, 0x80});
    if (!known || known->sendCla != apdu.cla || module == families.end()) return {kSwInsNotSupported, {}};
    // Forwarded with slot 0 and marked secured. promptExpired and answeringPrompt let the module
    // tell a re-run for a standing prompt, or one past its time-out.
    FamilyRequest request{kMtypeApplication, apdu.cla, apdu.ins,     apdu.p1, apdu.p2, 0, true,
                          apdu.data,         apdu.le,  promptExpired};
    request.prompt = answeringPrompt;
    TokenContext context{self, state, keyPress, [this](uint8_t* out, size_t n) { Random(out, n); }};
    FamilyAnswer answer = module->second(request, context);
    // Raised so that ProcessFrame or AnswerPrompt opens or keeps the prompt; they then replace the
    // status and data returned here.
    if (answer.awaitUser) handlerAwaitsUser = true;
    return {answer.sw, std::move(answer.data)};
}

std::vector<uint8_t> VirtualToken::Impl::DevInfo() {
    std::string label = options.label;
    // A label stored by SetLabel wins over options.label, even an empty one.
    if (auto stored = state.Get("core/label")) label.assign(stored->begin(), stored->end());
    std::string serial = options.serialNumber;
    // With no configured serial number, the first 8 modulus bytes written as 16 upper-case hex
    // digits serve as the serial; a modulus starting 0xA1 0x03 gives a serial starting "A103".
    if (serial.empty()) {
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < 8; ++i) {
            serial += kHex[rsaN[i] >> 4];
            serial += kHex[rsaN[i] & 15];
        }
    }
    ByteWriter w;
    w.WriteU8(1);
    w.WriteU8(0);
    WriteText(w, "Norqix", 64);
    WriteText(w, "Norqix", 64);
    WriteText(w, label, 32);
    WriteText(w, serial, 32);
    w.WriteU8(1);  // hardware version
    w.WriteU8(0);
    w.WriteU8(1);  // firmware version
    w.WriteU8(0);
    w.WriteU32Le(0x00000401 | 0x00000402);  // SM4 ECB, CBC
    w.WriteU32Le(0x00010000 | 0x00020100);  // RSA, SM2
    w.WriteU32Le(0x00000001);               // SM3
    w.WriteU32Le(0x00000401);               // device authentication with SM4 ECB
    w.WriteU32Le(64 * 1024);
    w.WriteU32Le(60 * 1024);
    w.WriteZeros(64);
    std::vector<uint8_t> info = w.Take();
    info.resize(kDevInfoSize);
    return info;
}

}  // namespace nqx::vtoken
