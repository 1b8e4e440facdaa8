// The wait box over the client's open token. Kept apart so that only programs that poll the real
// token link NQLComm's token calls and the token connection's handle.
#include "NQLComm.h"
#include "ui_get_response_msgbox.h"

// The open token's handle (NQLCOMM_NO_DEVICE when none), kept by the main window's token connection.
extern void* g_hDevice;

namespace {

class OpenTokenResponse final : public TokenResponseSource {
public:
    TOKEN_STATUS GetResponse() override { return dev_getResponse(g_hDevice, nullptr, 0, 0, 0); }
    void ExitWait() override { dev_exitExclusiveMode(g_hDevice); }
};

}  // namespace

UIGetResponseMsgbox::UIGetResponseMsgbox(int* status)
    : m_ownedToken(std::make_unique<OpenTokenResponse>()), m_token(m_ownedToken.get()), m_pStatus(status) {}
