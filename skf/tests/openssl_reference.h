// OpenSSL's SM3 and SM4 as the reference our own implementations are checked against.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nqx::test {

using Bytes = std::vector<uint8_t>;

// Deleter that lets a std::unique_ptr release an EVP_MD_CTX through EVP_MD_CTX_free.
struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Hashes in one EVP_Digest call; a failed call or a digest length other than 32 throws, so a test
// never compares against a partial result.
inline Bytes OpenSslSm3(const Bytes& data) {
    Bytes out(32);
    unsigned int n = 0;
    if (!EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sm3(), nullptr) || n != 32)
        throw std::runtime_error("EVP_Digest(sm3) failed");
    return out;
}

// ECB or CBC without padding; iv is ignored for ECB.
inline Bytes OpenSslSm4(const EVP_CIPHER* cipher, bool encrypt, const uint8_t key[16], const uint8_t* iv,
                        const Bytes& in) {
    std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    // With padding off, an input whose length isn't a multiple of 16 makes EVP_CipherFinal_ex fail
    // and throw instead of being padded, so 48 bytes in gives 48 bytes out.
    if (!ctx || !EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) ||
        !EVP_CIPHER_CTX_set_padding(ctx.get(), 0) ||
        !EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), int(in.size())) ||
        !EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2))
        throw std::runtime_error("EVP cipher failed");
    out.resize(size_t(n1 + n2));
    return out;
}

}  // namespace nqx::test
