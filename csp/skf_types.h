// The SKF interface as NQL_GM_7702 exports it: records, handle layouts VxImpl reads, result codes.
// Shared by the provider and by the test double of the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nqx::skf {

using SkfResult = uint32_t;
using SkfHandle = void*;

// Result codes the library returns. Zero is success, and every failure code listed here has
// 0x0A000000 in its high bits. Callers compare against these exact values, so they must match the
// library's.
inline constexpr SkfResult SAR_OK = 0;
inline constexpr SkfResult SAR_FAIL = 0x0A000001;
inline constexpr SkfResult SAR_NOTSUPPORTYETERR = 0x0A000003;
inline constexpr SkfResult SAR_INVALIDHANDLEERR = 0x0A000005;
inline constexpr SkfResult SAR_INVALIDPARAMERR = 0x0A000006;
inline constexpr SkfResult SAR_INDATALENERR = 0x0A000010;
inline constexpr SkfResult SAR_INDATAERR = 0x0A000011;
inline constexpr SkfResult SAR_BUFFER_TOO_SMALL = 0x0A000020;
inline constexpr SkfResult SAR_RSADECERR = 0x0A000019;
inline constexpr SkfResult SAR_PIN_INCORRECT = 0x0A000024;
inline constexpr SkfResult SAR_PIN_LOCKED = 0x0A000025;
inline constexpr SkfResult SAR_PIN_INVALID = 0x0A000026;
inline constexpr SkfResult SAR_APPLICATION_NOT_EXISTS = 0x0A00002E;
inline constexpr SkfResult SAR_NO_ROOM = 0x0A000030;

inline constexpr uint32_t kUserPin = 1;
inline constexpr uint32_t kSm2SignatureAlg = 0x00020100;
inline constexpr uint32_t kDigestSm3 = 1;

#pragma pack(push, 1)
// Packed with no padding so the record matches the library byte for byte. Tracing the offsets: 2 +
// 64 + 64 puts Label at 130; adding 32 + 32 + 2 + 2 gives 198, and three uint32_t fields move
// DevAuthAlgId to 210. Then 210 + 3×4 = 222, plus the 64 reserved bytes, gives a total of 286.
struct DevInfo {
    uint8_t Version[2];
    char Manufacturer[64];
    char Issuer[64];
    char Label[32];
    char SerialNumber[32];
    uint8_t HWVersion[2];
    uint8_t FirmwareVersion[2];
    uint32_t AlgSymCap;
    uint32_t AlgAsymCap;
    uint32_t AlgHashCap;
    uint32_t DevAuthAlgId;
    uint32_t TotalSpace;
    uint32_t FreeSpace;
    uint8_t Reserved[64];
};
// These asserts fail the build if any field change shifts the layout that the library writes into.
static_assert(sizeof(DevInfo) == 286);
static_assert(offsetof(DevInfo, Label) == 130);
static_assert(offsetof(DevInfo, DevAuthAlgId) == 210);

// Numbers are stored most significant byte first and right-aligned in their fields. The 256-byte
// Modulus holds moduli of up to 2048 bits, and the exponent takes 4 bytes, so 65537 sits as 00 01
// 00 01. Size: 4 + 4 + 256 + 4 = 268.
struct RsaPublicKeyBlob {
    uint32_t AlgID;
    uint32_t BitLen;
    uint8_t Modulus[256];
    uint8_t PublicExponent[4];
};
static_assert(sizeof(RsaPublicKeyBlob) == 268);

// The CRT fields are half the modulus width. Offsets trace as 4 + 4 + 256 + 4 + 256 = 524 for
// Prime1, then four 128-byte fields reach Coefficient at 524 + 512 = 1036, and 1036 + 128 = 1164
// in total.
struct RsaPrivateKeyBlob {
    uint32_t AlgID;
    uint32_t BitLen;
    uint8_t Modulus[256];
    uint8_t PublicExponent[4];
    uint8_t PrivateExponent[256];
    uint8_t Prime1[128];
    uint8_t Prime2[128];
    uint8_t Prime1Exponent[128];
    uint8_t Prime2Exponent[128];
    uint8_t Coefficient[128];
};
static_assert(sizeof(RsaPrivateKeyBlob) == 1164);
static_assert(offsetof(RsaPrivateKeyBlob, Coefficient) == 1036);

// Each coordinate takes 64 bytes, giving 4 + 64 + 64 = 132.
struct EccPublicKeyBlob {
    uint32_t BitLen;
    uint8_t XCoordinate[64];
    uint8_t YCoordinate[64];
};
static_assert(sizeof(EccPublicKeyBlob) == 132);

// 32 + 3×4 = 44 bytes. SKF_EncryptInit and SKF_DecryptInit take this record by value, so its exact
// size decides which bytes the library reads from the call.
struct BlockCipherParam {
    uint8_t IV[32];
    uint32_t IVLen;
    uint32_t PaddingType;
    uint32_t FeedBitLen;
};
static_assert(sizeof(BlockCipherParam) == 44);
#pragma pack(pop)

// Fields of the library's application and container records that the provider reads; the offsets
// are part of the interface between the two libraries.
inline constexpr size_t kAppRecordSize = 64;
// Byte offsets inside the library's own handle records, which the provider reads directly. The
// application record is 64 bytes, with fields at 48 and 56. In the 80-byte container record, the
// field at 64 is followed by one at 66, leaving it at most two bytes, and the last field starts at
// 72.
inline constexpr size_t kAppIdOffset = 48;
inline constexpr size_t kAppDeviceOffset = 56;
inline constexpr size_t kContainerRecordSize = 80;
inline constexpr size_t kContainerIdOffset = 64;
inline constexpr size_t kContainerAppIdOffset = 66;
inline constexpr size_t kContainerDeviceOffset = 72;

// The exports the provider binds, in binding order. X(name, return, parameters).
#define NQX_SKF_FUNCTIONS(X)                                                                                 \
    X(SKF_DevAuth, (SkfHandle dev, uint8_t * data, uint32_t len))                                            \
    X(SKF_EnumDev, (int present, char* names, uint32_t* size))                                               \
    X(SKF_ConnectDev, (const char* name, SkfHandle* dev))                                                    \
    X(SKF_DisConnectDev, (SkfHandle dev))                                                                    \
    X(SKF_GetDevInfo, (SkfHandle dev, DevInfo * info))                                                       \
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
    X(SKF_GenRSAKeyPair, (SkfHandle con, uint32_t bits, RsaPublicKeyBlob * pub))                             \
    X(SKF_GenECCKeyPair, (SkfHandle con, uint32_t alg, EccPublicKeyBlob * pub))                              \
    X(SKF_ExportPublicKey, (SkfHandle con, int sign, uint8_t* blob, uint32_t* len))                          \
    X(SKF_SetSymmKey, (SkfHandle dev, uint8_t * key, uint32_t alg, SkfHandle * session))                     \
    X(SKF_EncryptInit, (SkfHandle session, BlockCipherParam param))                                          \
    X(SKF_Encrypt, (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))      \
    X(SKF_EncryptUpdate,                                                                                     \
      (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))                   \
    X(SKF_DecryptInit, (SkfHandle session, BlockCipherParam param))                                          \
    X(SKF_Decrypt, (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))      \
    X(SKF_DecryptUpdate,                                                                                     \
      (SkfHandle session, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))                   \
    X(SKF_GenRandom, (SkfHandle dev, uint8_t * out, uint32_t len))                                           \
    X(SKF_RSASignData, (SkfHandle con, uint8_t * data, uint32_t len, uint8_t * sig, uint32_t * sigLen))      \
    X(SKF_RSAVerify,                                                                                         \
      (SkfHandle dev, RsaPublicKeyBlob * pub, uint8_t * data, uint32_t len, uint8_t * sig, uint32_t sigLen)) \
    X(SKF_ExtRSAPubKeyOperation, (SkfHandle dev, RsaPublicKeyBlob * pub, uint8_t * in, uint32_t inLen,       \
                                  uint8_t * out, uint32_t * outLen))                                         \
    X(SKF_ExportCertificate, (SkfHandle con, int sign, uint8_t* cert, uint32_t* len))                        \
    X(SKF_ImportCertificate, (SkfHandle con, int sign, uint8_t* cert, uint32_t len))                         \
    X(SKF_ExportCACertificate, (SkfHandle con, uint8_t * cert, uint32_t * len))                              \
    X(SKF_ImportCACertificate, (SkfHandle con, uint8_t * cert, uint32_t len))                                \
    X(SKF_RSADecrypt, (SkfHandle con, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))       \
    X(SKF_ECCDecrypt, (SkfHandle con, uint8_t * in, uint32_t inLen, uint8_t * out, uint32_t * outLen))       \
    X(SKF_CloseHandle, (SkfHandle h))                                                                        \
    X(SKF_GenExtRSAKey, (SkfHandle dev, uint32_t bits, RsaPrivateKeyBlob * pri))                             \
    X(SKF_ImportRSAKeyPair, (SkfHandle con, uint32_t symAlg, uint8_t * wrapped, uint32_t wrappedLen,         \
                             uint8_t * encrypted, uint32_t encryptedLen))                                    \
    X(SKF_DigestInit,                                                                                        \
      (SkfHandle dev, uint32_t alg, EccPublicKeyBlob * pub, uint8_t * id, uint32_t idLen, SkfHandle * hash)) \
    X(SKF_DigestUpdate, (SkfHandle hash, uint8_t * data, uint32_t len))                                      \
    X(SKF_DigestFinal, (SkfHandle hash, uint8_t * out, uint32_t * outLen))                                   \
    X(SKF_Transmit, (SkfHandle dev, uint8_t * cmd, uint32_t cmdLen, uint8_t * out, uint32_t * outLen))

}  // namespace nqx::skf
