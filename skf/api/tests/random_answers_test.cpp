// Seeded random token answers (scripted over the virtual token) to every command family: whatever comes back,
// no caller buffer is written past its stated size and no handle is made from a failed or malformed answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "scripted_gm_token.h"
#include "skf_library.h"

namespace nqx::skf::test {
namespace {

// Pattern written behind the space offered to each call; any such byte found changed afterwards
// was written past the stated size.
constexpr uint8_t kGuard = 0xC7;
// Bytes offered to each buffer-writing call, and the length it is told.
constexpr size_t kRoom = 64;

// The token gets one application, a 40-byte file and a container. The device, application and
// container are opened before any answer is scripted, so this setup runs on the token's normal
// answers.
TEST(SkfRandomAnswers, NeverOverrunCallerBuffersNorMakeHandlesFromFailures) {
    auto scripted = std::make_unique<ScriptedGmToken>();
    ScriptedGmToken* token = scripted.get();
    token->AddApp("a");
    token->AddFile("a", "f", 40, 1);
    token->AddContainer("a", "c");
    token->SetUser(PinUser::kCorrect);
    SkfLibrary lib(std::move(scripted));
    char path[] = "p";
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(lib.ConnectDev(path, &dev), SAR_OK);
    char a[] = "a", f[] = "f", c[] = "c";
    HAPPLICATION app = nullptr;
    ASSERT_EQ(lib.OpenApplication(dev, a, &app), SAR_OK);
    HCONTAINER container = nullptr;
    ASSERT_EQ(lib.OpenContainer(app, c, &container), SAR_OK);

    // Each call writes into `out` (kRoom bytes offered, 8 guard bytes behind) or makes a handle.
    uint8_t out[kRoom + 8];
    // GetDevInfo writes a whole DEVINFO, which may be larger than out, so it gets its own buffer
    // with 8 guard bytes right after the record.
    uint8_t big[sizeof(DEVINFO) + 8];
    ULONG length = 0, u = 0, v = 0;
    BOOL_SKF d = 0;
    void* made = nullptr;
    // The order is relied on below: indexes 0 to 6 match writes[], index 4 gets a scripted size
    // answer, and 10 and 11 are the calls that make handles.
    const std::function<ULONG()> calls[] = {
        [&] { return lib.GetDevInfo(dev, reinterpret_cast<DEVINFO*>(big)); },
        [&] { return lib.EnumApplication(dev, reinterpret_cast<char*>(out), &length); },
        [&] { return lib.EnumFiles(app, reinterpret_cast<char*>(out), &length); },
        [&] { return lib.EnumContainer(app, reinterpret_cast<char*>(out), &length); },
        [&] { return lib.ReadAppFile(app, f, 0, 40, out, &length); },
        [&] { return lib.ExportCertificate(container, 1, out, &length); },
        [&] { return lib.GetFileInfo(app, f, reinterpret_cast<FILEATTRIBUTE*>(out)); },
        [&] { return lib.GetPinInfo(app, 3, &u, &v, &d); },
        [&] { return lib.VerifyPin(app, 3, &u); },
        [&] { return lib.GetContainerType(container, &u); },
        [&] { return lib.OpenApplication(dev, a, &made); },
        [&] { return lib.CreateContainer(app, c, &made); },
    };
    // Bytes each of the first seven calls may write; the later calls write only into u, v, d or
    // made and take kRoom.
    const size_t writes[] = {sizeof(DEVINFO), kRoom, kRoom, kRoom, kRoom, kRoom, sizeof(FILEATTRIBUTE)};

    // A fixed seed gives the same answers every run, so a failure reproduces from the round and
    // call numbers in its message.
    std::mt19937 random(20261214);
    // 0x9000 fills three of the six entries, so about half the answers carry the ISO 7816 success
    // status and their random data reaches the library's parsing.
    const uint16_t statuses[] = {0x9000, 0x9000, 0x9000, 0x0024, 0x6A82, 0x002E};
    for (int round = 0; round < 3000; ++round) {
        const size_t which = random() % std::size(calls);
        ApduReply reply;
        // About one round in eight the token gives no answer at all.
        reply.status = random() % 8 == 0 ? ApduStatus::kNoAnswer : ApduStatus::kAnswered;
        reply.sw = statuses[random() % std::size(statuses)];
        // A quarter of the answers run up to 399 bytes, the rest up to 15.
        const size_t n = random() % 4 == 0 ? random() % 400 : random() % 16;
        for (size_t i = 0; i < n; ++i) reply.data.push_back(uint8_t(random()));
        // The 12-byte answer with 40 in its first byte is consumed as the size answer, so the
        // random answer that follows meets the content read.
        if (which == 4 && random() % 2) {  // a well-formed size first, then the piece
            token->scripted.push_back({ApduStatus::kAnswered, 0x9000, {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
        }
        token->scripted.push_back(reply);

        // Worked: min(max(w, 64), 64) is 64 for any w, so for every call but 0 the guard checked
        // starts at out + 64.
        const size_t room = which < std::size(writes) ? std::max(writes[which], kRoom) : kRoom;
        // Both buffers are refilled each round, so a stray write from an earlier round cannot hide
        // or be blamed on the next.
        std::memset(out, kGuard, sizeof out);
        std::memset(big, kGuard, sizeof big);
        // Reset because calls overwrite length with the size they report.
        length = kRoom;
        made = nullptr;
        const ULONG result = calls[which]();
        // Answers the call did not consume are dropped so they cannot feed the next round.
        token->scripted.clear();

        const uint8_t* guard = which == 0 ? big + sizeof(DEVINFO) : out + std::min(room, kRoom);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(guard[i], kGuard) << "round " << round << " call " << which;
        // A failed call must leave made at null; a handle made from a refused or garbled answer
        // would show here.
        if (result != SAR_OK) {
            ASSERT_EQ(made, nullptr) << "round " << round;
        }
        // A handle made from a random id is closed (the token may refuse) and then gone.
        if (made && which == 10) {
            // The first close's result is ignored, since the token may refuse it; the library must
            // still refuse the second close, showing it forgot the handle either way.
            lib.CloseApplication(made);
            EXPECT_EQ(lib.CloseApplication(made), SAR_INVALIDHANDLEERR);
        }
        // The same check for containers made by call 11.
        if (made && which == 11) {
            lib.CloseContainer(made);
            EXPECT_EQ(lib.CloseContainer(made), SAR_INVALIDHANDLEERR);
        }
    }
}

// The key functions likewise: each fills a record (or a buffer of the stated size) and nothing
// behind it, and makes a key handle only from a well-formed answer.
TEST(SkfRandomAnswers, KeyRecordsAreFilledOnlyWithinTheirSize) {
    // The same setup as the first test but without a file; no answers are scripted until the loop.
    auto scripted = std::make_unique<ScriptedGmToken>();
    ScriptedGmToken* token = scripted.get();
    token->AddApp("a");
    token->AddContainer("a", "c");
    token->SetUser(PinUser::kCorrect);
    SkfLibrary lib(std::move(scripted));
    char path[] = "p", a[] = "a", c[] = "c";
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(lib.ConnectDev(path, &dev), SAR_OK);
    HAPPLICATION app = nullptr;
    HCONTAINER container = nullptr;
    ASSERT_EQ(lib.OpenApplication(dev, a, &app), SAR_OK);
    ASSERT_EQ(lib.OpenContainer(app, c, &container), SAR_OK);

    // 2048 bytes of room plus 8 guard bytes, aligned because it is reinterpreted as the key
    // records; every room below must stay at most 2048 for its guard to fit.
    alignas(8) uint8_t buffer[2048 + 8];
    RSAPUBLICKEYBLOB rsaPub{};
    // The input records state 1024 and 256 bits, the sizes the other tests use, so the rounds vary
    // the answers rather than the inputs.
    rsaPub.BitLen = 1024;
    ECCPUBLICKEYBLOB eccPub{};
    eccPub.BitLen = 256;
    ECCPRIVATEKEYBLOB eccPriv{};
    eccPriv.BitLen = 256;
    ECCSIGNATUREBLOB sig{};
    // Input for ExtEccDecrypt: the record with 16 cipher bytes behind it and CipherLen set to
    // match.
    Bytes cipherRecord(sizeof(ECCCIPHERBLOB) + 16, 0);
    reinterpret_cast<ECCCIPHERBLOB*>(cipherRecord.data())->CipherLen = 16;
    // The same command goes to Transmit every round; only the scripted answer varies.
    const Bytes command = {0x80, 0x5C, 1, 0, 4, 0, 0, 0, 1, 2, 3, 4};
    const Bytes data(128, 0x33);
    ULONG length = 0;
    void* made = nullptr;
    auto* out = buffer;
    // room is both where the guard check begins and the length told to the calls that take one.
    struct Call {
        std::function<ULONG()> run;
        size_t room;  // bytes the call may write into the buffer
        bool makesHandle;
    };
    // Record-writing calls get the record's size as room, length-taking calls 64 or 128;
    // ImportSessionKey writes nothing to the buffer, so its guard starts at buffer[0]. Indexes
    // matter below: call 2 gets a type answer first and call 12 its prefix at offset 2.
    const Call calls[] = {
        {[&] { return lib.GenRsaKeyPair(container, 1024, 1, reinterpret_cast<RSAPUBLICKEYBLOB*>(out)); },
         sizeof(RSAPUBLICKEYBLOB), false},
        {[&] { return lib.GenExtRsaKey(dev, 2048, reinterpret_cast<RSAPRIVATEKEYBLOB*>(out)); },
         sizeof(RSAPRIVATEKEYBLOB), false},
        {[&] { return lib.ExportPublicKey(container, 1, out, &length); }, 64, false},
        {[&] { return lib.RsaSignData(container, data.data(), 20, out, &length); }, 64, false},
        {[&] {
             return lib.Transmit(dev, const_cast<uint8_t*>(command.data()), ULONG(command.size()), out,
                                 &length);
         },
         64, false},
        {[&] { return lib.ExtKeyOperation(container, 1, 1, 0, data.data(), 128, out, &length); }, 64, false},
        {[&] { return lib.ExtRsaPublicOp(dev, &rsaPub, data.data(), 128, out, &length); }, 64, false},
        {[&] { return lib.GenEccKeyPair(container, 0x00020100, reinterpret_cast<ECCPUBLICKEYBLOB*>(out)); },
         sizeof(ECCPUBLICKEYBLOB), false},
        {[&] {
             return lib.EccSignData(container, data.data(), 32, reinterpret_cast<ECCSIGNATUREBLOB*>(out));
         },
         sizeof(ECCSIGNATUREBLOB), false},
        {[&] {
             return lib.ExtEccEncrypt(dev, &eccPub, data.data(), 16, reinterpret_cast<ECCCIPHERBLOB*>(out));
         },
         sizeof(ECCCIPHERBLOB) + 15, false},
        {[&] {
             return lib.ExtEccDecrypt(dev, &eccPriv, reinterpret_cast<ECCCIPHERBLOB*>(cipherRecord.data()),
                                      out, &length);
         },
         64, false},
        {[&] {
             return lib.ExtEccSign(dev, &eccPriv, data.data(), 32, reinterpret_cast<ECCSIGNATUREBLOB*>(out));
         },
         sizeof(ECCSIGNATUREBLOB), false},
        {[&] {
             return lib.EccExportSessionKey(container, 0x401, &eccPub, reinterpret_cast<ECCCIPHERBLOB*>(out),
                                            &made);
         },
         sizeof(ECCCIPHERBLOB) + 15, true},
        {[&] { return lib.RsaExportSessionKey(container, 0x401, &rsaPub, out, &length, &made); }, 128, true},
        {[&] { return lib.ImportSessionKey(container, 0x401, data.data(), 128, &made); }, 0, true},
        {[&] {
             return lib.GenerateAgreementData(container, 0x401, reinterpret_cast<ECCPUBLICKEYBLOB*>(out),
                                              data.data(), 16, &made);
         },
         sizeof(ECCPUBLICKEYBLOB), true},
        {[&] {
             return lib.GenerateAgreementDataAndKey(container, 0x401, &eccPub, &eccPub,
                                                    reinterpret_cast<ECCPUBLICKEYBLOB*>(out), data.data(), 16,
                                                    data.data(), 16, &made);
         },
         sizeof(ECCPUBLICKEYBLOB), true},
    };
    (void)sig;

    // A fixed seed, as in the first test, so each round reproduces.
    std::mt19937 random(20261215);
    for (int round = 0; round < 4000; ++round) {
        const size_t which = random() % std::size(calls);
        ApduReply reply;
        reply.status = random() % 8 == 0 ? ApduStatus::kNoAnswer : ApduStatus::kAnswered;
        // One answer in four carries an error status, the rest the success status.
        reply.sw = random() % 4 == 0 ? 0x6A82 : 0x9000;
        // Mostly lengths near the answers' real sizes, where a missing check would show.
        const size_t sizes[] = {0, 2, 4, 64, 68, 70, 72, 119, 130, 132, 134, 260, 268, 580, 1156};
        size_t n = sizes[random() % std::size(sizes)];
        // One round in three ignores the table and takes any length below 1600.
        if (random() % 3 == 0) n = random() % 1600;
        for (size_t i = 0; i < n; ++i) reply.data.push_back(uint8_t(random()));
        // In half the rounds with at least 4 bytes, a prefix in host byte order overwrites the
        // start: 256, or the length of what follows 4 bytes. For call 12 it goes at offset 2;
        // min(4, n − 2) keeps the copy inside the answer there, and so a 4-byte answer gets only 2
        // prefix bytes wherever the prefix goes.
        if (n >= 4 && random() % 2) {
            // Plausible length prefixes: u32 256 / u16 sizes / T = 113.
            const uint32_t prefix = random() % 2 ? 256 : uint32_t(n - 4);
            std::memcpy(reply.data.data() + (which == 12 ? 2 : 0), &prefix, std::min<size_t>(4, n - 2));
        }
        if (which == 2)
            token->scripted.push_back({ApduStatus::kAnswered, 0x9000, Bytes{1}});  // its type first
        token->scripted.push_back(reply);
        std::memset(buffer, kGuard, sizeof buffer);
        // Each call is told exactly its room, so a write within the stated length never reaches
        // the guard.
        length = ULONG(calls[which].room);
        made = nullptr;
        const ULONG result = calls[which].run();
        token->scripted.clear();
        // The guard is the 8 bytes just past the call's room.
        for (size_t i = calls[which].room; i < calls[which].room + 8; ++i)
            ASSERT_EQ(buffer[i], kGuard) << "round " << round << " call " << which;
        if (result != SAR_OK) {
            ASSERT_EQ(made, nullptr) << "round " << round << " call " << which;
        }
        // Any handle made is closed each round, its result ignored, so handles do not pile up over
        // 4000 rounds.
        if (made) lib.CloseHandle(made);
    }
}

}  // namespace
}  // namespace nqx::skf::test
