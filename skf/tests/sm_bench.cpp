// Throughput of our SM3 and SM4 next to OpenSSL's on the same buffers. Prints MB/s and the ratio
// ours / OpenSSL for 1 KiB and 16 KiB buffers (see Measure for how both are taken). SM3 runs the
// routine picked at first use, then each routine this CPU can run, chosen by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "crypto/sm3.h"
#include "crypto/sm4.h"
#include "openssl_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double ours = 0, openssl = 0;  // MB/s
    double ratio = 0;              // ours / OpenSSL
};

// Ours and OpenSSL over the same buffer, in alternating short batches for about 0.6 s. On a machine
// shared with other work, a batch that was preempted only loses: each side's fastest batch gives its
// MB/s. The clock of a shared machine also drifts, so the ratio is the median of the ratios of
// neighbouring batches, each pair run under the same conditions.
Figures Measure(size_t bytes, const std::function<void()>& ours, const std::function<void()>& openssl) {
    const int perBatch = int(std::max<size_t>(1, 65536 / bytes));
    const auto batch = [perBatch](const std::function<void()>& fn) {
        const auto start = Clock::now();
        for (int i = 0; i < perBatch; ++i) fn();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (int i = 0; i < 4; ++i) batch(ours), batch(openssl);  // warm caches and tables
    double bestOurs = 1e9, bestOpenssl = 1e9;
    std::vector<double> ratios;
    const auto start = Clock::now();
    do {
        const double tOurs = batch(ours), tOpenssl = batch(openssl);
        bestOurs = std::min(bestOurs, tOurs);
        bestOpenssl = std::min(bestOpenssl, tOpenssl);
        ratios.push_back(tOpenssl / tOurs);
    } while (std::chrono::duration<double>(Clock::now() - start).count() < 0.6);
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    const double megabytes = double(bytes) * perBatch / 1e6;
    return {megabytes / bestOurs, megabytes / bestOpenssl, ratios[ratios.size() / 2]};
}

void Row(const std::string& what, size_t size, const Figures& f) {
    std::printf("%-16s %6zu B  %8.1f %8.1f   %5.2f   %5.2f\n", what.c_str(), size, f.ours, f.openssl,
                f.ours / f.openssl, f.ratio);
}

}  // namespace

int main() {
    std::printf("%-25s  %17s   %s\n", "", "best batch MB/s", "ours / OpenSSL");
    std::printf("%-16s %8s  %8s %8s   %5s   %s\n", "", "buffer", "ours", "OpenSSL", "bests",
                "median of pairs");
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (size_t size : {size_t(1024), size_t(16384)}) {
        std::vector<uint8_t> in(size), out(size + 32);
        for (size_t i = 0; i < size; ++i) in[i] = uint8_t(i * 13);
        uint8_t digest[32];
        unsigned int dlen = 0;

        const auto sm3 = [&](const std::string& what) {
            Row(what, size,
                Measure(
                    size, [&] { Sm3Digest(in.data(), int(size), digest); },
                    [&] { EVP_Digest(in.data(), size, digest, &dlen, EVP_sm3(), nullptr); }));
        };
        // As a fresh process picks it (the first use's timing included), then each routine by hand.
        Sm3SelectFastestCompressor();
        const auto pickStart = Clock::now();
        const Sm3Compressor picked = Sm3CompressorInUse();
        const double pickMicroseconds =
            std::chrono::duration<double, std::micro>(Clock::now() - pickStart).count();
        sm3(std::string("SM3 picked ") + Sm3CompressorName(picked));
        for (Sm3Compressor routine : {Sm3Compressor::kBmi2, Sm3Compressor::kSse2, Sm3Compressor::kScalar})
            if (Sm3SelectCompressor(routine)) sm3(std::string("SM3 ") + Sm3CompressorName(routine));
        Sm3SelectFastestCompressor();
        std::printf("(picking %s took %.0f us)\n", Sm3CompressorName(picked), pickMicroseconds);

        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, key);
        using EvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, nqx::test::EvpCipherCtxFree>;
        EvpCipherCtx ecb(EVP_CIPHER_CTX_new()), cbc(EVP_CIPHER_CTX_new());
        int n = 0;
        uint8_t iv[16] = {};
        EVP_EncryptInit_ex(ecb.get(), EVP_sm4_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(ecb.get(), 0);
        EVP_EncryptInit_ex(cbc.get(), EVP_sm4_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(cbc.get(), 0);

        Row("SM4-ECB", size,
            Measure(
                size, [&] { Sm4CryptEcb(&ctx, int(size), in.data(), out.data()); },
                [&] { EVP_EncryptUpdate(ecb.get(), out.data(), &n, in.data(), int(size)); }));
        Row("SM4-CBC", size,
            Measure(
                size, [&] { Sm4CryptCbc(&ctx, kSm4Encrypt, int(size), iv, in.data(), out.data()); },
                [&] { EVP_EncryptUpdate(cbc.get(), out.data(), &n, in.data(), int(size)); }));
    }
    return 0;
}
