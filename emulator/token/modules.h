// The modules that grow the virtual token beyond its core. nqx-vtoken and the in-process factory
// call InstallTokenModules on every token they make.
//
// The password book (emulator/token/book, target vtoken_book) defines
//   void nqx::vtoken::InstallPasswordBook(VirtualToken& token);
// which registers its MTYPE 3 and MTYPE 6 families with VirtualToken::RegisterFamily.
#pragma once

#include <memory>
#include <string>

#include "inproc_port.h"
#include "password_book.h"
#include "virtual_token.h"

namespace nqx::vtoken {

namespace gm {
class GmToken;
}

void InstallPasswordBook(VirtualToken& token);

// Installs every module (the password book, the GM/T object model).
void InstallTokenModules(VirtualToken& token);

// A virtual token with every module installed.
std::shared_ptr<VirtualToken> MakeToken(const VirtualTokenOptions& options);

// The same (every module) with the password book's options and first state; its book for controls
// goes to *book, its GM/T object model (the PIN entry on the token) to *gm when asked for.
std::shared_ptr<VirtualToken> MakeToken(const VirtualTokenOptions& options,
                                        const book::BookOptions& bookOptions,
                                        const book::InitialFlags& initial,
                                        std::shared_ptr<book::PasswordBook>* book,
                                        std::shared_ptr<gm::GmToken>* gm = nullptr);

// Makes NQX_VIRTUAL_TOKEN=inproc available in this program: the choice then gets one virtual token
// whose state lives in the file named by NQX_VTOKEN_STATE (in memory without it).
void RegisterInprocVirtualToken();

}  // namespace nqx::vtoken
