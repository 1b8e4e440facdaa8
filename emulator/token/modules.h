// The modules that grow the virtual token beyond its core. nqx-vtoken and the in-process factory
// call InstallTokenModules on every token they make.
//
// The password book (emulator/token/book, target vtoken_book) defines
//   void nqx::vtoken::InstallPasswordBook(VirtualToken& token);
// which registers its MTYPE 3 and MTYPE 6 families with VirtualToken::RegisterFamily.
#pragma once

#include "virtual_token.h"

namespace nqx::vtoken {

void InstallPasswordBook(VirtualToken& token);

// Installs every module the build has (the password book when it is built).
void InstallTokenModules(VirtualToken& token);

}  // namespace nqx::vtoken
