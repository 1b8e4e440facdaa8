// The cloud jobs of the main window against a real nqx-vcloud (started by run-with-vcloud.sh) and
// virtual tokens in this process: version check and self-update, action log and heartbeat,
// firmware list, download and upgrade, feedback; and the checks on downloaded code.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "action_log.h"
#include "client_globals.h"
#include "cloud_fixture.h"
#include "download_folder.h"
#include "feedback.h"
#include "files/file_io.h"
#include "protocol/firmware_image.h"
#include "firmware_jobs.h"
#include "firmware_upgrade.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "maker_signature.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "screenshot.h"
#include "temp_folder.h"
#include "text/utf8.h"
#include "testsupport/virtual_tokens.h"
#include "version_check.h"

namespace {

namespace book = nqx::vtoken::book;
using nqlcomm::test::VirtualCloud;

// Seed that Image() signs every built firmware image with, and from which KeyOf derives the key
// the checks are told to accept. TheKeyComesFromTheSettingsFile expects the shipped setting to
// hold the key of this seed. The 32 bytes are only ever passed whole.
const nqx::proto::MakerSigningSeed kMakerSeed{'N', 'Q', 'X', ' ', 'e', 'm', 'u', 'l', 'a', 't', 'o',
                                              'r', ' ', 'f', 'i', 'r', 'm', 'w', 'a', 'r', 'e', ' ',
                                              's', 'i', 'g', 'n', 'i', 'n', 'g', ' ', '0', '1'};
// A second seed, used for images and keys that must not match the maker's. A check against
// KeyOf(kMakerSeed) then sees a different signer.
const nqx::proto::MakerSigningSeed kOtherSeed{'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's',
                                              'e', ' ', 's', 'i', 'g', 'n', 'i', 'n', 'g', ' ', 'k',
                                              'e', 'y', ' ', '0', '0', '0', '0', '0', '0', '1'};

// Copies the key that nqx::proto::MakerKeyOf derives, element by element, into a zeroed MakerKey.
// Test cases can then pass it wherever the client's checks and jobs take a MakerKey.
MakerKey KeyOf(const nqx::proto::MakerSigningSeed& seed) {
    const auto key = nqx::proto::MakerKeyOf(seed);
    MakerKey out{};
    std::copy(key.begin(), key.end(), out.begin());
    return out;
}

// Builds an image signed with kMakerSeed for the given generation, with version 1.02.010 and a
// payload of that many 0x5A bytes (4096 by default). With kMaxFirmwareBytes as payload, the signed
// image as a whole goes past the size limit.
std::vector<uint8_t> Image(uint8_t generation, size_t payload = 4096) {
    nqx::proto::FirmwareImage image;
    image.generation = generation;
    image.version = "1.02.010";
    image.payload.assign(payload, 0x5A);
    return nqx::proto::BuildFirmwareImage(kMakerSeed, image);
}

// Every message posted to it, in order.
class Recorder {
public:
    // Creates a message-only window (HWND_MESSAGE) that jobs can post to without anything shown,
    // and stores this in GWLP_USERDATA for the static Proc. The registration's result is not
    // checked. When an earlier Recorder already registered the class, the window comes from that
    // registration, which names the same procedure.
    Recorder() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"client_cloud_jobs_test";
        ::RegisterClassW(&wc);
        window_ = ::CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // Destroying the window drops any message still posted to it and not yet taken.
    ~Recorder() { ::DestroyWindow(window_); }
    HWND handle() const { return window_; }
    // One posted message as Proc received it. Tests read wParam for a job's outcome, e.g.
    // WM_CLIENT_UPDATE_RESULT against kUpdateStarted, or WM_NET_STATE where 1 means off-line.
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Pumps this thread's messages for 50 ms so that posted messages reach Proc; the predicate
    // never holds, so the pump always runs to its limit. It then hands back what was collected and
    // empties the list, so each call sees only what arrived since the previous one.
    std::vector<Message> Take() {
        nqx::test::PumpMessagesUntil([] { return false; }, 50);
        return std::exchange(messages_, {});
    }
    // The message numbers in order, without the three kinds of progress message. This lets a test
    // compare a fixed sequence however many progress messages a transfer produced.
    static std::vector<UINT> Numbers(const std::vector<Message>& messages) {
        std::vector<UINT> out;
        for (const auto& m : messages)
            if (m.message != WM_CLIENT_DOWNLOAD_PROGRESS && m.message != WM_HTTP_PROGRESS &&
                m.message != WM_FIRMWARE_PROGRESS)
                out.push_back(m.message);
        return out;
    }
    // The first message with that number, or null. Callers that dereference it assert first
    // wherever the message may be missing.
    static const Message* Find(const std::vector<Message>& messages, UINT message) {
        for (const auto& m : messages)
            if (m.message == message) return &m;
        return nullptr;
    }

private:
    // Records every message at or above WM_USER once the object pointer is set. System messages,
    // and any that arrive before SetWindowLongPtrW (such as those sent during creation), go to
    // DefWindowProcW.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Recorder*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message >= WM_USER) {
            self->messages_.push_back({message, wParam, lParam});
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
    std::vector<Message> messages_;
};

// Fixture for tests that talk to the virtual cloud. It points the HTTP layer at that server and
// empties the download folder before and after, so DownloadCount sees only this test's files.
class CloudJobs : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp still runs TearDown, which is why TearDown repeats this check before
        // touching the cloud.
        if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud (run-with-vcloud.sh)";
        ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
        // Called before DownloadFolder, whose result is read right after and must not be empty.
        InitDataFolder();
        folder_ = DownloadFolder();
        ASSERT_FALSE(folder_.empty());
        ClearDownloads();
    }
    void TearDown() override {
        if (!VirtualCloud::Available()) return;
        // Tests switch the service off-line with Control("offline"), and the service outlives each
        // test, so every test ends with it back on-line.
        VirtualCloud::Control("online");
        ClearDownloads();
    }
    // The error_code overloads keep a missing folder, or an entry that cannot be removed, from
    // throwing. A folder that cannot be opened is iterated as empty.
    void ClearDownloads() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
    // Counts every entry in the folder, files and subfolders alike.
    size_t DownloadCount() {
        std::error_code ignored;
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) ++n;
        return n;
    }
    std::wstring folder_;
    Recorder recorder_;
};

// ---- checks on downloaded code -----------------------------------------------------------------

TEST(MakerSignature, FirmwareImagesPassOnlyWhenSignedByTheMakerForTheGeneration) {
    const MakerKey maker = KeyOf(kMakerSeed);
    const std::vector<uint8_t> good = Image(2);
    // A copy of the good image with the lowest bit of the byte at that index flipped.
    auto changed = [&](size_t at) {
        auto copy = good;
        copy[at] ^= 0x01;
        return copy;
    };
    auto trailing = good;
    trailing.push_back(0);
    // Generation 0 means "any generation" and passes. Flipping a payload byte, the last
    // (signature) byte or the generation byte yields kBadSignature. An extra or a missing byte at
    // the end yields kMalformed. A 64-byte buffer and an oversized image both fall under kSize.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint8_t generation;
        MakerKey key;
        ImageVerdict verdict;
    } cases[] = {
        {"good", good, 2, maker, ImageVerdict::kOk},
        {"any generation", good, 0, maker, ImageVerdict::kOk},
        {"payload byte", changed(100), 2, maker, ImageVerdict::kBadSignature},
        {"signature byte", changed(good.size() - 1), 2, maker, ImageVerdict::kBadSignature},
        {"generation byte", changed(5), 2, maker, ImageVerdict::kBadSignature},
        {"other signer", nqx::proto::BuildFirmwareImage(kOtherSeed, {2, "1.02.010", {1, 2, 3}}), 2, maker,
         ImageVerdict::kBadSignature},
        {"other generation", Image(1), 2, maker, ImageVerdict::kWrongGeneration},
        {"trailing byte", trailing, 2, maker, ImageVerdict::kMalformed},
        {"cut short", {good.begin(), good.end() - 1}, 2, maker, ImageVerdict::kMalformed},
        {"only a signature", std::vector<uint8_t>(64, 0), 2, maker, ImageVerdict::kSize},
        {"too large", Image(2, kMaxFirmwareBytes), 2, maker, ImageVerdict::kSize},
        {"other key", good, 2, KeyOf(kOtherSeed), ImageVerdict::kBadSignature},
    };
    // Each case's name is streamed on failure, so a failed check says which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(CheckFirmwareImage(c.key, c.generation, c.image), c.verdict) << c.what;
}

TEST(MakerSignature, TheKeyComesFromTheSettingsFile) {
    // The shipped setting holds the maker's key.
    const auto shipped = MakerKeyFromSettingFile(PrefstoreAPI::res_path(L"res\\setting.json"));
    // The shipped res\setting.json must parse and yield a key.
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(*shipped, KeyOf(kMakerSeed));
    // Each case below overwrites setting.json in a fresh temporary folder. The valid key has 64
    // hex digits. The second case lacks the last two digits, and the third starts with letters
    // that are not hex. The key may also be a number, be absent, or sit in a file that is not
    // JSON.
    nqx::test::TempFolder temp;
    const struct {
        const char* json;
        bool valid;
    } cases[] = {
        {R"({"makerKey": "2B00A98570354ECE1B277B5CC5548146B54D92213FDCEC266AB1AA0347BA870C"})", true},
        {R"({"makerKey": "2B00A98570354ECE1B277B5CC5548146B54D92213FDCEC266AB1AA0347BA87"})", false},
        {R"({"makerKey": "zz00A98570354ECE1B277B5CC5548146B54D92213FDCEC266AB1AA0347BA870C"})", false},
        {R"({"makerKey": 5})", false},
        {R"({"cloudServer": "http://127.0.0.1:1"})", false},
        {R"(not json)", false},
    };
    for (const auto& c : cases) {
        // The temporary ofstream is closed at the end of this statement, so the file is complete
        // before MakerKeyFromSettingFile reads it.
        std::ofstream(temp / "setting.json", std::ios::trunc) << c.json;
        EXPECT_EQ(MakerKeyFromSettingFile((temp / "setting.json").wstring()).has_value(), c.valid) << c.json;
    }
}

// A plain name with the wanted extension is kept, with the extension matched regardless of case
// and the query string cut off. The fallback is used for encoded or literal backslashes with "..",
// a reserved device name, an empty stem, another extension, an empty last segment, no slash at
// all, or a drive-qualified name.
TEST(DownloadNames, OnlyPlainNamesOfTheRightKindAreKept) {
    const struct {
        const wchar_t* url;
        const wchar_t* name;
    } cases[] = {
        {L"http://127.0.0.1:1/files/NQLClientSetup-1.6.1.0.exe", L"NQLClientSetup-1.6.1.0.exe"},
        {L"http://127.0.0.1:1/files/setup.EXE?x=1", L"setup.EXE"},
        {L"http://127.0.0.1:1/files/..%5C..%5Cevil.exe", L"fallback.exe"},
        {L"http://127.0.0.1:1/files/a\\..\\evil.exe", L"fallback.exe"},
        {L"http://127.0.0.1:1/files/CON.exe", L"fallback.exe"},
        {L"http://127.0.0.1:1/files/.exe", L"fallback.exe"},
        {L"http://127.0.0.1:1/files/script.bat", L"fallback.exe"},
        {L"http://127.0.0.1:1/files/", L"fallback.exe"},
        {L"no-slash.exe", L"fallback.exe"},
        {L"http://h/C:evil.exe", L"fallback.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadNameOf(c.url, L".exe", L"fallback.exe"), c.name) << c.url;
}

// ---- version check and self-update ---------------------------------------------------------------

TEST(Versions, ComparedNumberByNumber) {
    // Parts compare as numbers, not as text: 1.10 is newer than 1.9, and equal versions are not
    // newer.
    EXPECT_TRUE(IsNewerVersion(ParseClientVersion("1.6.0.262"), ParseClientVersion("1.6.0.261")));
    EXPECT_FALSE(IsNewerVersion(ParseClientVersion("1.6.0.261"), ParseClientVersion("1.6.0.261")));
    EXPECT_TRUE(IsNewerVersion(ParseClientVersion("1.10.0.0"), ParseClientVersion("1.9.9.9")));
    EXPECT_FALSE(IsNewerVersion(ParseClientVersion("1.6"), ParseClientVersion("1.6.0.1")));
    // Parsing stops at the first part that is not a number and leaves the rest zero, so the 3
    // after "x" is dropped.
    EXPECT_EQ(ParseClientVersion("2.x.3"), (ClientVersion{2, 0, 0, 0}));
}

// The installed version as the uninstall entry tells it, for one test.
class InstalledVersion {
public:
    // Writes DisplayVersion under the client's uninstall key in the 64-bit view of
    // HKEY_LOCAL_MACHINE. The calls' results are not checked.
    explicit InstalledVersion(const wchar_t* version) {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                          &key_, nullptr);
        ::RegSetValueExW(key_, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                         static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    }
    // Closing and deleting the key means the next loop pass or test sees no uninstall entry again.
    ~InstalledVersion() {
        ::RegCloseKey(key_);
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
    }

private:
    static constexpr wchar_t kKey[] =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{58BD2DBB-4999-5EB9-479E-0F478EDFFFC0}";
    HKEY key_ = nullptr;
};

TEST_F(CloudJobs, ANewerClientIsCheckedKeptAndStarted) {
    EXPECT_EQ(InstalledClientVersion(), "1.6.0.261");  // no uninstall entry here
    std::wstring started;
    std::vector<uint8_t> whileStarting;
    VersionCheckOptions options{
        KeyOf(kMakerSeed), folder_, [&](const std::wstring& path) {
            started = path;
            // Held against writers while it starts.
            std::vector<uint8_t> bytes;
            EXPECT_EQ(nqx::files::ReadWholeFile(path, &bytes), nqx::files::ReadStatus::kOk);
            whileStarting = bytes;
            // Opening for writing must fail even with both share flags set, because the client
            // still holds the file while the start callback runs.
            HANDLE w = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(w, INVALID_HANDLE_VALUE);
            if (w != INVALID_HANDLE_VALUE) ::CloseHandle(w);
            // Reporting a successful start is what leads to kUpdateStarted in
            // WM_CLIENT_UPDATE_RESULT.
            return true;
        }};
    RunVersionCheck(recorder_.handle(), options);
    const auto messages = recorder_.Take();
    // Net state first, then the install notice, then the result; the download's progress messages
    // are left out of this comparison but checked below.
    EXPECT_EQ(Recorder::Numbers(messages),
              (std::vector<UINT>{WM_NET_STATE, WM_CLIENT_INSTALLING, WM_CLIENT_UPDATE_RESULT}));
    EXPECT_EQ(Recorder::Find(messages, WM_CLIENT_UPDATE_RESULT)->wParam, kUpdateStarted);
    EXPECT_NE(Recorder::Find(messages, WM_CLIENT_DOWNLOAD_PROGRESS), nullptr);
    EXPECT_EQ(started, folder_ + L"\\NQLClientSetup-1.6.1.0.exe");
    EXPECT_FALSE(whileStarting.empty());
}

TEST_F(CloudJobs, AnEqualOrOlderOfferIsNotDownloaded) {
    for (const wchar_t* installed : {L"1.6.1.0", L"1.7.0.0"}) {
        InstalledVersion version(installed);
        bool started = false;
        RunVersionCheck(recorder_.handle(), {KeyOf(kMakerSeed), folder_, [&](const std::wstring&) {
                                                 started = true;
                                                 return true;
                                             }});
        EXPECT_EQ(Recorder::Numbers(recorder_.Take()),
                  (std::vector<UINT>{WM_NET_STATE, WM_CLIENT_UP_TO_DATE}))
            << installed;
        EXPECT_FALSE(started);
    }
    EXPECT_EQ(DownloadCount(), 0u);
}

TEST_F(CloudJobs, AnInstallerNotSignedByTheConfiguredKeyIsDeletedAndReported) {
    // A key from another signer, and no configured key at all, must both refuse the installer. The
    // refusal comes before anything is started or announced, and the downloaded file is removed.
    for (const std::optional<MakerKey>& key :
         {std::optional<MakerKey>(KeyOf(kOtherSeed)), std::optional<MakerKey>()}) {
        bool started = false;
        RunVersionCheck(recorder_.handle(), {key, folder_, [&](const std::wstring&) {
                                                 started = true;
                                                 return true;
                                             }});
        const auto messages = recorder_.Take();
        ASSERT_NE(Recorder::Find(messages, WM_CLIENT_UPDATE_RESULT), nullptr);
        EXPECT_EQ(Recorder::Find(messages, WM_CLIENT_UPDATE_RESULT)->wParam, kUpdateRefused);
        EXPECT_EQ(Recorder::Find(messages, WM_CLIENT_INSTALLING), nullptr);
        EXPECT_FALSE(started);
        EXPECT_EQ(DownloadCount(), 0u);
    }
}

TEST_F(CloudJobs, AnOfflineServiceIsReportedAndNothingIsDownloaded) {
    VirtualCloud::Control("offline");
    // No start callback is passed, since with the service off-line nothing gets that far.
    // WM_NET_STATE then carries 1, the same value the heartbeat reports off-line.
    RunVersionCheck(recorder_.handle(), {KeyOf(kMakerSeed), folder_, nullptr});
    const auto messages = recorder_.Take();
    EXPECT_EQ(Recorder::Numbers(messages), (std::vector<UINT>{WM_NET_STATE}));
    EXPECT_EQ(messages[0].wParam, 1u);
}

// ---- action log and heartbeat --------------------------------------------------------------------

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ActionLog, RecordsAreTwelveBytesOfKnownEventsUpToTheBound) {
    nqx::test::TempFolder temp;
    const std::wstring log = (temp / "_norqal.log").wstring();
    EXPECT_TRUE(AppendAction(log, kActionStart, 0x0102030405060708LL));
    // 999 is not a client event, so it is refused and not written; the file below holds only the
    // first record.
    EXPECT_FALSE(AppendAction(log, 999, 1));  // only the client's own events
    // Twelve bytes per record. The time 0x0102030405060708 appears in the last eight bytes lowest
    // byte first, i.e. little-endian.
    const std::vector<uint8_t> expected = {0x2D, 0x01, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(FileBytes(temp / "_norqal.log"), expected);
    // One record is already there, so this loop fills the log to exactly kActionLogMaxRecords. The
    // next append is refused, and the size stays at the bound times the record size.
    for (uint32_t i = 1; i < kActionLogMaxRecords; ++i) ASSERT_TRUE(AppendAction(log, kActionLogo, i));
    EXPECT_FALSE(AppendAction(log, kActionLogo, 1));
    EXPECT_EQ(FileBytes(temp / "_norqal.log").size(), kActionLogMaxRecords * kActionRecordSize);
}

TEST(ActionLog, ARecordAppendedWhileAnUploadRunsSurvivesTheCut) {
    nqx::test::TempFolder temp;
    const std::wstring log = (temp / "_norqal.log").wstring();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(AppendAction(log, kActionDataTab, i));
    const auto batch = ReadActionBatch(log);
    ASSERT_EQ(batch.size(), 3u);
    ASSERT_TRUE(AppendAction(log, kActionSettings, 99));
    // DropActions removes only the three records of the batch read earlier, so the record appended
    // after that read stays as the only one.
    ASSERT_TRUE(DropActions(log, 3));
    const auto rest = ReadActionBatch(log);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].nEvent, kActionSettings);
    EXPECT_EQ(rest[0].tTime, 99);
}

TEST_F(CloudJobs, HeartbeatsDrainTheLogAHundredAtATimeAndKeepItWhileOffline) {
    nqx::test::TempFolder temp;
    const std::wstring log = (temp / "_norqal.log").wstring();
    // 250 records with times 1000 to 1249.
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(AppendAction(log, kActionFirmware, 1000 + i));

    // One heartbeat sends the oldest 100 records: 150 remain, starting at time 1100.
    SendHeartbeat(recorder_.handle(), log);
    EXPECT_EQ(FileBytes(temp / "_norqal.log").size(), 150u * kActionRecordSize);
    EXPECT_EQ(ReadActionBatch(log)[0].tTime, 1100);  // the oldest unsent one

    // Off-line: nothing is lost, and the state says so.
    VirtualCloud::Control("offline");
    // Discards the first heartbeat's message, so the next Take holds only the off-line one.
    recorder_.Take();
    SendHeartbeat(recorder_.handle(), log);
    auto messages = recorder_.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, 1u);
    EXPECT_EQ(FileBytes(temp / "_norqal.log").size(), 150u * kActionRecordSize);

    // Back on-line: the kept records go, once each, in order.
    VirtualCloud::Control("online");
    // Two more heartbeats on-line: after the first, 1200 to 1249 remain; after the second, the log
    // is empty. Of those two messages, the second's wParam 0 reports on-line.
    SendHeartbeat(recorder_.handle(), log);
    EXPECT_EQ(ReadActionBatch(log)[0].tTime, 1200);
    SendHeartbeat(recorder_.handle(), log);
    EXPECT_EQ(FileBytes(temp / "_norqal.log").size(), 0u);
    messages = recorder_.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].wParam, 0u);

    // An empty log sends nothing and says nothing.
    SendHeartbeat(recorder_.handle(), log);
    EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(CloudJobs, APartialTrailingRecordStaysAtTheStartOfTheLog) {
    nqx::test::TempFolder temp;
    // Thirteen bytes: one whole record, beginning like the kActionStart record checked earlier,
    // followed by one stray byte 0xEE. The heartbeat sends and cuts the whole record; the partial
    // one is moved to the front.
    std::vector<uint8_t> bytes(13, 0);
    bytes[0] = 0x2D;
    bytes[1] = 0x01;
    bytes[12] = 0xEE;
    std::ofstream(temp / "_norqal.log", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), 13);
    SendHeartbeat(recorder_.handle(), (temp / "_norqal.log").wstring());
    EXPECT_EQ(FileBytes(temp / "_norqal.log"), std::vector<uint8_t>{0xEE});
}

// ---- firmware ----------------------------------------------------------------------------------

class FirmwareJobs : public CloudJobs {
protected:
    // Opens the first enumerated virtual device, or returns NQLCOMM_NO_DEVICE when none is listed
    // or enumeration fails.
    void* Open() {
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        if (EnumVXDevices(&list, &count) != 0 || count == 0) return NQLCOMM_NO_DEVICE;
        return OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr,
                            nullptr);
    }
    // Asks the cloud for firmware newer than 1.02.003 for the model and expects 1.02.010, which
    // CompareARMVersionW ranks newer (result 1). It then downloads that image under the given key.
    // answer receives DownloadFirmware's result: 1 when the file was kept, kFirmwareRefused when
    // it was not. The returned job carries the file path that the upgrade reads.
    std::unique_ptr<tagDOWNLOAD_MSG> ListAndDownload(const wchar_t* model, const std::optional<MakerKey>& key,
                                                     LPARAM* answer) {
        auto job = NewJob(recorder_.handle(), 1251);
        CopyField(job->szModel, model);
        CopyField(job->szFirmware, L"1.02.003");
        tagFIRMWARELIST* list = FetchFirmwareList(*job);
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        EXPECT_STREQ(list->szVersion, L"1.02.010");
        EXPECT_EQ(CompareARMVersionW(list->szVersion, L"1.02.003"), 1);
        CopyField(job->szUrl, list->szUrl);
        FreeDLLMemory(list);
        *answer = DownloadFirmware(*job, key);
        return job;
    }
    // Polls up to 600 times, 5 ms apart (about 3 s), for the token to wait on its key. That shows
    // the upgrade on the other thread has reached the confirmation.
    static bool WaitsForKey(nqx::vtoken::test::AttachedToken& t) {
        for (int i = 0; i < 600; ++i) {
            if (t.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting) return true;
            ::Sleep(5);
        }
        return false;
    }
    // The info is zeroed first and the call's result ignored, so a failed read yields an empty
    // string.
    std::wstring FirmwareOf(void* device) {
        tagDEVICEINFO info{};
        dev_getDeviceInformation(device, &info);
        return info.szFirmware;
    }
};

TEST_F(FirmwareJobs, EachGenerationIsUpgradedEndToEnd) {
    for (const char16_t* model : {nqx::vtoken::test::kFirstGen, nqx::vtoken::test::kSecondGen}) {
        // A fresh set of virtual tokens per model, so Open finds only the token of this pass.
        nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        auto& token = tokens.Add(model);
        void* device = Open();
        ASSERT_NE(device, NQLCOMM_NO_DEVICE);
        const std::wstring wideModel(model, model + std::char_traits<char16_t>::length(model));
        LPARAM downloaded = 0;
        auto job = ListAndDownload(wideModel.c_str(), KeyOf(kMakerSeed), &downloaded);
        ASSERT_TRUE(job);
        ASSERT_EQ(downloaded, 1);
        EXPECT_EQ(std::wstring(job->szFilePath).rfind(folder_ + L"\\NQL", 0), 0u);

        std::atomic<TOKEN_STATUS> status{0};
        // UpgradeFirmware blocks while the token waits for its key, so it runs on its own thread
        // while this one presses the key.
        std::thread upgrade([&] { status = UpgradeFirmware(*job, device, KeyOf(kMakerSeed)); });
        ASSERT_TRUE(WaitsForKey(token));
        token.token->PressKey();
        upgrade.join();
        EXPECT_EQ(status.load(), TOKEN_STATUS_OK);
        const auto messages = recorder_.Take();
        EXPECT_NE(Recorder::Find(messages, WM_FIRMWARE_FILE_READ), nullptr);
        EXPECT_NE(Recorder::Find(messages, WM_FIRMWARE_PROGRESS), nullptr);
        CloseVXDevice(device);

        // The token restarts and comes back with the new firmware.
        void* again = NQLCOMM_NO_DEVICE;
        // The restarted token is looked for up to 100 times, 100 ms apart.
        for (int i = 0; i < 100 && again == NQLCOMM_NO_DEVICE; ++i) {
            ::Sleep(100);
            again = Open();
        }
        ASSERT_NE(again, NQLCOMM_NO_DEVICE);
        EXPECT_EQ(FirmwareOf(again), L"1.02.010");
        CloseVXDevice(again);
        // Empties the folder before the next model's pass downloads its own image.
        ClearDownloads();
    }
}

TEST_F(FirmwareJobs, RefusedImagesNeverReachTheTokenAndAreDeleted) {
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    auto& token = tokens.Add(nqx::vtoken::test::kSecondGen);
    void* device = Open();
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);
    // Signed by someone else than the configured maker.
    LPARAM downloaded = 0;
    // An image signed by another key is refused at download and leaves nothing in the folder.
    auto job = ListAndDownload(L"Q9-7740", KeyOf(kOtherSeed), &downloaded);
    ASSERT_TRUE(job);
    EXPECT_EQ(downloaded, kFirmwareRefused);
    EXPECT_EQ(DownloadCount(), 0u);
    // The other generation's image, as a model of the other generation would get.
    job = ListAndDownload(L"N6E-7702", KeyOf(kMakerSeed), &downloaded);
    ASSERT_TRUE(job);
    ASSERT_EQ(downloaded, 1);
    // Downloaded for the other generation's model, then presented as this token's model, so the
    // generation check at upgrade refuses it and deletes the file.
    CopyField(job->szModel, L"Q9-7740");
    EXPECT_EQ(UpgradeFirmware(*job, device, KeyOf(kMakerSeed)), TOKEN_STATUS_BAD_FIRMWARE);
    EXPECT_FALSE(nqx::files::PathExists(job->szFilePath));
    // Changed on disk after the download.
    job = ListAndDownload(L"Q9-7740", KeyOf(kMakerSeed), &downloaded);
    ASSERT_EQ(downloaded, 1);
    {
        // Opening for both reading and writing keeps the file's length and changes only the byte
        // at offset 100, which breaks the signature.
        std::fstream file(std::filesystem::path(job->szFilePath),
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x77');
    }
    EXPECT_EQ(UpgradeFirmware(*job, device, KeyOf(kMakerSeed)), TOKEN_STATUS_BAD_FIRMWARE);
    EXPECT_FALSE(nqx::files::PathExists(job->szFilePath));
    // A path outside the download folder is not read at all.
    CopyField(job->szFilePath, (nqx::test::TempFolder().wide() + L"\\NQL1.tmp").c_str());
    // A path outside the download folder makes the upgrade return kJobStatusNoDevice. After all
    // three refusals the token was never asked for its key and still runs 1.02.003.
    EXPECT_EQ(UpgradeFirmware(*job, device, KeyOf(kMakerSeed)), kJobStatusNoDevice);
    EXPECT_EQ(token.token->keyPress().Poll(), nqx::vtoken::KeyWaitState::kIdle);
    EXPECT_EQ(FirmwareOf(device), L"1.02.003");
    CloseVXDevice(device);
}

TEST_F(FirmwareJobs, CancelOnTheTokenOrUnplugMidUpgradeLeavesAUsableToken) {
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    auto& token = tokens.Add(nqx::vtoken::test::kSecondGen);
    void* device = Open();
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);
    LPARAM downloaded = 0;
    auto job = ListAndDownload(L"Q9-7740", KeyOf(kMakerSeed), &downloaded);
    ASSERT_EQ(downloaded, 1);

    std::atomic<TOKEN_STATUS> status{0};
    // A cancel on the token ends the wait with TOKEN_STATUS_KEY_CANCELLED. The same job is then
    // run again, so the downloaded file is still in place after the cancel.
    std::thread cancelled([&] { status = UpgradeFirmware(*job, device, KeyOf(kMakerSeed)); });
    ASSERT_TRUE(WaitsForKey(token));
    token.token->CancelOnToken();
    cancelled.join();
    EXPECT_EQ(status.load(), TOKEN_STATUS_KEY_CANCELLED);

    std::thread unplugged([&] { status = UpgradeFirmware(*job, device, KeyOf(kMakerSeed)); });
    ASSERT_TRUE(WaitsForKey(token));
    token.token->Unplug();
    unplugged.join();
    EXPECT_NE(status.load(), TOKEN_STATUS_OK);
    CloseVXDevice(device);
    // After the unplug and plug the token opens again, answers with OK and still runs its old
    // firmware.
    token.token->Plug();
    device = Open();
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(dev_getDeviceStatus(device, nullptr, nullptr, nullptr), TOKEN_STATUS_OK);
    EXPECT_EQ(FirmwareOf(device), L"1.02.003");
    CloseVXDevice(device);
}

// ---- feedback ----------------------------------------------------------------------------------

class ListDouble : public FeedbackList {
public:
    // Records each accepted feedback as "site|name" and keeps only the latest date.
    bool AddFeedback(const std::string& site, const std::string& name, const std::string& date) override {
        sites.push_back(site + "|" + name);
        this->date = date;
        return true;
    }
    std::vector<std::string> sites;
    std::string date;
};

TEST_F(CloudJobs, FeedbackIsRecordedOnlyWhenTheServiceTookIt) {
    ListDouble list;
    DeviceContext token;
    EXPECT_TRUE(SubmitUserFeedback(token, L"https://mail.example.com/", L"示例邮箱", list));
    ASSERT_EQ(list.sites.size(), 1u);
    // The wide name arrives as the UTF-8 bytes of the name passed above. The date is ten
    // characters long.
    EXPECT_EQ(list.sites[0], "https://mail.example.com/|\xE7\xA4\xBA\xE4\xBE\x8B\xE9\x82\xAE\xE7\xAE\xB1");
    EXPECT_EQ(list.date.size(), 10u);
    VirtualCloud::Control("offline");
    // With the service off-line the submit fails and nothing is added to the list.
    EXPECT_FALSE(SubmitUserFeedback(token, L"https://other.example.com/", L"other", list));
    EXPECT_EQ(list.sites.size(), 1u);
}

TEST(Feedback, SystemNamesByVersion) {
    const struct {
        SystemVersion v;
        const wchar_t* name;
    } cases[] = {
        {{4, 0, VER_PLATFORM_WIN32_NT}, L"Microsoft Windows NT 4.0"},
        {{4, 0, VER_PLATFORM_WIN32_WINDOWS}, L"Microsoft Windows 95"},
        {{5, 2, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION, true},
         L"Microsoft Windows XP Professional x64 Edition"},
        {{5, 2, VER_PLATFORM_WIN32_NT, VER_NT_SERVER, false, true}, L"Microsoft Windows Server 2003 R2"},
        {{6, 1, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION}, L"Microsoft Windows 7"},
        {{6, 3, VER_PLATFORM_WIN32_NT, VER_NT_SERVER}, L"Microsoft Windows Server 2012 R2"},
        {{10, 0, VER_PLATFORM_WIN32_NT, VER_NT_SERVER}, L"Windows Server 2016"},
        {{7, 0}, L"unknown OperatingSystem."},
    };
    // A name is chosen from major and minor version, platform, product type and two flags; a
    // version with no known name yields "unknown OperatingSystem.".
    for (const auto& c : cases) EXPECT_EQ(OperatingSystemName(c.v), c.name) << c.v.major << "." << c.v.minor;
}

}  // namespace

// ---- the user-interface side of an upgrade ---------------------------------------------------------

TEST(FirmwareUpgrade, TheRestartWaitEndsOnlyAfterTheTokenLeftAndCameBack) {
    // Step takes whether the token is present and returns the next delay in ms. It returns 200
    // while waiting for the token to leave, 1000 once it has gone, and 0 when it is back.
    TokenRestartWait wait;
    EXPECT_EQ(wait.Step(true), 200u);  // still there: check again soon
    EXPECT_EQ(wait.Step(true), 200u);
    EXPECT_EQ(wait.Step(false), 200u);  // gone
    EXPECT_TRUE(wait.gone());
    EXPECT_EQ(wait.Step(false), 1000u);
    EXPECT_EQ(wait.Step(true), 0u);  // back
}

// A token that restarted between two checks was never seen gone, and one that never came back held
// the client in the modal wait for good: both end.
TEST(FirmwareUpgrade, TheRestartWaitEndsForATokenNeverSeenGoneAndGivesUpOneThatStaysAway) {
    TokenRestartWait unseen;
    UINT waited = 0, delay = 0;
    while ((delay = unseen.Step(true)) != 0 && waited < 60000) waited += delay;
    EXPECT_EQ(delay, 0u);
    EXPECT_FALSE(unseen.gone());
    EXPECT_GE(waited, TokenRestartWait::kUnseenRestartMs);

    TokenRestartWait away;
    waited = 0;
    while ((delay = away.Step(false)) != TokenRestartWait::kRestartGaveUp && waited < 600000) waited += delay;
    EXPECT_EQ(delay, TokenRestartWait::kRestartGaveUp);
    EXPECT_GE(waited, TokenRestartWait::kReturnLimitMs);
    // Back just before the limit: the token counts as back.
    TokenRestartWait late;
    // Stops 1000 ms short of the limit; a present token then ends the wait with 0.
    for (waited = 0; waited < TokenRestartWait::kReturnLimitMs - 1000;) waited += late.Step(false);
    EXPECT_EQ(late.Step(true), 0u);
}

// Counts how often the backup step ran and returns the answer it was built with.
class BackupDouble : public UpgradeBackup {
public:
    explicit BackupDouble(bool goOn) : goOn_(goOn) {}
    bool RunBeforeUpgrade() override {
        ++runs;
        return goOn_;
    }
    int runs = 0;

private:
    bool goOn_;
};

TEST(FirmwareUpgrade, TheBackupDecidesFirstAndNothingIsQueuedWithoutAToken) {
    DeviceContext token;
    BackupDouble stop(false), goOn(true);
    // A backup that declines stops the start after one run.
    EXPECT_FALSE(StartFirmwareUpgrade(token, nullptr, stop, L"http://127.0.0.1:1/files/f.bin"));
    EXPECT_EQ(stop.runs, 1);
    // The backup step runs even when no token is open; then nothing more happens.
    EXPECT_FALSE(StartFirmwareUpgrade(token, nullptr, goOn, L"http://127.0.0.1:1/files/f.bin"));
    EXPECT_EQ(goOn.runs, 1);
    EXPECT_EQ(g_JobQueue.GetCount(), 0);
    // With no token open, nothing is queued, the continuation refuses the job, and
    // g_bRefreshOnDeviceChange is left at 1.
    EXPECT_FALSE(ContinueFirmwareUpgrade(token, NewJob(nullptr), 0));
    EXPECT_EQ(g_bRefreshOnDeviceChange, 1);
}

// ---- the main window's timers run the version check for real -------------------------------------

TEST_F(CloudJobs, TheMainWindowShowsTheUpdateOfferAndItsOutcome) {
    // Settings are cleared and loaded again before the dialog is created, since the main window
    // reads them at creation.
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    auto dlg = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    ASSERT_TRUE(dlg->Create(IDD_LAYERED_DIALOG));
    dlg->ShowWindow(SW_SHOWNOACTIVATE);
    auto version = [&] {
        wchar_t text[128] = {};
        ::GetWindowTextW(dlg->m_pages.VersionText().m_hWnd, text, 128);
        return std::wstring(text);
    };
    // Timer 2 fires after a second; the offer of nqx-vcloud is newer than this client.
    const bool ended = nqx::test::PumpMessagesUntil(
        [&] {
            const std::wstring text = version();
            return text == L"新版本安装完毕，重启后生效" || text == L"已是最新版本" ||
                   text.find(L"失败") != std::wstring::npos;
        },
        30000);
    nqx::test::PumpMessagesUntil([] { return false; }, 500);
    nqx::test::SaveScreenshot(L"update_offer_result");
    EXPECT_TRUE(ended) << "label: " << nqx::text::WideToUtf8(version());
    // A result written while the label is shown is drawn in red, whichever page shows it (on the
    // home page it used to stay in the label's first colour).
    EXPECT_TRUE(dlg->m_pages.VersionText().IsWindowVisible());
    // A result shown in the label is drawn in red, RGB(223, 47, 47).
    EXPECT_EQ(dlg->m_pages.VersionText().m_crText, RGB(223, 47, 47));
    // The checked installer was kept and a start was tried (this machine cannot run the stand-in).
    EXPECT_TRUE(version() == L"新版本安装失败" || version() == L"新版本安装完毕，重启后生效")
        << nqx::text::WideToUtf8(version());
    EXPECT_TRUE(nqx::files::PathExists(folder_ + L"\\NQLClientSetup-1.6.1.0.exe"));
    // Resets the colour to black and moves to the home page through SwitchTo1. SetVersionText with
    // true must still make the label visible and red there.
    dlg->m_pages.VersionText().m_crText = RGB(0, 0, 0);
    dlg->m_pages.SwitchTo1(kPageHome);
    dlg->m_cloudTimers.SetVersionText(L"已是最新版本", true);
    EXPECT_TRUE(dlg->m_pages.VersionText().IsWindowVisible());
    EXPECT_EQ(dlg->m_pages.VersionText().m_crText, RGB(223, 47, 47));
    // The window is destroyed before the object goes, as in the other fixtures' teardown.
    dlg->DestroyWindow();
    dlg.reset();
}
