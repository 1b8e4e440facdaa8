// Pulling the token out in the middle of a change loses nothing. For every operation that changes
// the token's data, a clean run counts the frames it sends (N); then for each frame k = 1..N a
// fresh token with known contents runs the operation again and is pulled out at frame k — once as
// the frame arrives (never carried out) and once after the token carried it out (its answer lost).
// Plugged back in and reopened, the token must hold either its old or its new contents, and a
// reported success must mean the new ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "testsupport/virtual_tokens.h"
#include "text/utf8.h"

namespace nqlcomm {
namespace {

using nqx::vtoken::Fault;
using nqx::vtoken::FaultKind;
using nqx::vtoken::KeyAutoAnswer;
namespace book = nqx::vtoken::book;

constexpr TOKEN_STATUS kOk = TOKEN_STATUS_OK;
constexpr TOKEN_STATUS kWait = TOKEN_STATUS_WAIT_KEY;
constexpr const char* kPin = "2468";
constexpr const char* kNewPin = "1357";

// What a user could see of the token: every field of every item and note, the categories, the
// settings and the power-on password (which one opens it).
struct Contents {
    std::string text;
    bool operator==(const Contents&) const = default;
};

std::string Utf8(const wchar_t* wide) {
    return nqx::text::WideToUtf8(wide);
}

// One open handle on the token, with the key presses answered by the token itself.
class Session {
public:
    explicit Session(nqx::vtoken::test::AttachedToken& token) : token_(token) {}
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Open(const char* pin) {
        Close();
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        if (EnumVXDevices(&list, &count) != 0 || count == 0) return false;
        device_ =
            OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, pin, nullptr, 0, nullptr, nullptr);
        return device_ != NQLCOMM_NO_DEVICE;
    }
    void Close() {
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
        device_ = NQLCOMM_NO_DEVICE;
    }
    void* device() const { return device_; }

    // The final status of an operation that may wait for the key press.
    TOKEN_STATUS Final(TOKEN_STATUS first) {
        TOKEN_STATUS status = first;
        for (int i = 0; i < 1000 && status == kWait; ++i) {
            ::Sleep(1);
            status = dev_getResponse(device_, nullptr, 0, 0, 0);
        }
        return status;
    }
    TOKEN_STATUS SetPin(int mode, const char* pin) {
        const TOKEN_STATUS first = dev_verify_modifyPIN_EM(device_, mode);
        if (first != kWait) return first;
        const TOKEN_STATUS typed = dev_sendInput(device_, pin, uint32_t(std::strlen(pin)));
        return Final(typed);
    }

    Contents Read(const char* openedWith) {
        std::ostringstream out;
        out << "pin=" << (openedWith ? openedWith : "-") << "\n";
        tagDEVICEINFO info{};
        const TOKEN_STATUS infoStatus = dev_getDeviceInformation(device_, &info);
        if (infoStatus == kOk)
            out << "name=" << Utf8(info.szName) << " screen=" << info.nScreenOffSeconds
                << " power=" << info.nPowerOffSeconds << "\n";
        else
            out << "no information: " << std::hex << infoStatus << std::dec << "\n";
        for (const bool notes : {false, true}) {
            tagSECURITYBOOK_ITEM* block = nullptr;
            uint32_t count = 0;
            const TOKEN_STATUS status = notes ? dev_enumSecurityNote(device_, &block, &count)
                                              : dev_enumSecurityBook(device_, &block, &count);
            if (status != kOk && !(notes && status == 0x64056803u))
                out << (notes ? "notes" : "items") << " unreadable\n";
            std::vector<std::string> lines;
            for (uint32_t i = 0; status == kOk && i < count; ++i) {
                const tagSECURITYBOOK_ITEM& e = block[i];
                lines.push_back((notes ? "note " : "item ") + Utf8(e.szTitle) + " | " +
                                std::to_string(e.nCatalogId) + " " + Utf8(e.szCatalog) + " | " +
                                Utf8(e.szText) + " | " + Utf8(e.szAccount) + " | " + Utf8(e.szAccount2) +
                                " | " + std::to_string(e.nProtect));
            }
            FreeDLLMemory(block);
            std::sort(lines.begin(), lines.end());  // a duplicate shows as two equal lines
            for (const std::string& line : lines) out << line << "\n";
        }
        return {out.str()};
    }

private:
    nqx::vtoken::test::AttachedToken& token_;
    void* device_ = NQLCOMM_NO_DEVICE;
};

// An operation of the sweep: the contents it starts from (made on a fresh token through the same
// exports), the change itself, and the power-on password that opens the token before it.
struct Operation {
    const char* name;
    std::function<void(Session&)> prepare;
    std::function<TOKEN_STATUS(Session&)> change;
    const char* pinBefore = nullptr;
};

void AddItems(Session& s) {
    ASSERT_EQ(s.Final(dev_addSecurityBook(s.device(), "mailbox", "work mail", "alice", "a2", 0, "home", 0)),
              kOk);
    ASSERT_EQ(s.Final(dev_addSecurityBook(s.device(), "bank", "savings", "bob", "", 0, "money", 0)), kOk);
    ASSERT_EQ(s.Final(dev_addSecurityNote(s.device(), "plans", "buy milk", 0, 0)), kOk);
}

std::vector<Operation> Operations() {
    return {
        {"add item", AddItems,
         [](Session& s) {
             return s.Final(dev_addSecurityBook(s.device(), "shop", "", "carol", "", 0, "home", 0));
         }},
        {"edit item", AddItems,
         [](Session& s) {
             return s.Final(
                 dev_updateSecurityBook(s.device(), "bank", "checking", "bobby", "b2", 0, "cash", 0, 0));
         }},
        {"rename item", AddItems,
         [](Session& s) { return s.Final(dev_updateSecurityBookItemTitle(s.device(), "bank", "savings")); }},
        {"delete item", AddItems,
         [](Session& s) { return s.Final(dev_deleteSecurityBook(s.device(), "mailbox")); }},
        {"add note", AddItems,
         [](Session& s) { return s.Final(dev_addSecurityNote(s.device(), "diary", "dear diary", 0, 1)); }},
        {"edit note", AddItems,
         [](Session& s) { return s.Final(dev_updateSecurityNote(s.device(), "plans", "buy bread", 0)); }},
        {"delete note", AddItems,
         [](Session& s) { return s.Final(dev_deleteSecurityNote(s.device(), "plans")); }},
        {"rename category", AddItems,
         [](Session& s) { return s.Final(dev_updateCatalog(s.device(), 0, "home", "house", nullptr)); }},
        {"settings", AddItems,
         [](Session& s) { return s.Final(dev_setDeviceParamater(s.device(), 60, 600, 0, 0, 0, "Desk")); }},
        {"set power-on password", AddItems, [](Session& s) { return s.SetPin(0, kPin); }},
        {"change power-on password",
         [](Session& s) {
             AddItems(s);
             ASSERT_EQ(s.SetPin(0, kPin), kOk);
         },
         [](Session& s) { return s.SetPin(0, kNewPin); }, kPin},
        {"restore",
         [](Session& s) {
             AddItems(s);
             // The backup holds the items above; afterwards the book changes, so the restore
             // has something to put back.
         },
         nullptr, kPin},
    };
}

class UnplugSweep : public ::testing::TestWithParam<const char*> {
protected:
    nqx::vtoken::test::AttachedToken& FreshToken() {
        book::BookOptions options;
        options.model = std::u16string(GetParam(), GetParam() + std::strlen(GetParam()));
        auto& token = tokens_.Add(options);
        token.token->keyPress().SetAutoAnswer(KeyAutoAnswer::kConfirm);
        token.book->SetFlags(
            {/*activated=*/true, /*userKey=*/true, /*clockSet=*/true});  // bound: backups allowed
        // Only the newest token is plugged in: the sessions open the first one they find.
        for (auto* other : attached_) other->token->Unplug();
        attached_.push_back(&token);
        return token;
    }

    // Opens the token with the password it has now, the old or the new one (a wrong try costs
    // one of six); *pin tells which.
    static bool OpenEither(Session& s, const char* first, const char* second, const char** pin) {
        for (const char* candidate : {first, second}) {
            if (s.Open(candidate)) {
                *pin = candidate;
                return true;
            }
            if (first == second) break;
        }
        return false;
    }

    nqx::vtoken::test::VirtualTokens tokens_;
    std::vector<nqx::vtoken::test::AttachedToken*> attached_;
};

struct SweepReport {
    int cuts = 0;
    int successes = 0;
    std::vector<std::string> faults;
};

TEST_P(UnplugSweep, EveryCutLeavesTheOldOrTheNewContents) {
    std::vector<Operation> operations = Operations();
    // The restore's change needs the backup made in its preparation: keep it beside the table.
    std::vector<unsigned char> backup;
    for (Operation& op : operations) {
        if (std::string(op.name) != "restore") continue;
        const std::wstring model(GetParam(), GetParam() + std::strlen(GetParam()));
        op.prepare = [&backup, model](Session& s) {
            AddItems(s);
            ASSERT_EQ(s.SetPin(0, kPin), kOk);  // a first-generation token backs up only behind one
            unsigned char* blob = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(dev_Backup(s.device(), &blob, &length, model.c_str(), L"1.02.003", nullptr, 0), kOk);
            backup.assign(blob, blob + length);
            FreeDLLMemory(blob);
            ASSERT_EQ(s.Final(dev_deleteSecurityBook(s.device(), "mailbox")), kOk);
            ASSERT_EQ(s.Final(dev_addSecurityBook(s.device(), "later", "", "dave", "", 0, "home", 0)), kOk);
        };
        op.change = [&backup](Session& s) {
            return s.Final(
                dev_Restore(s.device(), backup.data(), uint32_t(backup.size()), L"1.02.003", nullptr, 0));
        };
    }

    SweepReport report;
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        // A clean run: the contents before and after, and the frames the change takes.
        auto& clean = FreshToken();
        Session s(clean);
        ASSERT_TRUE(s.Open(nullptr));
        op.prepare(s);
        ASSERT_FALSE(HasFatalFailure());
        const char* pinAfter = std::string(op.name) == "set power-on password"      ? kPin
                               : std::string(op.name) == "change power-on password" ? kNewPin
                                                                                    : op.pinBefore;
        ASSERT_TRUE(s.Open(op.pinBefore));
        const Contents before = s.Read(op.pinBefore);
        clean.token->RecordReceivedFrames(nqx::vtoken::VirtualToken::kMaxRecordedFrames);
        ASSERT_EQ(op.change(s), kOk);
        const size_t frames = clean.token->ReceivedFrames().size();
        clean.token->RecordReceivedFrames(0);
        ASSERT_TRUE(s.Open(pinAfter));
        const Contents after = s.Read(pinAfter);
        ASSERT_NE(before.text, after.text) << "the change changed nothing";
        ASSERT_GT(frames, 0u);
        std::printf("[ sweep    ] %s, %s: %zu frames\n", GetParam(), op.name, frames);
        s.Close();

        for (const FaultKind kind : {FaultKind::kUnplugBeforeRequest, FaultKind::kUnplugAfterRequest}) {
            for (size_t k = 1; k <= frames; ++k) {
                auto& token = FreshToken();
                Session cut(token);
                ASSERT_TRUE(cut.Open(nullptr));
                op.prepare(cut);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_TRUE(cut.Open(op.pinBefore));
                token.token->InjectFault(Fault{kind, 0, int(k - 1)});
                const TOKEN_STATUS status = op.change(cut);
                cut.Close();
                token.token->ClearFaults();
                token.token->Plug();  // a cut that never fired leaves it plugged: nothing to do
                ++report.cuts;
                const std::string where = std::string(op.name) + ", " +
                                          (kind == FaultKind::kUnplugBeforeRequest ? "before" : "after") +
                                          " frame " + std::to_string(k) + " of " + std::to_string(frames);
                const char* pin = nullptr;
                if (!OpenEither(cut, pinAfter, op.pinBefore, &pin)) {
                    report.faults.push_back(where + ": the token does not open again (" +
                                            token.book->StateText() + ")");
                    continue;
                }
                const Contents now = cut.Read(pin);
                if (status == kOk) ++report.successes;
                if (now != before && now != after)
                    report.faults.push_back(where + ": neither the old nor the new contents:\n" + now.text);
                else if (status == kOk && now != after)
                    report.faults.push_back(where + ": success reported, old contents kept");
                cut.Close();
            }
        }
    }
    std::printf("[ sweep    ] %s: %d cuts, %d of them reported success, %zu faults\n", GetParam(),
                report.cuts, report.successes, report.faults.size());
    for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, UnplugSweep, ::testing::Values("NQ-7702", "Q9-7740"),
                         [](const auto& info) {
                             return std::string(info.param[0] == 'Q' ? "SecondGeneration"
                                                                     : "FirstGeneration");
                         });

}  // namespace
}  // namespace nqlcomm
