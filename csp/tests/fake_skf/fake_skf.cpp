// A test double of NQL_GM_7702: the SKF exports VxImpl binds, with tokens in memory. It refuses what
// the token would: unknown handles, a wrong device cryptogram, keys it does not hold.
// A stand-in defines the exports with its own parameter types: the interface's declarations of them
// are left out.
#define NQX_SKF_STAND_IN
#include "fake_skf.h"

#include <windows.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/openssl_owners.h"
#include "rsa_codec.h"
#include "skf_api.h"

using namespace nqx::skf;
using namespace nqx::csp;
using namespace nqx;

namespace {

constexpr SkfResult SAR_CONTAINER_NOT_EXISTS = 0x0A000031;
constexpr SkfResult SAR_CONTAINER_EXISTS = 0x0A000032;
constexpr SkfResult SAR_NOT_AUTHENTICATED = 0x0A000033;

// sign and exchange stay empty until generated or imported, and an empty certificate vector means
// no certificate is stored.
struct Container {
    std::string name;
    uint16_t id = 0;
    UniquePkey sign;
    UniquePkey exchange;
    std::vector<uint8_t> signCert, exchangeCert;
};

// Applications and containers both draw ids from the token's nextId, so an id is unique within its
// token.
struct App {
    std::string name;
    uint16_t id = 0;
    std::list<Container> containers;
};

// challenge holds the last 8-byte random draw zero-padded to 16, for SKF_DevAuth; authenticated
// reflects the last SKF_DevAuth and gates SKF_CreateApplication.
struct Token {
    std::string name, label;
    std::list<App> apps;
    uint16_t nextId = 1;
    uint8_t challenge[16] = {};
    bool authenticated = false;
};

// A key session from SKF_SetSymmKey or a hash session from SKF_DigestInit; its handle is its own
// address in g_sessions.
struct Session {
    uint8_t kind = 0;  // the record kind byte the library uses: 0 key, 1 hash
    Token* token = nullptr;
    SkfHandle device = nullptr;  // as in the library, a session dies with its device connection
    std::vector<uint8_t> key;
    uint32_t alg = 0;
    UniqueCipherCtx cipher;
    UniqueMdCtx digest;
};

// Connection handles are the addresses of these in g_devices; several connections may point to the
// same token.
struct DeviceHandle {
    Token* token;
};

// Guards the token and handle lists below. std::list keeps element addresses stable across other
// insertions and erasures, which is what lets addresses serve as handles.
std::mutex g_mutex;
std::list<Token> g_tokens;
std::array<uint8_t, 16> g_devAuthKey{};
uint32_t g_pinResult = SAR_OK;
uint32_t g_pinRetries = 6;
bool g_breakDecrypt = false;
std::list<DeviceHandle> g_devices;
// Application and container handles are zero-filled byte records carrying the device handle and
// ids at the kApp and kContainer offsets.
std::list<std::array<uint8_t, kAppRecordSize>> g_apps;
std::list<std::array<uint8_t, kContainerRecordSize>> g_containers;
std::list<Session> g_sessions;

// A handle is valid only if it is the address of a live element, so closed or foreign values are
// refused before being dereferenced; the search is linear.
template <typename List, typename T>
bool Holds(List& list, const T* item) {
    for (auto& e : list)
        if (static_cast<const void*>(&e) == static_cast<const void*>(item)) return true;
    return false;
}

template <typename List>
void Erase(List& list, const void* item) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (static_cast<const void*>(&*it) == item) {
            list.erase(it);
            return;
        }
}

// Null for any value that is not a live connection.
Token* TokenOf(SkfHandle dev) {
    auto* d = static_cast<DeviceHandle*>(dev);
    return Holds(g_devices, d) ? d->token : nullptr;
}

// Reads through memcpy, so a field at any offset of a record needs no alignment.
template <typename T>
T Field(const void* record, size_t offset) {
    T v{};
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// Resolves an application handle through the device handle and id stored in its record; it fails
// once the record is closed, its connection is gone or the application no longer exists.
App* AppOf(SkfHandle app) {
    auto* rec = static_cast<std::array<uint8_t, kAppRecordSize>*>(app);
    if (!Holds(g_apps, rec)) return nullptr;
    Token* token = TokenOf(Field<SkfHandle>(rec->data(), kAppDeviceOffset));
    if (!token) return nullptr;
    const uint16_t id = Field<uint16_t>(rec->data(), kAppIdOffset);
    for (App& a : token->apps)
        if (a.id == id) return &a;
    return nullptr;
}

Container* FindContainer(Token* token, uint16_t appId, uint16_t conId) {
    if (!token) return nullptr;
    for (App& a : token->apps)
        if (a.id == appId)
            for (Container& c : a.containers)
                if (c.id == conId) return &c;
    return nullptr;
}

// Like AppOf, but a container also needs its application id and its own id to match on the token.
Container* ContainerOf(SkfHandle con) {
    auto* rec = static_cast<std::array<uint8_t, kContainerRecordSize>*>(con);
    if (!Holds(g_containers, rec)) return nullptr;
    return FindContainer(TokenOf(Field<SkfHandle>(rec->data(), kContainerDeviceOffset)),
                         Field<uint16_t>(rec->data(), kContainerAppIdOffset),
                         Field<uint16_t>(rec->data(), kContainerIdOffset));
}

// A session is usable only while the connection it was made on is open, so disconnecting
// invalidates its sessions without erasing them.
Session* SessionOf(SkfHandle h) {
    auto* s = static_cast<Session*>(h);
    return Holds(g_sessions, s) && Holds(g_devices, static_cast<DeviceHandle*>(s->device)) ? s : nullptr;
}

// Writes the names as a double-null-terminated list, e.g. {"A","BC"} becomes A\0BC\0\0 of size 6
// and an empty list a lone \0 of size 1; with out null only the needed size is reported.
SkfResult WriteMultiString(const std::vector<std::string>& names, char* out, uint32_t* size) {
    std::string all;
    for (const auto& n : names) all += n + '\0';
    all += '\0';
    if (!out) {
        *size = uint32_t(all.size());
        return SAR_OK;
    }
    if (*size < all.size()) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(out, all.data(), all.size());
    *size = uint32_t(all.size());
    return SAR_OK;
}

// Each open makes a new record, so opening the same application twice gives two handles that close
// separately.
SkfHandle NewAppRecord(SkfHandle dev, uint16_t id) {
    auto& rec = g_apps.emplace_back();
    rec.fill(0);
    std::memcpy(rec.data() + kAppIdOffset, &id, 2);
    std::memcpy(rec.data() + kAppDeviceOffset, &dev, sizeof dev);
    return rec.data();
}

SkfHandle NewContainerRecord(SkfHandle dev, uint16_t appId, uint16_t id) {
    auto& rec = g_containers.emplace_back();
    rec.fill(0);
    std::memcpy(rec.data() + kContainerIdOffset, &id, 2);
    std::memcpy(rec.data() + kContainerAppIdOffset, &appId, 2);
    std::memcpy(rec.data() + kContainerDeviceOffset, &dev, sizeof dev);
    return rec.data();
}

// Null on failure, which callers turn into SAR_FAIL.
UniquePkey NewRsa(uint32_t bits) {
    return UniquePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)));
}

// A raw RSA operation (no padding) with the public or private half.
bool RawRsa(EVP_PKEY* key, bool usePrivate, const uint8_t* in, size_t inLen, std::vector<uint8_t>* out) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx) return false;
    size_t n = 0;
    if (usePrivate) {
        if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
            EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, inLen) != 1)
            return false;
        out->assign(n, 0);
        if (EVP_PKEY_decrypt(ctx.get(), out->data(), &n, in, inLen) != 1) return false;
    } else {
        if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
            EVP_PKEY_encrypt(ctx.get(), nullptr, &n, in, inLen) != 1)
            return false;
        out->assign(n, 0);
        if (EVP_PKEY_encrypt(ctx.get(), out->data(), &n, in, inLen) != 1) return false;
    }
    out->resize(n);
    return true;
}

// One-shot SM4 in ECB or CBC; out gets len plus 16 bytes, room for a padding block, and is then
// trimmed to what was written.
bool Sm4(bool encrypt, bool cbc, bool pad, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
         size_t len, std::vector<uint8_t>* out) {
    UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    out->assign(len + 16, 0);
    int n = 0, tail = 0;
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, key, iv, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out->data(), &n, in, int(len)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out->data() + n, &tail) != 1)
        return false;
    out->resize(size_t(n + tail));
    return true;
}

}  // namespace

extern "C" {

// Every outstanding handle becomes invalid, and the PIN answer and decrypt break return to their
// defaults; the device-authentication key is kept.
void FakeSkf_Reset(int count) {
    std::lock_guard lock(g_mutex);
    g_sessions.clear();
    g_devices.clear();
    g_apps.clear();
    g_containers.clear();
    g_tokens.clear();
    g_pinResult = SAR_OK;
    g_pinRetries = 6;
    g_breakDecrypt = false;
    for (int i = 0; i < count; ++i) {
        Token& t = g_tokens.emplace_back();
        // Token i is named NQL-TOKEN-i, e.g. NQL-TOKEN-0 and NQL-TOKEN-1 for count 2;
        // SKF_ConnectDev matches on these names.
        t.name = "NQL-TOKEN-" + std::to_string(i);
        t.label = "Norqal Key " + std::to_string(i) + " with a long label";
    }
}

void FakeSkf_SetDevAuthKey(const uint8_t key[16]) {
    std::memcpy(g_devAuthKey.data(), key, 16);
}

// token is an index into g_tokens and must be in range.
void FakeSkf_AddApplication(int token, const char* name) {
    std::lock_guard lock(g_mutex);
    auto it = std::next(g_tokens.begin(), token);
    App& a = it->apps.emplace_back();
    a.name = name;
    a.id = it->nextId++;
}

// The container is added to each application of that name on the token.
void FakeSkf_AddContainer(int token, const char* app, const char* name) {
    std::lock_guard lock(g_mutex);
    auto it = std::next(g_tokens.begin(), token);
    for (App& a : it->apps)
        if (a.name == app) {
            Container& c = a.containers.emplace_back();
            c.name = name;
            c.id = it->nextId++;
        }
}

// Sets what every later SKF_VerifyPIN returns and the retry count it reports, until the next
// reset.
void FakeSkf_SetPinAnswer(uint32_t result, uint32_t retries) {
    g_pinResult = result;
    g_pinRetries = retries;
}

int FakeSkf_OpenDevices() {
    std::lock_guard lock(g_mutex);
    return int(g_devices.size());
}

int FakeSkf_OpenSessions() {
    std::lock_guard lock(g_mutex);
    return int(g_sessions.size());
}

// Arms a one-shot corruption of the next private-key result from SKF_Transmit.
void FakeSkf_BreakNextDecrypt() {
    g_breakDecrypt = true;
}

// A token index out of range reports 0 rather than failing.
int FakeSkf_HasContainer(int token, const char* app, const char* name) {
    std::lock_guard lock(g_mutex);
    if (token < 0 || size_t(token) >= g_tokens.size()) return 0;
    for (const App& a : std::next(g_tokens.begin(), token)->apps)
        if (a.name == app)
            for (const Container& c : a.containers)
                if (c.name == name) return 1;
    return 0;
}

#define EXPORT __declspec(dllexport) SkfResult __stdcall

// The first parameter is ignored.
EXPORT SKF_EnumDev(int, char* names, uint32_t* size) {
    if (!size) return SAR_INVALIDHANDLEERR;
    std::lock_guard lock(g_mutex);
    std::vector<std::string> list;
    for (const Token& t : g_tokens) list.push_back(t.name);
    return WriteMultiString(list, names, size);
}

EXPORT SKF_ConnectDev(const char* name, SkfHandle* dev) {
    if (!name || !dev) return SAR_INVALIDHANDLEERR;
    std::lock_guard lock(g_mutex);
    for (Token& t : g_tokens)
        if (t.name == name) {
            *dev = &g_devices.emplace_back(DeviceHandle{&t});
            return SAR_OK;
        }
    // An unknown name gives a nonzero result and leaves *dev untouched.
    return 6;
}

// Records and sessions made on this connection stay in their lists, but their lookups fail from
// now on.
EXPORT SKF_DisConnectDev(SkfHandle dev) {
    std::lock_guard lock(g_mutex);
    if (!TokenOf(dev)) return SAR_INVALIDHANDLEERR;
    Erase(g_devices, dev);
    ::SetLastError(ERROR_SUCCESS);  // as the library's link does when it closes a connection
    return SAR_OK;
}

EXPORT SKF_GetDevInfo(SkfHandle dev, DEVINFO* info) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !info) return SAR_INVALIDHANDLEERR;
    *info = DEVINFO{};
    // The label is copied up to the field's size, with no terminator when it fills the field;
    // 0x401 is the value SKF_SetSymmKey takes for SM4 ECB.
    std::memcpy(info->Label, t->label.data(), std::min(t->label.size(), sizeof info->Label));
    info->DevAuthAlgId = 0x401;
    return SAR_OK;
}

EXPORT SKF_GenRandom(SkfHandle dev, uint8_t* out, uint32_t len) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !out) return SAR_INVALIDHANDLEERR;
    RAND_bytes(out, int(len));
    // Only an 8-byte draw becomes the challenge, zero-padded to 16; other lengths leave the
    // current challenge in place.
    if (len == 8) {
        std::memset(t->challenge, 0, 16);
        std::memcpy(t->challenge, out, 8);
    }
    return SAR_OK;
}

EXPORT SKF_DevAuth(SkfHandle dev, uint8_t* data, uint32_t len) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !data) return SAR_INVALIDHANDLEERR;
    if (len != 16) return SAR_INDATALENERR;
    std::vector<uint8_t> expected;
    // The expected cryptogram is the 16-byte challenge encrypted with SM4 ECB, without padding,
    // under the device-authentication key.
    if (!Sm4(true, false, false, g_devAuthKey.data(), nullptr, t->challenge, 16, &expected)) return SAR_FAIL;
    // A failed attempt also clears any earlier authentication.
    t->authenticated = std::memcmp(expected.data(), data, 16) == 0;
    return t->authenticated ? SAR_OK : SAR_FAIL;
}

EXPORT SKF_EnumApplication(SkfHandle dev, char* names, uint32_t* size) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !size) return SAR_INVALIDHANDLEERR;
    std::vector<std::string> list;
    for (const App& a : t->apps) list.push_back(a.name);
    return WriteMultiString(list, names, size);
}

EXPORT SKF_OpenApplication(SkfHandle dev, const char* name, SkfHandle* app) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !name || !app) return SAR_INVALIDPARAMERR;
    for (const App& a : t->apps)
        if (a.name == name) {
            *app = NewAppRecord(dev, a.id);
            return SAR_OK;
        }
    return SAR_APPLICATION_NOT_EXISTS;
}

EXPORT SKF_CreateApplication(SkfHandle dev, const char* name, const char* adminPin, uint32_t,
                             const char* userPin, uint32_t, uint32_t, SkfHandle* app) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    // The PINs are checked for presence, and the user PIN for length, but none of them is stored.
    if (!t || !name || !app || !adminPin || !userPin) return SAR_INVALIDHANDLEERR;
    if (!t->authenticated) return SAR_NOT_AUTHENTICATED;
    // A user PIN longer than 16 characters is refused, before anything is created.
    if (std::strlen(userPin) > 16) return 0x0A000027;
    App& a = t->apps.emplace_back();
    a.name = name;
    a.id = t->nextId++;
    *app = NewAppRecord(dev, a.id);
    return SAR_OK;
}

EXPORT SKF_CloseApplication(SkfHandle app) {
    std::lock_guard lock(g_mutex);
    if (!Holds(g_apps, static_cast<std::array<uint8_t, kAppRecordSize>*>(app))) return SAR_INVALIDHANDLEERR;
    Erase(g_apps, app);
    return SAR_OK;
}

// The PIN's content plays no part: the result and the retry count come from FakeSkf_SetPinAnswer.
EXPORT SKF_VerifyPIN(SkfHandle app, uint32_t, const char* pin, uint32_t* retry) {
    std::lock_guard lock(g_mutex);
    if (!AppOf(app) || !pin || !retry) return SAR_INVALIDHANDLEERR;
    *retry = g_pinRetries;
    return g_pinResult;
}

EXPORT SKF_EnumContainer(SkfHandle app, char* names, uint32_t* size) {
    std::lock_guard lock(g_mutex);
    App* a = AppOf(app);
    if (!a || !size) return SAR_INVALIDHANDLEERR;
    std::vector<std::string> list;
    for (const Container& c : a->containers) list.push_back(c.name);
    return WriteMultiString(list, names, size);
}

EXPORT SKF_OpenContainer(SkfHandle app, const char* name, SkfHandle* con) {
    std::lock_guard lock(g_mutex);
    App* a = AppOf(app);
    if (!a || !name || !con) return SAR_INVALIDHANDLEERR;
    for (const Container& c : a->containers)
        if (c.name == name) {
            *con = NewContainerRecord(Field<SkfHandle>(app, kAppDeviceOffset), a->id, c.id);
            return SAR_OK;
        }
    return SAR_CONTAINER_NOT_EXISTS;
}

EXPORT SKF_CreateContainer(SkfHandle app, const char* name, SkfHandle* con) {
    std::lock_guard lock(g_mutex);
    App* a = AppOf(app);
    if (!a || !name || !con) return SAR_INVALIDPARAMERR;
    // Names must be 1 to 64 characters long and unique within the application.
    if (std::strlen(name) == 0 || std::strlen(name) > 64) return 0x0A000009;
    for (const Container& c : a->containers)
        if (c.name == name) return SAR_CONTAINER_EXISTS;
    SkfHandle dev = Field<SkfHandle>(app, kAppDeviceOffset);
    Container& c = a->containers.emplace_back();
    c.name = name;
    c.id = TokenOf(dev)->nextId++;
    *con = NewContainerRecord(dev, a->id, c.id);
    return SAR_OK;
}

EXPORT SKF_DeleteContainer(SkfHandle app, const char* name) {
    std::lock_guard lock(g_mutex);
    App* a = AppOf(app);
    if (!a || !name) return SAR_INVALIDHANDLEERR;
    for (auto it = a->containers.begin(); it != a->containers.end(); ++it)
        if (it->name == name) {
            a->containers.erase(it);
            return SAR_OK;
        }
    return SAR_APPLICATION_NOT_EXISTS;
}

EXPORT SKF_CloseContainer(SkfHandle con) {
    std::lock_guard lock(g_mutex);
    if (!Holds(g_containers, static_cast<std::array<uint8_t, kContainerRecordSize>*>(con)))
        return SAR_INVALIDHANDLEERR;
    Erase(g_containers, con);
    return SAR_OK;
}

// Only the signature key is generated, replacing any previous one, and only for 1024 or 2048 bits.
EXPORT SKF_GenRSAKeyPair(SkfHandle con, uint32_t bits, RSAPUBLICKEYBLOB* pub) {
    std::lock_guard lock(g_mutex);
    Container* c = ContainerOf(con);
    if (!c || !pub) return SAR_INVALIDHANDLEERR;
    if (bits != 1024 && bits != 2048) return SAR_INDATAERR;
    c->sign = NewRsa(bits);
    return c->sign && RsaToSkfPublic(c->sign.get(), pub) ? SAR_OK : SAR_FAIL;
}

EXPORT SKF_GenECCKeyPair(SkfHandle con, uint32_t alg, ECCPUBLICKEYBLOB* pub) {
    std::lock_guard lock(g_mutex);
    if (!ContainerOf(con) || !pub) return SAR_INVALIDHANDLEERR;
    if (alg != kSm2SignatureAlg) return SAR_INDATAERR;
    UniquePkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    uint8_t point[65];
    size_t n = 0;
    if (!key ||
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n) != 1 ||
        n != 65)
        return SAR_FAIL;
    *pub = ECCPUBLICKEYBLOB{};
    pub->BitLen = 256;
    // The uncompressed point is a format byte then X and Y of 32 bytes each; each coordinate goes
    // right-aligned at offset 32 of its field.
    std::memcpy(pub->XCoordinate + 32, point + 1, 32);
    std::memcpy(pub->YCoordinate + 32, point + 33, 32);
    return SAR_OK;
}

// A nonzero sign picks the signature key and zero the exchange key; with blob null only the size
// is reported.
EXPORT SKF_ExportPublicKey(SkfHandle con, int sign, uint8_t* blob, uint32_t* len) {
    std::lock_guard lock(g_mutex);
    Container* c = ContainerOf(con);
    if (!c || !len) return SAR_INVALIDHANDLEERR;
    EVP_PKEY* key = sign ? c->sign.get() : c->exchange.get();
    if (!key) return SAR_KEYNOTFOUNTERR;
    if (!blob) {
        *len = sizeof(RSAPUBLICKEYBLOB);
        return SAR_OK;
    }
    if (*len < sizeof(RSAPUBLICKEYBLOB)) return SAR_BUFFER_TOO_SMALL;
    RSAPUBLICKEYBLOB pub{};
    if (!RsaToSkfPublic(key, &pub)) return SAR_FAIL;
    std::memcpy(blob, &pub, sizeof pub);
    *len = sizeof pub;
    return SAR_OK;
}

// A fresh pair on each call, returned with its private parts; nothing is kept on the token.
EXPORT SKF_GenExtRSAKey(SkfHandle dev, uint32_t bits, RSAPRIVATEKEYBLOB* pri) {
    std::lock_guard lock(g_mutex);
    if (!TokenOf(dev) || !pri) return SAR_INVALIDHANDLEERR;
    UniquePkey key = NewRsa(bits);
    return key && RsaToSkfPrivate(key.get(), pri) ? SAR_OK : SAR_FAIL;
}

EXPORT SKF_ImportRSAKeyPair(SkfHandle con, uint32_t symAlg, uint8_t* wrapped, uint32_t wrappedLen,
                            uint8_t* encrypted, uint32_t encryptedLen) {
    std::lock_guard lock(g_mutex);
    Container* c = ContainerOf(con);
    if (!c || !wrapped || !encrypted) return SAR_INVALIDHANDLEERR;
    if (symAlg != 0x401 || !c->sign) return SAR_INDATAERR;
    // The session key comes under the container's signature key, PKCS #1 type 2.
    std::vector<uint8_t> block;
    if (!RawRsa(c->sign.get(), true, wrapped, wrappedLen, &block)) return SAR_FAIL;
    // Raw decryption can drop leading zeros, so the block is left-padded back to the modulus size;
    // e.g. a 128-byte modulus and a 127-byte result gain one zero.
    block.insert(block.begin(), size_t(EVP_PKEY_get_size(c->sign.get())) - block.size(), 0);
    size_t zero = 2;
    while (zero < block.size() && block[zero]) ++zero;
    // The block must be 00 02, nonzero padding, a 00 separator, then exactly 16 key bytes: with
    // the separator at index zero that is zero + 17 == size. A block with no separator leaves zero
    // at the end and fails.
    if (block[0] != 0 || block[1] != 2 || zero + 17 != block.size()) return SAR_INDATAERR;
    std::vector<uint8_t> der;
    if (!Sm4(false, false, true, block.data() + zero + 1, nullptr, encrypted, encryptedLen, &der))
        return SAR_INDATAERR;
    UniquePkey key = RsaFromDer(der, true);
    if (!key) return SAR_INDATAERR;
    // Only a key that parsed replaces the old exchange key.
    c->exchange = std::move(key);
    return SAR_OK;
}

// The first 16 key bytes are copied; 0x401 selects ECB and 0x402 CBC in CipherInit.
EXPORT SKF_SetSymmKey(SkfHandle dev, uint8_t* key, uint32_t alg, SkfHandle* handle) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !key || !handle) return SAR_INVALIDHANDLEERR;
    if (alg != 0x401 && alg != 0x402) return SAR_INDATAERR;  // SM4 only in this double
    Session& s = g_sessions.emplace_back();
    s.token = t;
    s.device = dev;
    s.key.assign(key, key + 16);
    s.alg = alg;
    *handle = &s;
    return SAR_OK;
}

// Each init replaces the cipher context, so a session can be reused in either direction; padding
// is off, so updates must be whole 16-byte blocks.
static SkfResult CipherInit(SkfHandle h, const BLOCKCIPHERPARAM& param, bool encrypt) {
    std::lock_guard lock(g_mutex);
    Session* s = SessionOf(h);
    if (!s || s->kind != 0) return SAR_INVALIDHANDLEERR;
    const bool cbc = s->alg == 0x402;
    // CBC needs a 16-byte IV; ECB ignores the parameter.
    if (cbc && param.IVLen != 16) return SAR_INDATAERR;
    s->cipher.reset(EVP_CIPHER_CTX_new());
    if (EVP_CipherInit_ex(s->cipher.get(), cbc ? EVP_sm4_cbc() : EVP_sm4_ecb(), nullptr, s->key.data(),
                          cbc ? param.IV : nullptr, encrypt ? 1 : 0) != 1)
        return SAR_FAIL;
    EVP_CIPHER_CTX_set_padding(s->cipher.get(), 0);
    return SAR_OK;
}

EXPORT SKF_EncryptInit(SkfHandle h, BLOCKCIPHERPARAM param) {
    return CipherInit(h, param, true);
}

EXPORT SKF_DecryptInit(SkfHandle h, BLOCKCIPHERPARAM param) {
    return CipherInit(h, param, false);
}

// Encrypt and decrypt share this, the direction having been fixed at init; without padding the
// output is as long as the input, and with out null only that length is reported.
static SkfResult CipherUpdate(SkfHandle h, uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) {
    std::lock_guard lock(g_mutex);
    Session* s = SessionOf(h);
    if (!s || !s->cipher || !in || !outLen) return SAR_INVALIDHANDLEERR;
    if (inLen % 16 != 0) return SAR_INDATALENERR;
    if (!out) {
        *outLen = inLen;
        return SAR_OK;
    }
    if (*outLen < inLen) return SAR_BUFFER_TOO_SMALL;
    int n = 0;
    if (EVP_CipherUpdate(s->cipher.get(), out, &n, in, int(inLen)) != 1) return SAR_FAIL;
    *outLen = uint32_t(n);
    return SAR_OK;
}

EXPORT SKF_EncryptUpdate(SkfHandle h, uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) {
    return CipherUpdate(h, in, inLen, out, outLen);
}

EXPORT SKF_DecryptUpdate(SkfHandle h, uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) {
    return CipherUpdate(h, in, inLen, out, outLen);
}

// SM3 only; the public key and ID parameters are ignored. kind 1 keeps this session out of the
// cipher calls.
EXPORT SKF_DigestInit(SkfHandle dev, uint32_t alg, ECCPUBLICKEYBLOB*, uint8_t*, uint32_t, SkfHandle* hash) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !hash) return SAR_INVALIDHANDLEERR;
    if (alg != kDigestSm3) return SAR_INDATAERR;
    Session& s = g_sessions.emplace_back();
    s.kind = 1;
    s.token = t;
    s.device = dev;
    s.digest.reset(EVP_MD_CTX_new());
    EVP_DigestInit_ex(s.digest.get(), EVP_sm3(), nullptr);
    *hash = &s;
    return SAR_OK;
}

EXPORT SKF_DigestUpdate(SkfHandle h, uint8_t* data, uint32_t len) {
    std::lock_guard lock(g_mutex);
    Session* s = SessionOf(h);
    if (!s || s->kind != 1 || !data) return SAR_INVALIDHANDLEERR;
    return EVP_DigestUpdate(s->digest.get(), data, len) == 1 ? SAR_OK : SAR_FAIL;
}

// SM3 output is 32 bytes; a null out reports that size without finishing the digest, so the
// session can still be finalised afterwards.
EXPORT SKF_DigestFinal(SkfHandle h, uint8_t* out, uint32_t* len) {
    std::lock_guard lock(g_mutex);
    Session* s = SessionOf(h);
    if (!s || s->kind != 1 || !len) return SAR_INVALIDHANDLEERR;
    if (!out) {
        *len = 32;
        return SAR_OK;
    }
    if (*len < 32) return SAR_BUFFER_TOO_SMALL;
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(s->digest.get(), out, &n) != 1) return SAR_FAIL;
    *len = n;
    return SAR_OK;
}

// Closes key and hash sessions alike, freeing their cipher or digest state with them.
EXPORT SKF_CloseHandle(SkfHandle h) {
    std::lock_guard lock(g_mutex);
    if (!Holds(g_sessions, static_cast<Session*>(h))) return SAR_INVALIDHANDLEERR;
    Erase(g_sessions, h);
    return SAR_OK;
}

// A raw public-key operation with a caller-supplied key; the input must be exactly the modulus
// length, e.g. 256 bytes for BitLen 2048, and a null out is treated like a short buffer.
EXPORT SKF_ExtRSAPubKeyOperation(SkfHandle dev, RSAPUBLICKEYBLOB* pub, uint8_t* in, uint32_t inLen,
                                 uint8_t* out, uint32_t* outLen) {
    std::lock_guard lock(g_mutex);
    if (!TokenOf(dev) || !pub || !in || !outLen) return SAR_INVALIDHANDLEERR;
    UniquePkey key = RsaFromSkfPublic(*pub);
    std::vector<uint8_t> result;
    if (!key || inLen != pub->BitLen / 8 || !RawRsa(key.get(), false, in, inLen, &result))
        return SAR_INDATAERR;
    if (!out || *outLen < result.size()) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(out, result.data(), result.size());
    *outLen = uint32_t(result.size());
    return SAR_OK;
}

EXPORT SKF_RSAVerify(SkfHandle dev, RSAPUBLICKEYBLOB* pub, uint8_t* data, uint32_t len, uint8_t* sig,
                     uint32_t sigLen) {
    std::lock_guard lock(g_mutex);
    if (!TokenOf(dev) || !pub || !data || !sig) return SAR_INVALIDHANDLEERR;
    UniquePkey key = RsaFromSkfPublic(*pub);
    UniquePkeyCtx ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return SAR_FAIL;
    // The signature is checked against data as given, with PKCS #1 v1.5 padding and no hashing
    // here.
    return EVP_PKEY_verify(ctx.get(), sig, sigLen, data, len) == 1 ? SAR_OK : 0x0A00001A;
}

// Private-key decryption in a command buffer: bytes 0 and 1 must be 80 5C, byte 2 picks the key (1
// the signature key, else the exchange key), bytes 4 and 5 hold the payload length plus 8, bytes 8
// to 11 the application and container ids, byte 12 allows the armed break, and the ciphertext
// starts at byte 16.
EXPORT SKF_Transmit(SkfHandle dev, uint8_t* cmd, uint32_t cmdLen, uint8_t* out, uint32_t* outLen) {
    std::lock_guard lock(g_mutex);
    Token* t = TokenOf(dev);
    if (!t || !cmd || !out || !outLen) return SAR_INVALIDHANDLEERR;
    if (cmdLen < 16 || cmd[0] != 0x80 || cmd[1] != 0x5C) return 0x0A006D00;
    // Little-endian; for example bytes 0x88 0x00 give 136 - 8 = 128 payload bytes, so cmdLen must
    // be 144.
    const size_t n = size_t(cmd[4] | cmd[5] << 8) - 8;
    if (cmdLen != n + 16) return 0x0A006700;
    Container* c = FindContainer(t, uint16_t(cmd[8] | cmd[9] << 8), uint16_t(cmd[10] | cmd[11] << 8));
    if (!c) return 0x0A006A82;
    EVP_PKEY* key = cmd[2] == 1 ? c->sign.get() : c->exchange.get();
    if (!key) return 0x0A006A88;
    std::vector<uint8_t> result;
    if (!RawRsa(key, true, cmd + 16, n, &result)) return 0x0A006A80;
    // Left-padded with zeros back to the input length, as in SKF_ImportRSAKeyPair.
    result.insert(result.begin(), n - result.size(), 0);
    // An armed break applies only when byte 12 is 0; it sets the block's second byte to 01, so a
    // PKCS #1 type 2 check on the result fails, and then disarms itself.
    if (cmd[12] == 0 && g_breakDecrypt) {
        g_breakDecrypt = false;
        result[1] = 0x01;
    }
    if (*outLen < result.size()) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(out, result.data(), result.size());
    *outLen = uint32_t(result.size());
    return SAR_OK;
}

EXPORT SKF_ExportCertificate(SkfHandle con, int sign, uint8_t* cert, uint32_t* len) {
    std::lock_guard lock(g_mutex);
    Container* c = ContainerOf(con);
    if (!c || !len) return SAR_INVALIDHANDLEERR;
    // sign picks the signature certificate; an empty one counts as absent.
    const std::vector<uint8_t>& stored = sign ? c->signCert : c->exchangeCert;
    if (stored.empty()) return SAR_KEYNOTFOUNTERR;
    if (!cert) {
        *len = uint32_t(stored.size());
        return SAR_OK;
    }
    if (*len < stored.size()) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(cert, stored.data(), stored.size());
    *len = uint32_t(stored.size());
    return SAR_OK;
}

// Any previous certificate is replaced; len 0 stores an empty one, which SKF_ExportCertificate
// then reports as absent.
EXPORT SKF_ImportCertificate(SkfHandle con, int sign, uint8_t* cert, uint32_t len) {
    std::lock_guard lock(g_mutex);
    Container* c = ContainerOf(con);
    if (!c || !cert) return SAR_INVALIDHANDLEERR;
    (sign ? c->signCert : c->exchangeCert).assign(cert, cert + len);
    return SAR_OK;
}

}  // extern "C"
