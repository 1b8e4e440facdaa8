// Plugs the password book into a virtual token through its extension point.
#include "modules.h"
#include "password_book.h"

namespace nqx::vtoken {

namespace book {

std::shared_ptr<PasswordBook> InstallPasswordBook(VirtualToken& token, BookOptions options,
                                                  InitialFlags initial) {
    if (options.serial.empty()) options.serial = token.options().serialNumber;
    options.keyTimeout = token.options().keyTimeout;
    auto book = std::make_shared<PasswordBook>(
        token.state(), token.keyPress(), [&token](uint8_t* out, size_t n) { token.Random(out, n); }, options,
        initial);
    FamilyHandler handler = [book](const FamilyRequest& request, TokenContext&) {
        return book->Handle(request);
    };
    token.RegisterFamily(link::kMtypeDevice, 0x01, handler);
    token.RegisterFamily(link::kMtypeGeneral, 0x03, handler);
    token.RegisterFamily(link::kMtypeGeneral, 0x04, handler);
    return book;
}

}  // namespace book

void InstallPasswordBook(VirtualToken& token) {
    book::InstallPasswordBook(token, {});
}

}  // namespace nqx::vtoken
