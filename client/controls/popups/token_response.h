// Where the key-press wait box reads what became of the operation the token waits for.
#pragma once

#include "NQLComm.h"

class TokenResponseSource {
public:
    virtual ~TokenResponseSource() = default;
    // The waiting operation's final status, or TOKEN_STATUS_WAIT_KEY while the token still waits.
    virtual TOKEN_STATUS GetResponse() = 0;
    // Abandons the token's wait (the operation does not happen).
    virtual void ExitWait() = 0;
};
