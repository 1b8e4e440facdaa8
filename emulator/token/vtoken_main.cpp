// nqx-vtoken: serves virtual tokens on 127.0.0.1 so that several programs (Windows programs under
// Wine among them) share them as they would a real token. Point a program at it with
// NQX_VIRTUAL_TOKEN=127.0.0.1:<port>.
//
//   nqx-vtoken [--port N] [--tokens N] [--state-dir DIR] [--seed N] [--auto-key confirm|cancel]
//              [--model first|second|TEXT] [--not-activated] [--bound] [--pin PIN] [--locked]
//              [--clock-lost] [--gm-pin env:NAME|file:PATH]
//
// The state options apply to every token at start. Prints "nqx-vtoken listening on
// 127.0.0.1:<port>" once ready, then reads control lines from standard input (I counts from 0):
//   plug I, unplug I, press I, cancel I      the token's cable and its OK and cancel keys
//   enter I PIN                              the user types the power-on password on the token
//   wrong-pin I                              the user types a wrong one (a try is used)
//   pin I PIN | pin I -                      a power-on password is set (or removed)
//   lock I, clock-lost I                     every try used; the token's clock lost
//   activate I, deactivate I, bind I, unbind I
//   model I first|second|TEXT
//   reset-code I                             prints the reset code the token's screen shows
//   challenge I                              prints the unlock challenge a locked token shows
//   backup-key I                             prints what the token's screen shows of the backup key:
//                                            "backup key XXXX ..." once shown, "key map 0=S ..." (the
//                                            symbol that types each digit) while a typed key is awaited
//   emergency I CODE                         the user types the cloud's emergency code on it
//   gm-pin I PIN [NEW]                       the user types at the GM/T PIN prompt token I shows
//                                            (NEW: the new PIN of a change or unblock); refused
//                                            with "no PIN prompt on token I" when none shows
//   gm-pin I -                               forgets what was typed
//   gm-cancel I                              the user cancels the prompt token I shows
//   list                                     each token's path, cable and state; " pin-prompt" while
//                                            a GM/T PIN prompt shows, " stale-pin-prompt" while one
//                                            whose time is up still holds the token for its caller
//   quit
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "files/file_io.h"
#include "gm_token.h"
#include "loopback_server.h"
#include "modules.h"
#include "text/utf8.h"

namespace {

namespace book = nqx::vtoken::book;
namespace gm = nqx::vtoken::gm;

int Usage() {
    std::fprintf(stderr,
                 "usage: nqx-vtoken [--port N] [--tokens N] [--state-dir DIR] [--seed N] "
                 "[--auto-key confirm|cancel] [--model first|second|TEXT] [--not-activated] [--bound] "
                 "[--pin PIN] [--locked] [--clock-lost] [--gm-pin env:NAME|file:PATH]\n");
    return 2;
}

std::u16string ModelText(const std::string& name) {
    if (name == "first") return u"NQ-7702";
    if (name == "second") return u"Q9-7740";
    return std::u16string(name.begin(), name.end());
}

bool PrintableAscii(const std::string& text) {
    return !text.empty() && text.size() <= 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// A GM/T PIN prompt waits for the user as the real token does, up to this long, then answers with a
// time-out (SAR_TIMEOUTERR). Only the asking program waits: other tokens, other programs' calls and
// the controls go on.
constexpr std::chrono::seconds kPinPromptTimeout{60};

// The state options, applied to each token at start.
struct StartState {
    std::string model;
    bool notActivated = false, bound = false, locked = false, clockLost = false;
    std::string pin;
};

void Apply(const StartState& start, book::PasswordBook& b) {
    if (!start.model.empty()) b.SetModel(ModelText(start.model));
    book::InitialFlags flags = b.Flags();
    if (start.notActivated) flags.activated = false;
    if (start.bound) flags.userKey = true;
    if (start.clockLost) flags.clockSet = false;
    b.SetFlags(flags);
    if (!start.pin.empty()) b.SetPowerOnPassword(start.pin);
    if (start.locked) b.Lock();
}

// The user at a GM/T PIN prompt: `gm-pin I PIN [NEW]`, `gm-pin I -`, `gm-cancel I`. PINs are never
// echoed; what is typed while no prompt shows is refused and not kept.
void PinControl(const std::string& command, const std::string& arg, std::istringstream& in, int index,
                gm::GmToken& gm) {
    if (command == "gm-pin" && arg == "-") return gm.ClearPinEntries();
    std::string newPin, extra;
    in >> newPin >> extra;
    if (command == "gm-pin" &&
        (!PrintableAscii(arg) || (!newPin.empty() && !PrintableAscii(newPin)) || !extra.empty())) {
        std::printf("bad pin\n");
        return;
    }
    const gm::PinEntry entry =
        command == "gm-cancel" ? gm::PinEntry::Cancel() : gm::PinEntry::Typed(arg, newPin);
    if (!gm.TypeOnPrompt(entry)) std::printf("no PIN prompt on token %d\n", index);
}

// The standing PIN of --gm-pin, from where the option names: `env:NAME` (an environment variable)
// or `file:PATH` (its first line). Never the PIN itself: a command line is readable by every local
// user for as long as the program runs.
std::optional<std::string> StandingPinFrom(const std::string& source) {
    std::string pin;
    if (source.starts_with("env:")) {
        const char* value = std::getenv(source.substr(4).c_str());
        if (!value) return std::nullopt;
        pin = value;
    } else if (source.starts_with("file:")) {
        std::ifstream file(source.substr(5));
        if (!file || !std::getline(file, pin)) return std::nullopt;
        if (!pin.empty() && pin.back() == '\r') pin.pop_back();
    } else {
        return std::nullopt;
    }
    if (!PrintableAscii(pin)) return std::nullopt;
    return pin;
}

// One control line for one token; false for a command it does not know.
bool Control(const std::string& command, std::istringstream& in, int index, nqx::vtoken::VirtualToken& token,
             book::PasswordBook& b, gm::GmToken& gm) {
    std::string arg;
    in >> arg;
    book::InitialFlags flags = b.Flags();
    if (command == "gm-pin" || command == "gm-cancel") {
        PinControl(command, arg, in, index, gm);
    } else if (command == "plug") {
        token.Plug();
    } else if (command == "unplug") {
        token.Unplug();
    } else if (command == "press") {
        token.PressKey();
    } else if (command == "cancel") {
        token.CancelOnToken();
    } else if (command == "enter" || command == "wrong-pin") {
        // A wrong entry is one that can never match: longer than any power-on password.
        const uint32_t status = b.EnterOnToken(command == "enter" ? arg : std::string(65, '#'));
        std::printf("%08X\n", unsigned(status));
    } else if (command == "pin") {
        if (arg != "-" && !PrintableAscii(arg)) return std::printf("bad pin\n"), true;
        b.SetPowerOnPassword(arg == "-" ? std::string() : arg);
    } else if (command == "lock") {
        b.Lock();
    } else if (command == "clock-lost") {
        flags.clockSet = false;
        b.SetFlags(flags);
    } else if (command == "activate" || command == "deactivate") {
        flags.activated = command == "activate";
        b.SetFlags(flags);
    } else if (command == "bind" || command == "unbind") {
        flags.userKey = command == "bind";
        b.SetFlags(flags);
    } else if (command == "model") {
        if (arg.empty()) return std::printf("bad model\n"), true;
        b.SetModel(ModelText(arg));
    } else if (command == "reset-code") {
        std::printf("%s\n", b.ResetCodeOnScreen().c_str());
    } else if (command == "challenge") {
        const std::string challenge = b.UnlockChallengeOnScreen();
        std::printf("%s\n", challenge.empty() ? "not locked" : challenge.c_str());
    } else if (command == "backup-key") {
        std::printf("%s\n", b.BackupKeyScreen().c_str());
    } else if (command == "item") {
        // Whether the item holds a password, never the password itself.
        const std::u16string title(arg.begin(), arg.end());
        const std::optional<std::string> password = b.ItemPasswordOf(title);
        std::printf("item %s %s\n", arg.c_str(),
                    !password           ? "not found"
                    : password->empty() ? "without password"
                                        : "with password");
    } else if (command == "emergency") {
        std::printf("%08X\n", unsigned(b.EnterEmergencyCode(arg)));
    } else {
        return false;
    }
    return true;
}

// The state holds the tokens' keys (device key, containers' private keys, the device
// authentication key once changed): its folder and files are the user's alone, whatever the umask.
// Every folder made here, also those above the state folder, is 0700; one that exists stays as its
// owner set it, its files being private.
bool MakeStateFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    fs::path made;
    for (const fs::path& part : fs::path(folder)) {
        made /= part;
        if (part.empty() || nqx::files::CreateFolder(nqx::text::Utf8ToWide(made.string()))) continue;
        std::fprintf(stderr, "nqx-vtoken: cannot make the state folder %s (at %s)\n", folder.c_str(),
                     made.string().c_str());
        return false;
    }
    return true;
}

// A state file left readable by others (an earlier version wrote them so) is kept to its owner
// before the token reads it; the token writes new ones so (files::ReplaceFileAtomically).
bool KeepToOwner(const std::string& stateFile) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(stateFile, error))) return true;
    fs::permissions(stateFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    error);
    if (!error) return true;
    std::fprintf(stderr, "nqx-vtoken: cannot keep %s to its owner: %s\n", stateFile.c_str(),
                 error.message().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long port = 0, count = 1;
    unsigned long long seed = 0;
    std::string stateDir, autoKey;
    std::optional<std::string> standingGmPin;
    StartState start;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--not-activated" || arg == "--bound" || arg == "--locked" || arg == "--clock-lost") {
            (arg == "--not-activated" ? start.notActivated
             : arg == "--bound"       ? start.bound
             : arg == "--locked"      ? start.locked
                                      : start.clockLost) = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            port = std::strtoul(value.c_str(), nullptr, 10);
        else if (arg == "--tokens")
            count = std::strtoul(value.c_str(), nullptr, 10);
        else if (arg == "--state-dir")
            stateDir = value;
        else if (arg == "--seed")
            seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (arg == "--auto-key")
            autoKey = value;
        else if (arg == "--model" && !value.empty())
            start.model = value;
        else if (arg == "--pin" && PrintableAscii(value))
            start.pin = value;
        else if (arg == "--gm-pin") {
            standingGmPin = StandingPinFrom(value);
            if (!standingGmPin) {
                std::fprintf(stderr,
                             "nqx-vtoken: --gm-pin takes env:NAME or file:PATH holding the PIN (up to 32 "
                             "printable characters), never the PIN itself\n");
                return 2;
            }
        } else
            return Usage();
    }
    if (port > 65535 || count == 0 || count > 8) return Usage();
    // The tokens keep their state there: a folder that cannot be made would fail every change
    // they store, so it is made now or the program stops.
    if (!stateDir.empty() && !MakeStateFolder(stateDir)) return 1;

    auto tokens = std::make_shared<nqx::vtoken::InprocPort>();
    std::vector<std::shared_ptr<book::PasswordBook>> books;
    std::vector<std::shared_ptr<gm::GmToken>> gms;
    for (unsigned long i = 0; i < count; ++i) {
        nqx::vtoken::VirtualTokenOptions options;
        if (!stateDir.empty()) {
            options.statePath = stateDir + "/token" + std::to_string(i) + ".state";
            if (!KeepToOwner(options.statePath)) return 1;
        }
        options.seed = seed ? seed + i : 0;
        options.promptTimeout = kPinPromptTimeout;
        std::shared_ptr<book::PasswordBook> b;
        std::shared_ptr<gm::GmToken> g;
        auto token = nqx::vtoken::MakeToken(options, {}, {}, &b, &g);
        Apply(start, *b);
        g->SetStandingPinEntry(standingGmPin ? gm::PinEntry::Typed(*standingGmPin) : gm::PinEntry::Wait());
        books.push_back(b);
        gms.push_back(g);
        if (autoKey == "confirm") token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
        if (autoKey == "cancel") token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kCancel);
        tokens->AddToken(token);
    }
    nqx::vtoken::LoopbackServer server(tokens);
    if (!server.Start(uint16_t(port))) {
        std::fprintf(stderr, "nqx-vtoken: cannot listen on 127.0.0.1:%lu\n", port);
        return 1;
    }
    std::printf("nqx-vtoken listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        int index = 0;
        in >> command >> index;
        auto token = tokens->Token(index);
        if (command == "quit") break;
        if (command == "list") {
            for (int i = 0; auto t = tokens->Token(i); ++i) {
                // The queue first: a prompt shown after it has taken every entry waits for typing.
                const size_t queued = gms[size_t(i)]->QueuedPinEntries();
                const char* prompt = t->promptWaiting() ? " pin-prompt"
                                     : t->promptStale() ? " stale-pin-prompt"
                                                        : "";
                std::printf("%d %s %s %s gm-pins=%u%s\n", i, nqx::vtoken::InprocPort::PathOf(i).c_str(),
                            t->plugged() ? "plugged" : "unplugged", books[size_t(i)]->StateText().c_str(),
                            unsigned(queued), prompt);
            }
        } else if (!token || index < 0) {
            std::printf("no token %d\n", index);
        } else if (!Control(command, in, index, *token, *books[size_t(index)], *gms[size_t(index)])) {
            std::printf("unknown command: %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}
