// Throughput of our SM3 and SM4 next to OpenSSL's on the same buffers. Prints MB/s and the ratio
// ours / OpenSSL for 1 KiB and 16 KiB buffers.
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "crypto/sm3.h"
#include "crypto/sm4.h"
#include "openssl_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs fn over the buffer until about 0.3 s have passed; returns MB/s.
double MegabytesPerSecond(size_t bytes, const std::function<void()>& fn) {
    for (int i = 0; i < 16; ++i) fn();  // warm caches and tables
    size_t runs = 0;
    const auto start = Clock::now();
    double seconds = 0;
    do {
        for (int i = 0; i < 64; ++i) fn();
        runs += 64;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.3);
    return double(bytes) * double(runs) / seconds / 1e6;
}

void Row(const char* what, size_t size, double ours, double openssl) {
    std::printf("%-8s %6zu B  ours %8.1f MB/s  OpenSSL %8.1f MB/s  ratio %.2f\n", what, size, ours, openssl,
                ours / openssl);
}

}  // namespace

int main() {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (size_t size : {size_t(1024), size_t(16384)}) {
        std::vector<uint8_t> in(size), out(size + 32);
        for (size_t i = 0; i < size; ++i) in[i] = uint8_t(i * 13);
        uint8_t digest[32];
        unsigned int dlen = 0;

        const double sm3Ours = MegabytesPerSecond(size, [&] { Sm3Digest(in.data(), int(size), digest); });
        const double sm3Ossl =
            MegabytesPerSecond(size, [&] { EVP_Digest(in.data(), size, digest, &dlen, EVP_sm3(), nullptr); });
        Row("SM3", size, sm3Ours, sm3Ossl);

        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, key);
        std::unique_ptr<EVP_CIPHER_CTX, nqx::test::EvpCipherCtxFree> evp(EVP_CIPHER_CTX_new());
        int n = 0;
        uint8_t iv[16] = {};

        const double ecbOurs =
            MegabytesPerSecond(size, [&] { Sm4CryptEcb(&ctx, int(size), in.data(), out.data()); });
        EVP_EncryptInit_ex(evp.get(), EVP_sm4_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(evp.get(), 0);
        const double ecbOssl = MegabytesPerSecond(
            size, [&] { EVP_EncryptUpdate(evp.get(), out.data(), &n, in.data(), int(size)); });
        Row("SM4-ECB", size, ecbOurs, ecbOssl);

        const double cbcOurs = MegabytesPerSecond(
            size, [&] { Sm4CryptCbc(&ctx, kSm4Encrypt, int(size), iv, in.data(), out.data()); });
        EVP_EncryptInit_ex(evp.get(), EVP_sm4_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(evp.get(), 0);
        const double cbcOssl = MegabytesPerSecond(
            size, [&] { EVP_EncryptUpdate(evp.get(), out.data(), &n, in.data(), int(size)); });
        Row("SM4-CBC", size, cbcOurs, cbcOssl);
    }
    return 0;
}
