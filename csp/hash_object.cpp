/*
 * Runs a hash object either in software with OpenSSL EVP digests or, for SM3, on the token through
 * SKF digest calls. StartHash picks the path by algorithm: a software context in soft, or device,
 * application and digest handles that the object holds until its destructor closes them.
 * UpdateHash and FinishHash follow whichever path was set up. FinishHash leaves the result in
 * value with finished set. BuildDigestInfo prepends a fixed per-algorithm prefix to such a value.
 */
#include "hash_object.h"

#include <cstring>

#include "alg_table.h"
#include "csp_log.h"
#include "provider_ready.h"
#include "token_access.h"

namespace nqx::csp {

namespace {

const EVP_MD* SoftMd(ALG_ID alg) {
    switch (alg) {
        case CALG_MD2:
            return EVP_md2();
        case CALG_MD5:
            return EVP_md5();
        case CALG_SHA1:
            return EVP_sha1();
        case CALG_SHA_256:
            return EVP_sha256();
        case CALG_SHA_384:
            return EVP_sha384();
        case CALG_SHA_512:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

struct DigestPrefix {
    ALG_ID alg;
    std::vector<uint8_t> prefix;
};

// BuildDigestInfo requires the last byte of each prefix to equal the length of the value it is
// joined to.
const DigestPrefix kPrefixes[] = {
    {CALG_MD2,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04,
      0x10}},
    {CALG_MD5,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04,
      0x10}},
    {CALG_SHA1, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {CALG_SHA_256,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00,
      0x04, 0x20}},
    {CALG_SHA_384,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00,
      0x04, 0x30}},
    {CALG_SHA_512,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00,
      0x04, 0x40}},
};

}  // namespace

HashObject::~HashObject() {
    // The SKF table is fetched only when a token handle is held; without that table, or without
    // its close function, nothing is closed. Handles are closed in the reverse order of opening.
    const SkfApi* api = (digest || application || device) ? BoundSkfApi() : nullptr;
    if (!api || !api->SKF_CloseHandle) return;
    if (digest) api->SKF_CloseHandle(digest);
    if (application) api->SKF_CloseApplication(application);
    if (device) api->SKF_DisConnectDev(device);
}

bool IsSoftDigest(ALG_ID alg) {
    return SoftMd(alg) != nullptr;
}

DWORD DigestLength(ALG_ID alg) {
    const EVP_MD* md = SoftMd(alg);
    // EVP's size for software digests, e.g. 32 for SHA-256; other algorithms get the fixed 16.
    return md ? DWORD(EVP_MD_get_size(md)) : 16;
}

DWORD StartHash(const ProviderCall& call, HashObject& hash) {
    if (const EVP_MD* md = SoftMd(hash.algId)) {
        hash.soft.reset(EVP_MD_CTX_new());
        if (!hash.soft || EVP_DigestInit_ex(hash.soft.get(), md, nullptr) != 1) return DWORD(NTE_FAIL);
        return 0;
    }
    // Anything that is neither in SoftMd nor SM3 is refused before the token is touched.
    if (hash.algId != CALG_NQX_SM3) return DWORD(NTE_BAD_ALGID);
    const SkfApi& api = *call.api;
    TokenSession session(api);
    const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Application, &session);
    if (rc != 0) return rc;
    SkfHandle digest = nullptr;
    const SkfResult started = api.SKF_DigestInit(DeviceOfApplication(session.application), kDigestSm3,
                                                 nullptr, nullptr, 0, &digest);
    if (started != SAR_OK) return started;
    hash.digest = digest;
    hash.device = session.device;
    hash.application = session.application;
    // Ownership moves to the hash: nulling the session's copies leaves them only in the hash
    // object, whose destructor closes them.
    session.device = session.application = nullptr;
    return 0;
}

bool UpdateHash(const SkfApi& api, HashObject& hash, const uint8_t* data, size_t length) {
    // An empty update succeeds without any call. The token path refuses lengths above 32 bits
    // because the SKF call takes a 32-bit count.
    if (hash.soft) return length == 0 || EVP_DigestUpdate(hash.soft.get(), data, length) == 1;
    if (!hash.digest || length > UINT32_MAX) return false;
    return length == 0 ||
           api.SKF_DigestUpdate(hash.digest, const_cast<uint8_t*>(data), uint32_t(length)) == SAR_OK;
}

bool FinishHash(const SkfApi& api, HashObject& hash) {
    // The old value is wiped first, so a failed finish leaves value empty and finished as it was.
    hash.value.Wipe();
    if (hash.soft) {
        SecretBytes value(size_t(EVP_MD_CTX_get_size(hash.soft.get())));
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(hash.soft.get(), value.data(), &n) != 1) return false;
        value.Resize(n);
        hash.value = std::move(value);
        hash.finished = true;
        return true;
    }
    if (!hash.digest) return false;
    uint32_t length = 0;
    // The first call asks only for the length; 0 or more than 64 bytes is refused before
    // allocating.
    if (api.SKF_DigestFinal(hash.digest, nullptr, &length) != SAR_OK || length == 0 || length > 64)
        return false;
    SecretBytes value(length);
    // A second call that reports more than the buffer holds also counts as failure.
    if (api.SKF_DigestFinal(hash.digest, value.data(), &length) != SAR_OK || length > value.size()) {
        ::Sleep(10);
        if (LogEnabled()) WriteCspLog("COS BUG!!!!!\r\n", true);
        return false;
    }
    value.Resize(length);
    hash.value = std::move(value);
    hash.finished = true;
    return true;
}

bool CopyHash(const HashObject& from, HashObject* to) {
    // The software context is cloned, but token handles are not copied: a copy of an SM3 hash
    // carries only its value and finished flag.
    to->algId = from.algId;
    to->finished = from.finished;
    to->value = from.value;
    if (from.soft) {
        to->soft.reset(EVP_MD_CTX_new());
        if (!to->soft || EVP_MD_CTX_copy_ex(to->soft.get(), from.soft.get()) != 1) return false;
    }
    return true;
}

bool BuildDigestInfo(ALG_ID alg, std::span<const uint8_t> value, std::vector<uint8_t>* out) {
    if (alg == CALG_NQX_SM3) {
        out->assign(value.begin(), value.end());
        return true;
    }
    for (const DigestPrefix& p : kPrefixes) {
        if (p.alg != alg) continue;
        // A value whose length differs from the prefix's expected length is refused, and an
        // algorithm with no prefix also returns false.
        if (value.size() != p.prefix.back()) return false;
        *out = p.prefix;
        out->insert(out->end(), value.begin(), value.end());
        return true;
    }
    return false;
}

}  // namespace nqx::csp
