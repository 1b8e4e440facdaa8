// NQL_GM_7702 as the provider tests load it: the library's own code and exports over virtual tokens
// with the GM/T object model, plugged into this DLL's token link. The tests arrange the tokens as
// their owner would, through a library of its own; the answers this token never gives are scripted
// at their exports (the tests' CMakeLists.txt exports the Scripted* functions under the library's
// names).
#include "scripted_skf.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/sm4.h"
#include "gm_token.h"
#include "skf_library.h"
#include "testsupport/virtual_tokens.h"

using nqx::csp::test::kAdminPin;
using nqx::csp::test::kUserPin;
using nqx::skf::SAR_OK;
using nqx::skf::SkfLibrary;
namespace vtoken = nqx::vtoken;

namespace {

using Key16 = std::array<uint8_t, 16>;

constexpr ULONG kPinRetries = 6;
constexpr ULONG kEveryoneMayCreate = 0xFF;
constexpr ULONG kAppPin = 3;
constexpr vtoken::test::TokenNumbering kNumbering{5000, "NQCSP"};

struct PinAnswer {
    ULONG result;
    ULONG retries;
};

// The tokens and their owner, one per process as the library is.
class Bench {
public:
    static Bench& Get() {
        static Bench bench;
        return bench;
    }

    void SetDevAuthKey(const uint8_t* key) {
        std::lock_guard lock(mutex_);
        issuedKey_.emplace();
        std::memcpy(issuedKey_->data(), key, 16);
    }

    ULONG Reset(int count) {
        std::lock_guard lock(mutex_);
        pinAnswer_.reset();
        for (size_t i = 0; i < tokens_->Count(); ++i) tokens_->At(i).token->Unplug();
        gm_.clear();
        tokens_.reset();  // its port leaves the link before the next one comes
        tokens_ = std::make_unique<vtoken::test::VirtualTokens>(kNumbering);
        ULONG result = SAR_OK;
        for (int i = 0; i < count; ++i) {
            vtoken::test::TokenSetup setup;
            setup.label = "Norqal Key " + std::to_string(i) + " with a long label";
            auto& attached = tokens_->Add(setup);
            gm_.push_back(vtoken::gm::InstallGm(*attached.token));
            gm_.back()->SetStandingPinEntry(vtoken::gm::PinEntry::Typed(kUserPin));
            if (const ULONG rc = issuedKey_ ? IssueKey(i) : SAR_OK; rc != SAR_OK && result == SAR_OK)
                result = rc;
        }
        return result;
    }

    ULONG AddApplication(int token, const char* name) {
        std::lock_guard lock(mutex_);
        Owner owner(owner_, token);
        ULONG rc = owner.result;
        if (rc == SAR_OK) rc = Authenticate(owner, token);
        HAPPLICATION app = nullptr;
        if (rc == SAR_OK)
            rc = owner_.CreateApplication(owner.device, const_cast<char*>(name), const_cast<char*>(kAdminPin),
                                          kPinRetries, const_cast<char*>(kUserPin), kPinRetries,
                                          kEveryoneMayCreate, &app);
        if (rc == SAR_OK) owner_.CloseApplication(app);
        return rc;
    }

    ULONG AddContainer(int token, const char* appName, const char* name) {
        std::lock_guard lock(mutex_);
        Owner owner(owner_, token);
        ULONG rc = OpenApp(owner, token, appName, true);
        HCONTAINER container = nullptr;
        if (rc == SAR_OK) rc = owner_.CreateContainer(owner.app, const_cast<char*>(name), &container);
        if (rc == SAR_OK) owner_.CloseContainer(container);
        return rc;
    }

    bool HasContainer(int token, const char* appName, const char* name) {
        std::lock_guard lock(mutex_);
        Owner owner(owner_, token);
        if (OpenApp(owner, token, appName, false) != SAR_OK) return false;
        ULONG size = 0;
        if (owner_.EnumContainer(owner.app, nullptr, &size) != SAR_OK) return false;
        std::vector<char> names(size + 1, '\0');
        if (owner_.EnumContainer(owner.app, names.data(), &size) != SAR_OK) return false;
        for (const char* n = names.data(); *n; n += std::strlen(n) + 1)
            if (std::strcmp(n, name) == 0) return true;
        return false;
    }

    void TypePin(const char* pin) {
        std::lock_guard lock(mutex_);
        for (auto& gm : gm_) gm->SetStandingPinEntry(vtoken::gm::PinEntry::Typed(pin ? pin : kUserPin));
    }

    void SetPinAnswer(ULONG result, ULONG retries) {
        std::lock_guard lock(mutex_);
        if (result == SAR_OK)
            pinAnswer_.reset();
        else
            pinAnswer_ = PinAnswer{result, retries};
    }

    std::optional<PinAnswer> ScriptedPinAnswer() {
        std::lock_guard lock(mutex_);
        return pinAnswer_;
    }

private:
    // One connection of the owner's to a token, closed with what it opened.
    struct Owner {
        Owner(SkfLibrary& lib, int token) : lib(lib) {
            std::string path = vtoken::InprocPort::PathOf(token);
            result = lib.ConnectDev(path.data(), &device);
        }
        ~Owner() {
            if (app) lib.CloseApplication(app);
            if (device) lib.DisConnectDev(device);
        }
        SkfLibrary& lib;
        ULONG result = SAR_OK;
        DEVHANDLE device = nullptr;
        HAPPLICATION app = nullptr;
    };

    // Libcrypto without an exit handler, as the exports start it (dll_main.cpp); the first token
    // fixture is made here so that the link's port choice outlives this object.
    Bench()
        : cryptoReady_(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1),
          tokens_(std::make_unique<vtoken::test::VirtualTokens>(kNumbering)) {}

    // The issuer's change of a fresh token's key, from the one every token leaves the factory with.
    ULONG IssueKey(int token) {
        Owner owner(owner_, token);
        if (owner.result != SAR_OK) return owner.result;
        return owner_.ChangeDevAuthKey(owner.device, issuedKey_->data(), 16);
    }

    // Device authentication as a host does it: the token's random number encrypted with its key.
    ULONG Authenticate(Owner& owner, int token) {
        uint8_t block[16] = {}, proof[16];
        if (const ULONG rc = owner_.GenRandom(owner.device, block, 8); rc != SAR_OK) return rc;
        Key16 key{};
        if (issuedKey_) {
            key = *issuedKey_;
        } else {
            const std::vector<uint8_t> own = tokens_->At(size_t(token)).token->DeviceAuthKey();
            std::memcpy(key.data(), own.data(), key.size());
        }
        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, key.data());
        Sm4CryptEcb(&ctx, 16, block, proof);
        return owner_.DevAuth(owner.device, proof, 16);
    }

    // The application opened, and with `logIn` its user logged in by the owner typing the PIN.
    ULONG OpenApp(Owner& owner, int token, const char* name, bool logIn) {
        if (owner.result != SAR_OK) return owner.result;
        if (const ULONG rc = owner_.OpenApplication(owner.device, const_cast<char*>(name), &owner.app);
            rc != SAR_OK) {
            owner.app = nullptr;
            return rc;
        }
        if (!logIn) return SAR_OK;
        gm_.at(size_t(token))->QueuePinEntry(vtoken::gm::PinEntry::Typed(kUserPin));
        ULONG retries = 0;
        return owner_.VerifyPin(owner.app, kAppPin, &retries);
    }

    std::mutex mutex_;
    bool cryptoReady_;
    std::unique_ptr<vtoken::test::VirtualTokens> tokens_;
    std::vector<std::shared_ptr<vtoken::gm::GmToken>> gm_;
    // The owner's library on the process's link (whose channel slots every connection shares), with
    // handles of its own: they never count as the provider's.
    SkfLibrary owner_{nqx::skf::MakeLinkAccess(nqx::link::TokenLink::Process())};
    std::optional<Key16> issuedKey_;
    std::optional<PinAnswer> pinAnswer_;
};

}  // namespace

extern "C" {

void ScriptedSkf_SetDevAuthKey(const uint8_t key[16]) {
    Bench::Get().SetDevAuthKey(key);
}

uint32_t ScriptedSkf_Reset(int count) {
    return Bench::Get().Reset(count);
}

uint32_t ScriptedSkf_AddApplication(int token, const char* name) {
    return Bench::Get().AddApplication(token, name);
}

uint32_t ScriptedSkf_AddContainer(int token, const char* app, const char* name) {
    return Bench::Get().AddContainer(token, app, name);
}

int ScriptedSkf_HasContainer(int token, const char* app, const char* name) {
    return Bench::Get().HasContainer(token, app, name) ? 1 : 0;
}

void ScriptedSkf_TypePin(const char* pin) {
    Bench::Get().TypePin(pin);
}

void ScriptedSkf_SetPinAnswer(uint32_t result, uint32_t retries) {
    Bench::Get().SetPinAnswer(result, retries);
}

int ScriptedSkf_OpenDevices() {
    return int(SkfLibrary::Process().handles().DeviceCount());
}

int ScriptedSkf_OpenSessions() {
    return int(SkfLibrary::Process().handles().KeyAndHashCount());
}

// Exported as SKF_VerifyPIN. The token answers a verification with success, SAR_PIN_INCORRECT and
// the tries left, SAR_PIN_LOCKED or a cancel; a library that answers SAR_PIN_INVALID with a retry
// count can only be scripted here.
ULONG ScriptedVerifyPin(HAPPLICATION app, ULONG type, LPSTR pin, ULONG* retries) {
    const std::optional<PinAnswer> answer = Bench::Get().ScriptedPinAnswer();
    if (answer && SkfLibrary::Process().handles().FindApp(app)) {
        if (retries) *retries = answer->retries;
        return answer->result;
    }
    return SKF_VerifyPIN(app, type, pin, retries);
}

}  // extern "C"
