// The wait box over the client's open token: programs that poll the real token link it with the
// token state (client_core); the popups themselves take any source.
#include "NQLComm.h"
#include "device_context.h"
#include "popups/ui_get_response_msgbox.h"

namespace {

class OpenTokenResponse final : public TokenResponseSource {
public:
    TOKEN_STATUS GetResponse() override { return dev_getResponse(g_hDevice, nullptr, 0, 0, 0); }
    void ExitWait() override { dev_exitExclusiveMode(g_hDevice); }
};

}  // namespace

UIGetResponseMsgbox::UIGetResponseMsgbox(int* status)
    : SkinnedWindow(L"PopupMsg_UIResPonseMsgbox", L"AppSkin_GetResponseMsgBox.xml"),
      m_ownedToken(std::make_unique<OpenTokenResponse>()),
      m_token(m_ownedToken.get()),
      m_pStatus(status) {}
