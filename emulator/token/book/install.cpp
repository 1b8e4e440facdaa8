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
    const std::chrono::milliseconds restartOffTime = options.restartOffTime;
    FamilyHandler handler = [book, restartOffTime](const FamilyRequest& request, TokenContext& context) {
        FamilyAnswer answer = book->Handle(request);
        // A new firmware runs after a restart: the token leaves once this answer was read.
        if (book->TakeRestartRequest()) context.token.RestartAfterAnswer(restartOffTime);
        return answer;
    };
    token.OnPowerOff([book] { book->PowerCycle(); });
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
