// The library's cryptography through the link to the in-process virtual token, against the same
// work done directly with OpenSSL on this machine: SM4-CBC and SM3 over 64 KiB in MB/s, RSA-2048
// and SM2 signatures per second. A ratio above 1 means the token path is that many times slower.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/openssl_owners.h"
#include "crypto/sm4.h"
#include "gm_token.h"
#include "inproc_port.h"
#include "skf_library.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using nqx::skf::SAR_OK;

// One buffer size serves both throughput rows: 65536 bytes, so a rate of N operations per second
// becomes N × 0.0625 MB/s once main scales it.
constexpr size_t kBlockBytes = 64 * 1024;

// Runs `work` until at least `seconds` have passed; operations per second.
double Rate(const std::function<bool()>& work, double seconds = 1.0) {
    // Counts completed calls. The clock is read after each call, so the last call can run past
    // `seconds`, and the rate divides by the real elapsed time: 37 calls in 1.02 s give about 36.3
    // per second.
    int done = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        // A single failed call makes the whole measurement 0, which Row then prints as a ratio of
        // 0.0.
        if (!work()) return 0;
        ++done;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return done / elapsed;
}

// The ratio is direct over token. OpenSSL at 500 MB/s against the token at 50 MB/s prints 10.0. A
// token rate of 0, from a failed run, prints 0.0 instead of dividing by zero.
void Row(const char* what, const char* unit, double token, double direct) {
    std::printf("  %-26s token %10.2f %-8s OpenSSL %10.2f %-8s ratio %7.1f\n", what, token, unit, direct,
                unit, token > 0 ? direct / token : 0.0);
}

// One token with "App", its user logged in, and a container.
struct Bench {
    // Members are built in declaration order, so port exists before link and lib take it, and link
    // exists before lib. Reordering these fields would hand them an unconstructed port.
    std::shared_ptr<nqx::vtoken::InprocPort> port = std::make_shared<nqx::vtoken::InprocPort>();
    std::shared_ptr<nqx::vtoken::VirtualToken> token;
    std::shared_ptr<nqx::vtoken::gm::GmToken> gm;
    nqx::link::TokenLink link{port};
    nqx::skf::SkfLibrary lib{nqx::skf::MakeLinkAccess(link, port)};
    DEVHANDLE dev = nullptr;
    HCONTAINER rsa = nullptr, sm2 = nullptr;

    // The steps run in a fixed order. The token is registered on the port before ConnectDev finds
    // it as path 0. Device authentication comes before CreateApplication, and the user PIN is
    // verified before containers and key pairs are made. The && chain stops at the first step that
    // fails.
    bool Open() {
        nqx::vtoken::VirtualTokenOptions options;
        options.seed = 3;
        token = std::make_shared<nqx::vtoken::VirtualToken>(options);
        gm = nqx::vtoken::gm::InstallGm(*token);
        port->AddToken(token);
        std::string path = nqx::vtoken::InprocPort::PathOf(0);
        if (lib.ConnectDev(path.data(), &dev) != SAR_OK) return false;
        // Device authentication: the token's random number encrypted with the key.
        uint8_t block[16] = {}, proof[16];
        // Only the first 8 bytes of the 16-byte block get the random number; the rest stay zero
        // from the initialiser. The whole block is SM4-ECB encrypted with the token's own device
        // key to form the 16-byte proof.
        if (lib.GenRandom(dev, block, 8) != SAR_OK) return false;
        const Bytes key = token->DeviceAuthKey();
        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, key.data());
        Sm4CryptEcb(&ctx, 16, block, proof);
        char name[] = "App", admin[] = "AdminPIN1", user[] = "123456", rsaName[] = "Rsa", sm2Name[] = "Sm2";
        HAPPLICATION app = nullptr;
        ULONG retries = 0;
        // A standing entry answers every PIN prompt with the user PIN, so VerifyPin below succeeds
        // without a person at the token.
        gm->SetStandingPinEntry(nqx::vtoken::gm::PinEntry::Typed(user));
        RSAPUBLICKEYBLOB rsaBlob{};
        ECCPUBLICKEYBLOB eccBlob{};
        return lib.DevAuth(dev, proof, 16) == SAR_OK &&
               lib.CreateApplication(dev, name, admin, 3, user, 6, 0x10, &app) == SAR_OK &&
               lib.VerifyPin(app, 3, &retries) == SAR_OK &&
               lib.CreateContainer(app, rsaName, &rsa) == SAR_OK &&
               lib.CreateContainer(app, sm2Name, &sm2) == SAR_OK &&
               lib.GenRsaKeyPair(rsa, 2048, 1, &rsaBlob) == SAR_OK &&
               lib.GenEccKeyPair(sm2, 0x00020100, &eccBlob) == SAR_OK;
    }
};

// Signs the input as given, with no hashing. RSA uses PKCS#1 padding, so the 51-byte DigestInfo is
// padded and signed directly, while SM2 takes the 32 bytes as the digest. The 512-byte buffer
// holds either signature, and the result is thrown away.
bool OpenSslSign(EVP_PKEY* key, const Bytes& data, bool pkcs1) {
    nqx::UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    uint8_t out[512];
    size_t n = sizeof out;
    return ctx && EVP_PKEY_sign_init(ctx.get()) > 0 &&
           (!pkcs1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0) &&
           EVP_PKEY_sign(ctx.get(), out, &n, data.data(), data.size()) > 0;
}

}  // namespace

int main() {
    Bench bench;
    if (!bench.Open()) {
        std::fprintf(stderr, "cannot set up the virtual token\n");
        return 1;
    }
    nqx::skf::SkfLibrary& lib = bench.lib;
    // Every row works on this one constant 64 KiB input, and out has 32 bytes to spare beyond it.
    const Bytes data(kBlockBytes, 0x5A);
    Bytes out(kBlockBytes + 32);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const double megabytes = double(kBlockBytes) / (1024 * 1024);
    std::printf("NQL_GM_7702 through the link to the in-process virtual token, against OpenSSL directly\n");

    void* sessionKey = nullptr;
    // Returns 1 without a message if the session key cannot be set, unlike the setup failure
    // above.
    if (lib.SetSymmKey(bench.dev, key, 0x402, &sessionKey) != SAR_OK) return 1;
    // A zeroed parameter block gives a 16-byte IV of all zeros. The OpenSSL run passes the same
    // param.IV, so both sides encrypt identically.
    BLOCKCIPHERPARAM param{};
    param.IVLen = 16;
    // Each pass starts a fresh operation with CipherInit and resets length to the buffer size,
    // since Encrypt reads and writes it. The OpenSSL pass likewise builds a new context, so setup
    // cost is counted on both sides.
    const double tokenSm4 = Rate([&] {
        ULONG length = ULONG(out.size());
        return lib.CipherInit(sessionKey, param, true) == SAR_OK &&
               lib.Encrypt(sessionKey, data.data(), ULONG(data.size()), out.data(), &length) == SAR_OK;
    });
    const double directSm4 = Rate([&] {
        nqx::UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
        int n1 = 0, n2 = 0;
        // Padding is off because 65536 is a multiple of the 16-byte block. OpenSSL therefore emits
        // exactly the input length, and Final writes nothing after the n1 bytes from Update.
        return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key, param.IV) &&
               EVP_CIPHER_CTX_set_padding(ctx.get(), 0) &&
               EVP_EncryptUpdate(ctx.get(), out.data(), &n1, data.data(), int(data.size())) &&
               EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2);
    });
    // Scaling by megabytes turns operations per second into MB/s: 800 encryptions per second ×
    // 0.0625 gives 50 MB/s.
    Row("SM4-CBC, 64 KiB", "MB/s", tokenSm4 * megabytes, directSm4 * megabytes);
    lib.CloseHandle(sessionKey);

    // The hash handle is closed on every pass, even after a failed step, so open handles do not
    // pile up across the loop. Length 32 is the SM3 output size.
    const double tokenSm3 = Rate([&] {
        void* hash = nullptr;
        ULONG length = 32;
        const bool ok = lib.DigestInit(bench.dev, 1, nullptr, nullptr, 0, &hash) == SAR_OK &&
                        lib.Digest(hash, data.data(), ULONG(data.size()), out.data(), &length) == SAR_OK;
        lib.CloseHandle(hash);
        return ok;
    });
    const double directSm3 = Rate([&] {
        unsigned int n = 0;
        return EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sm3(), nullptr) == 1;
    });
    Row("SM3, 64 KiB", "MB/s", tokenSm3 * megabytes, directSm3 * megabytes);

    // RSA-2048 over a SHA-256 DigestInfo; SM2 over a 32-byte digest.
    const Bytes digestInfo(51, 0x31), digest(32, 0x44);
    // The 256-byte buffer fits exactly one RSA-2048 signature. The 51-byte input matches a SHA-256
    // DigestInfo: a 19-byte prefix plus a 32-byte hash.
    const double tokenRsa = Rate([&] {
        uint8_t signature[256];
        ULONG length = sizeof signature;
        return lib.RsaSignData(bench.rsa, digestInfo.data(), ULONG(digestInfo.size()), signature, &length) ==
               SAR_OK;
    });
    // Keys are generated outside Rate, so only signing is timed; the token's key pairs were made
    // in Bench::Open.
    nqx::UniquePkey rsaKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)));
    const double directRsa = Rate([&] { return OpenSslSign(rsaKey.get(), digestInfo, true); });
    Row("RSA-2048 signature", "sig/s", tokenRsa, directRsa);

    const double tokenSm2 = Rate([&] {
        ECCSIGNATUREBLOB signature{};
        return lib.EccSignData(bench.sm2, digest.data(), ULONG(digest.size()), &signature) == SAR_OK;
    });
    nqx::UniquePkey sm2Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    const double directSm2 = Rate([&] { return OpenSslSign(sm2Key.get(), digest, false); });
    Row("SM2 signature", "sig/s", tokenSm2, directSm2);
    return 0;
}
