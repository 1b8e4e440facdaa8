// The provider over the real NQL_GM_7702 and virtual tokens with the GM/T object model, served over
// loopback as nqx-vtoken serves them.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cryptoapi_helpers.h"
#include "gm_token.h"
#include "inproc_port.h"
#include "loopback_server.h"

namespace nqx::csp::test {

inline constexpr char kUserPin[] =
    "27182818";  // what the provider's settings give the application it creates

// VxImpl.dll and the real NQL_GM_7702.dll side by side, as installed.
inline std::wstring ProviderFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self(path);
    return self.substr(0, self.find_last_of(L'\\')) + L"\\csp_virtual_token";
}

// Each test gets a fresh token; the ones before it are unplugged, so the provider sees exactly one.
class VirtualTokenCsp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        port_ = std::make_shared<vtoken::InprocPort>();
        count_ = 0;
        server_ = std::make_unique<vtoken::LoopbackServer>(port_);
        ASSERT_TRUE(server_->Start(0));
        const std::string address = "127.0.0.1:" + std::to_string(server_->port());
        _putenv_s("NQX_VIRTUAL_TOKEN", address.c_str());
    }
    static void TearDownTestSuite() {
        if (server_) server_->Stop();
        server_.reset();
        port_.reset();
    }

    void SetUp() override {
        for (int i = 0; i < count_; ++i) port_->Token(i)->Unplug();
        token_ = AddToken("Norqal", &gm_);
        RegisterWithKey(token_->DeviceAuthKey());
    }

    // A plugged token whose user types the right PIN when asked.
    static std::shared_ptr<vtoken::VirtualToken> AddToken(const std::string& label,
                                                          std::shared_ptr<vtoken::gm::GmToken>* gm) {
        vtoken::VirtualTokenOptions options;
        options.seed = 300 + uint64_t(count_);
        options.label = label;
        auto token = std::make_shared<vtoken::VirtualToken>(options);
        *gm = vtoken::gm::InstallGm(*token);
        (*gm)->SetStandingPinEntry(vtoken::gm::PinEntry::Typed(kUserPin));
        count_ = port_->AddToken(token) + 1;
        return token;
    }

    static void RegisterWithKey(const std::vector<uint8_t>& key) {
        uint8_t raw[16] = {};
        ASSERT_EQ(key.size(), sizeof raw);
        std::copy(key.begin(), key.end(), raw);
        RegisterProviderAt(ProviderFolder(), raw);
    }

    // A new container, which creates the provider's application on a fresh token.
    HCRYPTPROV NewContainer(const wchar_t* name) {
        DWORD error = 0;
        const HCRYPTPROV h = Acquire(name, CRYPT_NEWKEYSET, &error);
        EXPECT_NE(h, 0u) << std::hex << error;
        return h;
    }

    static inline std::shared_ptr<vtoken::InprocPort> port_;
    static inline std::unique_ptr<vtoken::LoopbackServer> server_;
    static inline int count_ = 0;
    std::shared_ptr<vtoken::VirtualToken> token_;
    std::shared_ptr<vtoken::gm::GmToken> gm_;
};

}  // namespace nqx::csp::test
