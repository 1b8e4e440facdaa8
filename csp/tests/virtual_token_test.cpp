// End to end: a CryptoAPI program, advapi32, VxImpl, the real NQL_GM_7702 and its token link, and
// virtual tokens: contexts, the token choice, SM2, SM3, SM4, certificates and random numbers.
#include <openssl/evp.h>

#include <atomic>
#include <thread>

#include "base/openssl_owners.h"
#include "virtual_token_fixture.h"

namespace nqx::csp::test {
namespace {

using vtoken::gm::PinEntry;

// Collects the container names a context enumerates: CRYPT_FIRST on the first call and 0 after it,
// until a call fails, which is how PP_ENUMCONTAINERS reports the end of the list. Each name must
// fit the 80-byte buffer with its terminator.
std::vector<std::string> ContainerNames(HCRYPTPROV prov) {
    std::vector<std::string> names;
    char name[80];
    for (DWORD flags = CRYPT_FIRST;; flags = 0) {
        // Reset on every pass: the call replaces n with the length it wrote, which would otherwise
        // shrink the buffer offered for the next name.
        DWORD n = sizeof name;
        if (!::CryptGetProvParam(prov, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &n, flags)) break;
        names.emplace_back(name);
    }
    return names;
}

TEST_F(VirtualTokenCsp, ContainersAreCreatedOpenedAndDeletedOnTheToken) {
    DWORD error = 0;
    // No application yet: nothing to open, and a device key the token does not hold creates nothing.
    EXPECT_EQ(Acquire(nullptr, CRYPT_VERIFYCONTEXT, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_BAD_KEYSET));
    // A registered device key that is not the token's makes device authentication fail, so
    // CRYPT_NEWKEYSET reports NTE_FAIL and nothing is created.
    RegisterWithKey(std::vector<uint8_t>(16, 0x5A));
    EXPECT_EQ(Acquire(L"alpha", CRYPT_NEWKEYSET, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_FAIL));
    RegisterWithKey(token_->DeviceAuthKey());

    ProvHolder created;
    created.h = NewContainer(L"alpha");  // device authentication, then the application and the container
    ASSERT_NE(created.h, 0u);
    // Creating a name that already exists is refused with NTE_EXISTS and gives no handle.
    EXPECT_EQ(Acquire(L"alpha", CRYPT_NEWKEYSET, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_EXISTS));
    ProvHolder second;
    second.h = NewContainer(L"beta");
    ProvHolder opened;
    opened.h = Acquire(L"alpha", 0, &error);
    ASSERT_NE(opened.h, 0u) << std::hex << error;
    // The enumeration covers the application's containers, not only the one this context opened.
    EXPECT_EQ(ContainerNames(opened.h), (std::vector<std::string>{"alpha", "beta"}));
    ProvHolder verify;
    // Now that the application exists, a verify context with no container name succeeds, unlike
    // the first acquire of the test.
    verify.h = Acquire(nullptr, CRYPT_VERIFYCONTEXT, &error);
    EXPECT_NE(verify.h, 0u) << std::hex << error;

    HCRYPTPROV gone = 0;
    // Deletion goes through CryptAcquireContextW itself; the handle written to gone is not used
    // afterwards.
    EXPECT_TRUE(::CryptAcquireContextW(&gone, L"alpha", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(Acquire(L"alpha", 0, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_BAD_KEYSET));
    // The context opened on alpha before its deletion still enumerates, now listing only beta.
    EXPECT_EQ(ContainerNames(opened.h), (std::vector<std::string>{"beta"}));

    // With no token present the lookup reports SCARD_E_NO_SMARTCARD rather than NTE_BAD_KEYSET;
    // after plugging back, beta opens again, so the container lives on the token.
    token_->Unplug();
    EXPECT_EQ(Acquire(L"beta", 0, &error), 0u);
    EXPECT_EQ(error, DWORD(SCARD_E_NO_SMARTCARD));
    token_->Plug();
    ProvHolder back;
    back.h = Acquire(L"beta", 0, &error);
    EXPECT_NE(back.h, 0u) << std::hex << error;
}

TEST_F(VirtualTokenCsp, Sm3Sm4AndRandomNumbersComeFromTheToken) {
    ProvHolder prov;
    prov.h = NewContainer(L"sm");
    ASSERT_NE(prov.h, 0u);
    const std::vector<uint8_t> data = Pattern(77);

    HCRYPTHASH h = 0;
    // The 77 bytes go in as 30 and then 47, so the result shows the hash state carrying over
    // between CryptHashData calls; it must equal OpenSSL's SM3 of all 77 bytes in one pass.
    ASSERT_TRUE(::CryptCreateHash(prov.h, 0x8024, 0, 0, &h)) << std::hex << ::GetLastError();
    ASSERT_TRUE(::CryptHashData(h, data.data(), 30, 0));
    ASSERT_TRUE(::CryptHashData(h, data.data() + 30, DWORD(data.size() - 30), 0));
    std::vector<uint8_t> expected(32);
    unsigned int n = 0;
    ASSERT_EQ(EVP_Digest(data.data(), data.size(), expected.data(), &n, EVP_sm3(), nullptr), 1);
    EXPECT_EQ(HashValue(h), expected);
    ::CryptDestroyHash(h);

    const std::vector<uint8_t> key = Pattern(16, 0x44);
    const std::vector<uint8_t> iv = Pattern(16, 0x10);
    const std::vector<uint8_t> blob = PlainKeyBlob(0x6623, key);
    HCRYPTKEY k = 0;
    ASSERT_TRUE(::CryptImportKey(prov.h, blob.data(), DWORD(blob.size()), 0, 0, &k))
        << std::hex << ::GetLastError();
    ASSERT_TRUE(::CryptSetKeyParam(k, KP_IV, iv.data(), 0));
    std::vector<uint8_t> buf = data;
    // buf is larger than the data, but the first call encrypts only its first 32 bytes, two whole
    // blocks, with Final FALSE so no padding is added.
    buf.resize(96);
    // Two calls: the token keeps the cipher running between them.
    DWORD first = 32, last = DWORD(data.size()) - 32;
    ASSERT_TRUE(::CryptEncrypt(k, 0, FALSE, 0, buf.data(), &first, 32)) << std::hex << ::GetLastError();
    std::vector<uint8_t> tail(data.begin() + 32, data.end());
    // The remaining 45 bytes get room up to 64; padded they come back as 48, so 32 plus 48 gives
    // the 80 checked below.
    tail.resize(64);
    ASSERT_TRUE(::CryptEncrypt(k, 0, TRUE, 0, tail.data(), &last, DWORD(tail.size())))
        << std::hex << ::GetLastError();
    ASSERT_EQ(first + last, 80u);
    std::vector<uint8_t> ours(buf.begin(), buf.begin() + first);
    ours.insert(ours.end(), tail.begin(), tail.begin() + last);

    // Reference: SM4-CBC of all 77 bytes in one pass with OpenSSL's default PKCS padding, same key
    // and IV.
    UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    std::vector<uint8_t> reference(96);
    int a = 0, b = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(), iv.data()), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), reference.data(), &a, data.data(), int(data.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), reference.data() + a, &b), 1);
    reference.resize(size_t(a + b));
    EXPECT_EQ(ours, reference);

    // The IV is set again so decryption starts from the IV the ciphertext was made with.
    ASSERT_TRUE(::CryptSetKeyParam(k, KP_IV, iv.data(), 0));
    DWORD len = DWORD(ours.size());
    ASSERT_TRUE(::CryptDecrypt(k, 0, TRUE, 0, ours.data(), &len)) << std::hex << ::GetLastError();
    EXPECT_EQ(std::vector<uint8_t>(ours.begin(), ours.begin() + len), data);
    // A final block whose padding is wrong is refused.
    std::vector<uint8_t> garbled = reference;
    // Changing one byte of the last ciphertext block scrambles that whole decrypted block, so its
    // padding no longer checks.
    garbled[garbled.size() - 1] ^= 0x55;
    ASSERT_TRUE(::CryptSetKeyParam(k, KP_IV, iv.data(), 0));
    len = DWORD(garbled.size());
    EXPECT_FALSE(::CryptDecrypt(k, 0, TRUE, 0, garbled.data(), &len));
    EXPECT_EQ(::GetLastError(), DWORD(NTE_BAD_DATA));
    ::CryptDestroyKey(k);

    std::vector<uint8_t> random1(64), random2(64);
    ASSERT_TRUE(::CryptGenRandom(prov.h, DWORD(random1.size()), random1.data()))
        << std::hex << ::GetLastError();
    ASSERT_TRUE(::CryptGenRandom(prov.h, DWORD(random2.size()), random2.data()));
    EXPECT_NE(random1, random2);
    EXPECT_NE(random1, std::vector<uint8_t>(64, 0));
}

TEST_F(VirtualTokenCsp, Sm2KeyPairsAndTheUserAtTheToken) {
    ProvHolder prov;
    prov.h = NewContainer(L"sm2");
    ASSERT_NE(prov.h, 0u);
    HCRYPTKEY sign = 0;
    ASSERT_TRUE(::CryptGenKey(prov.h, 0x3400, 0, &sign)) << std::hex << ::GetLastError();
    DWORD bits = 0, n = sizeof bits;
    ASSERT_TRUE(::CryptGetKeyParam(sign, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &n, 0));
    // The pair made under this algorithm id reports a 256-bit key length.
    EXPECT_EQ(bits, 256u);

    // The certificate's length comes from its DER header; the token keeps exactly that many bytes.
    std::vector<uint8_t> cert(1100, 0xAB);
    // 30 82 opens a DER SEQUENCE with a two-byte length; 0x03E4 is 996 content bytes, which with
    // the 4 header bytes makes 1000, so the last 100 of the 1100 bytes are not kept.
    const uint8_t header[] = {0x30, 0x82, 0x03, 0xE4};
    std::copy(std::begin(header), std::end(header), cert.begin());
    ASSERT_TRUE(::CryptSetKeyParam(sign, KP_CERTIFICATE, cert.data(), 0)) << std::hex << ::GetLastError();
    n = 0;
    ASSERT_TRUE(::CryptGetKeyParam(sign, KP_CERTIFICATE, nullptr, &n, 0)) << std::hex << ::GetLastError();
    ASSERT_EQ(n, 1000u);
    std::vector<uint8_t> back(n);
    ASSERT_TRUE(::CryptGetKeyParam(sign, KP_CERTIFICATE, back.data(), &n, 0));
    EXPECT_EQ(back, std::vector<uint8_t>(cert.begin(), cert.begin() + 1000));
    ::CryptDestroyKey(sign);

    // The token asks its user for the PIN before it makes a pair; a refusal there makes nothing.
    struct Case {
        PinEntry entry;
        bool succeeds;
    };
    const Case cases[] = {{PinEntry::Cancel(), false},
                          {PinEntry::Typed("00000000"), false},
                          {PinEntry::TimeOut(), false},
                          {PinEntry::Typed(kUserPin), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.entry.kind));
        // One PIN entry is queued before each generation; a failure must leave NTE_FAIL as the
        // last error, and SCOPED_TRACE names the entry kind in any failure message.
        gm_->QueuePinEntry(c.entry);
        HCRYPTKEY again = 0;
        const bool made = ::CryptGenKey(prov.h, 0x3400, 0, &again);
        EXPECT_EQ(made, c.succeeds);
        if (made)
            ::CryptDestroyKey(again);
        else
            EXPECT_EQ(::GetLastError(), DWORD(NTE_FAIL));
    }
    // The exchange pair is made in software and asks nobody.
    gm_->QueuePinEntry(PinEntry::Cancel());
    HCRYPTKEY keyx = 0;
    // The queued Cancel would make a signature pair fail, so success here shows the exchange
    // generation does not read the entry.
    EXPECT_TRUE(::CryptGenKey(prov.h, 0xB400, 0, &keyx)) << std::hex << ::GetLastError();
    ::CryptDestroyKey(keyx);
}

TEST_F(VirtualTokenCsp, TheChoiceNamesTokensByTheirLabels) {
    std::shared_ptr<vtoken::gm::GmToken> secondGm;
    auto second = AddToken("Travel token 2026", &secondGm);
    // Both tokens share one device key, so whichever is chosen passes device authentication.
    ASSERT_EQ(second->DeviceAuthKey(), token_->DeviceAuthKey());
    std::atomic<bool> driven{false};
    std::vector<std::wstring> lines;
    // Plays the user: waits for the choice dialog, reads every line of list box 2000, selects the
    // second line and posts IDOK, while Acquire on this thread waits for that answer. driven
    // records that a dialog was found, since the thread returns early when none is.
    std::thread driver([&] {
        HWND dialog = WaitForChoiceDialog();
        if (!dialog) return;
        HWND list = ::GetDlgItem(dialog, 2000);
        const int count = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[64] = {};
            // A line of 64 or more characters is recorded as empty rather than written past the
            // buffer.
            if (::SendMessageW(list, LB_GETTEXTLEN, i, 0) < 64)
                ::SendMessageW(list, LB_GETTEXT, i, LPARAM(text));
            lines.emplace_back(text);
        }
        ::SendMessageW(list, LB_SETCURSEL, 1, 0);
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        driven = true;
    });
    DWORD error = 0;
    ProvHolder picked;
    picked.h = Acquire(L"picked", CRYPT_NEWKEYSET, &error);
    // Joined before lines is read, so the thread has finished writing it.
    driver.join();
    ASSERT_TRUE(driven.load());
    ASSERT_NE(picked.h, 0u) << std::hex << error;
    // Labels are cut at 14 characters.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Norqal", L"Travel token 2"}));

    // The container went to the second token only.
    token_->Unplug();
    // With the first token unplugged only the second is present, and picked opens there; with the
    // first back and the second gone, a token is present but lacks the container, hence
    // NTE_BAD_KEYSET.
    ProvHolder onSecond;
    onSecond.h = Acquire(L"picked", 0, &error);
    EXPECT_NE(onSecond.h, 0u) << std::hex << error;
    token_->Plug();
    second->Unplug();
    EXPECT_EQ(Acquire(L"picked", 0, &error), 0u);
    EXPECT_EQ(error, DWORD(NTE_BAD_KEYSET));
}

}  // namespace
}  // namespace nqx::csp::test
