/*
 * Builds complete virtual tokens by installing the password book and the GM/T model on a new
 * token, and registers a factory that gives the in-process port one such token.
 */
#include "modules.h"

#include <cstdlib>

#include "gm_token.h"
#include "link/scsi_port.h"

namespace nqx::vtoken {

void InstallTokenModules(VirtualToken& token) {
    InstallPasswordBook(token);
    gm::InstallGm(token);
}

std::shared_ptr<VirtualToken> MakeToken(const VirtualTokenOptions& options) {
    auto token = std::make_shared<VirtualToken>(options);
    InstallTokenModules(*token);
    return token;
}

std::shared_ptr<VirtualToken> MakeToken(const VirtualTokenOptions& options,
                                        const book::BookOptions& bookOptions,
                                        const book::InitialFlags& initial,
                                        std::shared_ptr<book::PasswordBook>* book,
                                        std::shared_ptr<gm::GmToken>* gm) {
    // Installs the same two modules itself so that it keeps the book handle for *book; *gm is
    // written only when a pointer is given.
    auto token = std::make_shared<VirtualToken>(options);
    *book = book::InstallPasswordBook(*token, bookOptions, initial);
    auto model = gm::InstallGm(*token);  // the whole token, as every other place makes it
    if (gm) *gm = std::move(model);
    return token;
}

void RegisterInprocVirtualToken() {
    link::RegisterInprocPortFactory([]() -> std::shared_ptr<link::ScsiPort> {
        // Without NQX_VTOKEN_STATE, the options keep their default state path.
        VirtualTokenOptions options;
        if (const char* path = std::getenv("NQX_VTOKEN_STATE")) options.statePath = path;
        auto port = std::make_shared<InprocPort>();
        port->AddToken(MakeToken(options));
        return port;
    });
}

}  // namespace nqx::vtoken
