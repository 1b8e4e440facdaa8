// SkfApi: the SKF functions of NQL_GM_7702, bound by name the first time the provider needs them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "skf_interface.h"

namespace nqx::csp {

using namespace nqx::skf;
using SkfResult = uint32_t;
using SkfHandle = void*;

// The exports the provider binds, in binding order. X(name, return, parameters).
#define NQX_SKF_FUNCTIONS(X)                                                                                 \
    X(SKF_DevAuth, (SkfHandle dev, uint8_t * data, uint32_t len))                                            \
    X(SKF_EnumDev, (int present, char* names, uint32_t* size))                                               \
    X(SKF_ConnectDev, (const char* name, SkfHandle* dev))                                                    \
    X(SKF_DisConnectDev, (SkfHandle dev))                                                                    \
    X(SKF_GetDevInfo, (SkfHandle dev, DEVINFO * info))                                                       \
    X(SKF_EnumApplication, (SkfHandle dev, char* names, uint32_t* size))                                     \
    X(SKF_OpenApplication, (SkfHandle dev, const char* name, SkfHandle* app))                                \
    X(SKF_CreateApplication, (SkfHandle dev, const char* name, const char* adminPin, uint32_t adminRetry,    \
                              const char* userPin, uint32_t userRetry, uint32_t rights, SkfHandle* app))     \
    X(SKF_CloseApplication, (SkfHandle app))                                                                 \
    X(SKF_VerifyPIN, (SkfHandle app, uint32_t type, const char* pin, uint32_t* retry))                       \
    X(SKF_ChangePIN,                                                                                         \
      (SkfHandle app, uint32_t type, const char* oldPin, const char* newPin, uint32_t* retry))               \
    X(SKF_EnumContainer, (SkfHandle app, char* names, uint32_t* size))                                       \
    X(SKF_OpenContainer, (SkfHandle app, const char* name, SkfHandle* con))                                  \
    X(SKF_CreateContainer, (SkfHandle app, const char* name, SkfHandle* con))                                \
    X(SKF_DeleteContainer, (SkfHandle app, const char* name))                                                \
    X(SKF_CloseContainer, (SkfHandle con))                                                                   \
    X(SKF_GetContainerType, (SkfHandle con, uint32_t * type))                                                \
    X(SKF_GenRSAKeyPair, (SkfHandle con, uint32_t bits, RSAPUBLICKEYBLOB * pub))                             \
    X(SKF_GenECCKeyPair, (SkfHandle con, uint32_t alg, ECCPUBLICKEYBLOB * pub))                              \
    X(SKF_ExportPublicKey, (SkfHandle con, int sign, uint8_t* blob, uint32_t* len))                          \
    X(SKF_SetSymmKey, (SkfHandle dev, uint8_t * key, uint32_t alg, SkfHandle * session))                     \
    X(SKF_EncryptInit, (SkfHandle session, BLOCKCIPHERPARAM param))                                          \
    X(SKF_Encrypt, (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))      \
    X(SKF_EncryptUpdate,                                                                                     \
      (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))                   \
    X(SKF_DecryptInit, (SkfHandle session, BLOCKCIPHERPARAM param))                                          \
    X(SKF_Decrypt, (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))      \
    X(SKF_DecryptUpdate,                                                                                     \
      (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))                   \
    X(SKF_GenRandom, (SkfHandle dev, uint8_t * out, uint32_t len))                                           \
    X(SKF_RSASignData, (SkfHandle con, uint8_t * data, uint32_t len, uint8_t * sig, uint32_t * sigLen))      \
    X(SKF_RSAVerify,                                                                                         \
      (SkfHandle dev, RSAPUBLICKEYBLOB * pub, uint8_t * data, uint32_t len, uint8_t * sig, uint32_t sigLen)) \
    X(SKF_ExtRSAPubKeyOperation, (SkfHandle dev, RSAPUBLICKEYBLOB * pub, uint8_t * in, uint32_t inLen,       \
                                  uint8_t * out, uint32_t * outLen))                                         \
    X(SKF_ExportCertificate, (SkfHandle con, int sign, uint8_t* cert, uint32_t* len))                        \
    X(SKF_ImportCertificate, (SkfHandle con, int sign, uint8_t* cert, uint32_t len))                         \
    X(SKF_ExportCACertificate, (SkfHandle con, uint8_t * cert, uint32_t * len))                              \
    X(SKF_ImportCACertificate, (SkfHandle con, uint8_t * cert, uint32_t len))                                \
    X(SKF_RSADecrypt, (SkfHandle con, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))       \
    X(SKF_ECCDecrypt, (SkfHandle con, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))       \
    X(SKF_CloseHandle, (SkfHandle h))                                                                        \
    X(SKF_GenExtRSAKey, (SkfHandle dev, uint32_t bits, RSAPRIVATEKEYBLOB * pri))                             \
    X(SKF_ImportRSAKeyPair, (SkfHandle con, uint32_t symAlg, uint8_t * wrapped, uint32_t wrappedLen,         \
                             uint8_t * encrypted, uint32_t encryptedLen))                                    \
    X(SKF_DigestInit,                                                                                        \
      (SkfHandle dev, uint32_t alg, ECCPUBLICKEYBLOB * pub, uint8_t * id, uint32_t idLen, SkfHandle * hash)) \
    X(SKF_DigestUpdate, (SkfHandle hash, uint8_t * data, uint32_t len))                                      \
    X(SKF_DigestFinal, (SkfHandle hash, uint8_t * out, uint32_t * outLen))                                   \
    X(SKF_Transmit, (SkfHandle dev, uint8_t * cmd, uint32_t cmdLen, uint8_t * out, uint32_t * outLen))

// Holds one pointer per NQX_SKF_FUNCTIONS entry, in list order, plus the loaded library handle. A
// default-constructed SkfApi has every pointer null, which is also the state UnbindSkfApi
// restores. After a successful BoundSkfApi each pointer is either the export found by its exact
// name or the stub that answers SAR_NOTSUPPORTYETERR. To add an export, add one X line to the
// list: the member, the by-name lookup and the stub fallback all follow from it. The X name must
// be spelled exactly as exported, because it is stringised for GetProcAddress.
struct SkfApi {
// Each entry expands to a __stdcall pointer returning SkfResult. For example, X(SKF_CloseHandle,
// (SkfHandle h)) becomes SkfResult(__stdcall* SKF_CloseHandle)(SkfHandle h) = nullptr. The
// parameters are pasted with their parentheses, which is why each list entry wraps them in a
// group. The return type is fixed here, so an entry cannot have any other return type.
#define NQX_SKF_POINTER(name, params) SkfResult(__stdcall* name) params = nullptr;
    NQX_SKF_FUNCTIONS(NQX_SKF_POINTER)
#undef NQX_SKF_POINTER
    HMODULE library = nullptr;
};

// Binds the library beside this module once per process (never from DllMain). Null when it cannot
// be loaded; the last-error code is then set.
const SkfApi* BoundSkfApi();
// Called on process detach: frees the library if it was loaded.
void UnbindSkfApi();
// Set by DllMain on attach.
void SetProviderModule(HMODULE module);
// Returns the handle stored by SetProviderModule, null before that. Binding looks for the library
// in this module's folder, and the key-selection dialog loads its template from this module. Both
// therefore depend on SetProviderModule having run first.
HMODULE ProviderModule();

}  // namespace nqx::csp
