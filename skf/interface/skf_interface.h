// The smart-key (GM/T 0016) interface of NQL_GM_7702: types, records, result codes and the 84
// exported functions (devices, access control, applications, files, containers, the raw exchange,
// RSA and SM2 keys, session keys, ciphers, digests and MACs), and the application and container
// records behind the handles, whose layout the provider (VxImpl) reads. The one definition that the
// library, the provider and their tests include. Narrow strings; u32 fields little-endian; records
// packed.
#pragma once

// ULONG alone: the interface does not pull in the rest of windows.h (whose crypto names clash with
// OpenSSL's in the provider).
#include <windef.h>

#include <cstddef>
#include <cstdint>

// ULONG is the platform's 32-bit unsigned long.
static_assert(sizeof(ULONG) == 4);

extern "C" {

// BYTE_SKF and BOOL_SKF are fixed-width, so the packed records and the exported signatures have
// the same sizes on both word sizes.
typedef uint8_t BYTE_SKF;
typedef int32_t BOOL_SKF;
// LPSTR is a non-const char*, so a caller holding a string literal or a const string has to pass a
// writable copy or cast.
typedef char* LPSTR;
// Every handle type is void*, so the compiler accepts any handle where another is expected: an
// application handle passed as a container handle compiles, and key, hash, MAC and agreement
// handles all share HANDLE_SKF.
typedef void* DEVHANDLE;
typedef void* HAPPLICATION;
typedef void* HCONTAINER;
typedef void* HANDLE_SKF;

#pragma pack(push, 1)
// Two bytes with no padding; DEVINFO relies on this to place Issuer at 66 (2 + 64).
struct VERSION {
    BYTE_SKF major;
    BYTE_SKF minor;
};

// Packing puts each ULONG directly after the text fields: AlgSymCap sits at 198, which natural
// 4-byte alignment would push to 200, and the asserts below would then fail.
struct DEVINFO {
    VERSION Version;
    char Manufacturer[64];
    char Issuer[64];
    char Label[32];
    char SerialNumber[32];
    VERSION HWVersion;
    VERSION FirmwareVersion;
    // AlgSymCap through FreeSpace are six consecutive ULONGs at 198, 202, 206, 210, 214 and 218.
    ULONG AlgSymCap;
    ULONG AlgAsymCap;
    ULONG AlgHashCap;
    ULONG DevAuthAlgId;
    ULONG TotalSpace;
    ULONG FreeSpace;
    BYTE_SKF Reserved[64];
};

// 32 name bytes, then three ULONGs at 32, 36 and 40, for 44 bytes in all.
struct FILEATTRIBUTE {
    char FileName[32];
    ULONG FileSize;
    ULONG ReadRights;
    ULONG WriteRights;
};

// 44 bytes: IV at 0..31, IVLen at 32, PaddingType at 36 and FeedBitLen at 40; SKF_EncryptInit and
// SKF_DecryptInit take this record by value, so its packed layout is also part of how that
// argument is passed.
struct BLOCKCIPHERPARAM {
    BYTE_SKF IV[32];
    ULONG IVLen;
    ULONG PaddingType;
    ULONG FeedBitLen;
};

// A 4-byte BitLen and then the two coordinates, with Y starting at 68 (4 + 64), for 132 bytes in
// all.
struct ECCPUBLICKEYBLOB {
    ULONG BitLen;
    BYTE_SKF XCoordinate[64];
    BYTE_SKF YCoordinate[64];
};
// r and s at 64 bytes each, 128 in all, with no length field.
struct ECCSIGNATUREBLOB {
    BYTE_SKF r[64];
    BYTE_SKF s[64];
};

// AlgID and BitLen take 8 bytes and the modulus 256, so the exponent starts at 264 and the record
// is 268 bytes.
struct RSAPUBLICKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE_SKF Modulus[256];
    BYTE_SKF PublicExponent[4];
};

// Starts with the same 264 + 4 bytes as the public record, so the offsets run PrivateExponent 268,
// Prime1 524, Prime2 652, Prime1Exponent 780, Prime2Exponent 908, Coefficient 1036, and the size
// is 1164.
struct RSAPRIVATEKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE_SKF Modulus[256];
    BYTE_SKF PublicExponent[4];
    BYTE_SKF PrivateExponent[256];
    BYTE_SKF Prime1[128];
    BYTE_SKF Prime2[128];
    BYTE_SKF Prime1Exponent[128];
    BYTE_SKF Prime2Exponent[128];
    BYTE_SKF Coefficient[128];
};

// 4 + 64 = 68 bytes.
struct ECCPRIVATEKEYBLOB {
    ULONG BitLen;
    BYTE_SKF PrivateKey[64];
};

// CipherLen bytes of Cipher follow; the caller allocates the record with room for them.
struct ECCCIPHERBLOB {
    BYTE_SKF XCoordinate[64];
    BYTE_SKF YCoordinate[64];
    BYTE_SKF HASH[32];
    // CipherLen sits at 160, after 64 + 64 coordinate bytes and the 32-byte HASH.
    ULONG CipherLen;
    // With packing, sizeof counts this one Cipher byte, giving 165; a record that holds n cipher
    // bytes needs 164 + n.
    BYTE_SKF Cipher[1];
};

// Three ULONGs (12 bytes) and the 64-byte field put PubKey at 76, and its 132 bytes put
// ECCCipherBlob at 208; the nested blob's trailing Cipher makes this record variable-length as
// well.
struct ENVELOPEDKEYBLOB {
    ULONG Version;
    ULONG ulSymmAlgID;
    ULONG ulBits;
    BYTE_SKF cbEncryptedPriKey[64];
    ECCPUBLICKEYBLOB PubKey;
    ECCCIPHERBLOB ECCCipherBlob;
};
#pragma pack(pop)

// These asserts fail the build if packing or a field size changes; each offset is the sum of the
// sizes of the fields before it.
static_assert(sizeof(RSAPRIVATEKEYBLOB) == 1164 && offsetof(RSAPRIVATEKEYBLOB, PrivateExponent) == 268);
static_assert(offsetof(RSAPRIVATEKEYBLOB, Prime1) == 524 && offsetof(RSAPRIVATEKEYBLOB, Prime2) == 652);
static_assert(offsetof(RSAPRIVATEKEYBLOB, Prime1Exponent) == 780 &&
              offsetof(RSAPRIVATEKEYBLOB, Prime2Exponent) == 908);
static_assert(offsetof(RSAPRIVATEKEYBLOB, Coefficient) == 1036);
static_assert(sizeof(ECCPRIVATEKEYBLOB) == 68);
static_assert(offsetof(ECCCIPHERBLOB, HASH) == 128 && offsetof(ECCCIPHERBLOB, CipherLen) == 160);
static_assert(offsetof(ECCCIPHERBLOB, Cipher) == 164);
static_assert(offsetof(ENVELOPEDKEYBLOB, cbEncryptedPriKey) == 12 &&
              offsetof(ENVELOPEDKEYBLOB, PubKey) == 76);
static_assert(offsetof(ENVELOPEDKEYBLOB, ECCCipherBlob) == 208);

static_assert(sizeof(ECCSIGNATUREBLOB) == 128);
static_assert(sizeof(RSAPUBLICKEYBLOB) == 268 && offsetof(RSAPUBLICKEYBLOB, PublicExponent) == 264);
static_assert(sizeof(BLOCKCIPHERPARAM) == 44 && offsetof(BLOCKCIPHERPARAM, IVLen) == 32);
static_assert(offsetof(BLOCKCIPHERPARAM, FeedBitLen) == 40);
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132 && offsetof(ECCPUBLICKEYBLOB, YCoordinate) == 68);

// 286 = 222 + 64, with Reserved as the last field; Label at 130 and SerialNumber at 162 follow 64
// + 64 and 32 bytes of text.
static_assert(sizeof(DEVINFO) == 286);
static_assert(offsetof(DEVINFO, Issuer) == 66 && offsetof(DEVINFO, Label) == 130);
static_assert(offsetof(DEVINFO, SerialNumber) == 162 && offsetof(DEVINFO, HWVersion) == 194);
static_assert(offsetof(DEVINFO, AlgSymCap) == 198 && offsetof(DEVINFO, FreeSpace) == 218);
static_assert(offsetof(DEVINFO, Reserved) == 222);
static_assert(sizeof(FILEATTRIBUTE) == 44 && offsetof(FILEATTRIBUTE, FileSize) == 32);
static_assert(offsetof(FILEATTRIBUTE, WriteRights) == 40);

#ifndef NQX_SKF_STAND_IN
// Exported through NQL_GM_7702.def.
#define SKF_API
#define SKF_CALL

// SKF_API and SKF_CALL are empty and the block is extern "C", so the names stay unmangled to match
// the .def listing; every declaration here returns ULONG.
SKF_API ULONG SKF_CALL SKF_EnumDev(BOOL_SKF bPresent, LPSTR szNameList, ULONG* pulSize);
SKF_API ULONG SKF_CALL SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState);
SKF_API ULONG SKF_CALL SKF_WaitForDevEvent(LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent);
SKF_API ULONG SKF_CALL SKF_CancelWaitForDevEvent();
SKF_API ULONG SKF_CALL SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev);
SKF_API ULONG SKF_CALL SKF_DisConnectDev(DEVHANDLE hDev);
SKF_API ULONG SKF_CALL SKF_Transmit(DEVHANDLE hDev, BYTE_SKF* pbCommand, ULONG ulCommandLen, BYTE_SKF* pbData,
                                    ULONG* pulDataLen);

SKF_API ULONG SKF_CALL SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel);
// pDevInfo points at a packed 286-byte DEVINFO.
SKF_API ULONG SKF_CALL SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo);
SKF_API ULONG SKF_CALL SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut);
SKF_API ULONG SKF_CALL SKF_UnlockDev(DEVHANDLE hDev);
SKF_API ULONG SKF_CALL SKF_DevAuth(DEVHANDLE hDev, BYTE_SKF* pbAuthData, ULONG ulLen);
SKF_API ULONG SKF_CALL SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE_SKF* pbKeyValue, ULONG ulKeyLen);
SKF_API ULONG SKF_CALL SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                                      ULONG* pulRemainRetryCount, BOOL_SKF* pbDefaultPin);
SKF_API ULONG SKF_CALL SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin,
                                     LPSTR szNewPin, ULONG* pulRetryCount);
SKF_API ULONG SKF_CALL SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN,
                                     ULONG* pulRetryCount);
SKF_API ULONG SKF_CALL SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN,
                                      ULONG* pulRetryCount);
SKF_API ULONG SKF_CALL SKF_ClearSecureState(HAPPLICATION hApplication);
// The SKFX_ forms take no PIN strings, unlike their SKF_ namesakes above; only SKFX_GetPINInfo has
// the same parameters as its SKF_ counterpart.
SKF_API ULONG SKF_CALL SKFX_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                                       ULONG* pulRemainRetryCount, BOOL_SKF* pbDefaultPin);
SKF_API ULONG SKF_CALL SKFX_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount);
SKF_API ULONG SKF_CALL SKFX_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount);
SKF_API ULONG SKF_CALL SKFX_UnblockPIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount);

SKF_API ULONG SKF_CALL SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin,
                                             ULONG dwAdminPinRetryCount, LPSTR szUserPin,
                                             ULONG dwUserPinRetryCount, ULONG dwCreateFileRights,
                                             HAPPLICATION* phApplication);
SKF_API ULONG SKF_CALL SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize);
SKF_API ULONG SKF_CALL SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName);
SKF_API ULONG SKF_CALL SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication);
SKF_API ULONG SKF_CALL SKF_CloseApplication(HAPPLICATION hApplication);

SKF_API ULONG SKF_CALL SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize,
                                      ULONG ulReadRights, ULONG ulWriteRights);
SKF_API ULONG SKF_CALL SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName);
SKF_API ULONG SKF_CALL SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize);
SKF_API ULONG SKF_CALL SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE* pFileInfo);
SKF_API ULONG SKF_CALL SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                                    BYTE_SKF* pbOutData, ULONG* pulOutLen);
SKF_API ULONG SKF_CALL SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset,
                                     BYTE_SKF* pbData, ULONG ulSize);

SKF_API ULONG SKF_CALL SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                           HCONTAINER* phContainer);
SKF_API ULONG SKF_CALL SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName);
SKF_API ULONG SKF_CALL SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName,
                                         HCONTAINER* phContainer);
SKF_API ULONG SKF_CALL SKF_CloseContainer(HCONTAINER hContainer);
SKF_API ULONG SKF_CALL SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize);
SKF_API ULONG SKF_CALL SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType);
SKF_API ULONG SKF_CALL SKF_ImportCertificate(HCONTAINER hContainer, BOOL_SKF bSignFlag, BYTE_SKF* pbCert,
                                             ULONG ulCertLen);
SKF_API ULONG SKF_CALL SKF_ExportCertificate(HCONTAINER hContainer, BOOL_SKF bSignFlag, BYTE_SKF* pbCert,
                                             ULONG* pulCertLen);

SKF_API ULONG SKF_CALL SKF_GenRandom(DEVHANDLE hDev, BYTE_SKF* pbRandom, ULONG ulRandomLen);
SKF_API ULONG SKF_CALL SKF_SetSymmKey(DEVHANDLE hDev, BYTE_SKF* pbKey, ULONG ulAlgID, HANDLE_SKF* phKey);
// EncryptParam is copied into the call, so changing the caller's record afterwards has no effect
// on this call.
SKF_API ULONG SKF_CALL SKF_EncryptInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM EncryptParam);
SKF_API ULONG SKF_CALL SKF_Encrypt(HANDLE_SKF hKey, BYTE_SKF* pbData, ULONG ulDataLen,
                                   BYTE_SKF* pbEncryptedData, ULONG* pulEncryptedLen);
SKF_API ULONG SKF_CALL SKF_EncryptUpdate(HANDLE_SKF hKey, BYTE_SKF* pbData, ULONG ulDataLen,
                                         BYTE_SKF* pbEncryptedData, ULONG* pulEncryptedLen);
SKF_API ULONG SKF_CALL SKF_EncryptFinal(HANDLE_SKF hKey, BYTE_SKF* pbEncryptedData,
                                        ULONG* pulEncryptedDataLen);
SKF_API ULONG SKF_CALL SKF_DecryptInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM DecryptParam);
SKF_API ULONG SKF_CALL SKF_Decrypt(HANDLE_SKF hKey, BYTE_SKF* pbEncryptedData, ULONG ulEncryptedLen,
                                   BYTE_SKF* pbData, ULONG* pulDataLen);
SKF_API ULONG SKF_CALL SKF_DecryptUpdate(HANDLE_SKF hKey, BYTE_SKF* pbEncryptedData, ULONG ulEncryptedLen,
                                         BYTE_SKF* pbData, ULONG* pulDataLen);
SKF_API ULONG SKF_CALL SKF_DecryptFinal(HANDLE_SKF hKey, BYTE_SKF* pbDecryptedData,
                                        ULONG* pulDecryptedDataLen);
SKF_API ULONG SKF_CALL SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey,
                                      unsigned char* pucID, ULONG ulIDLen, HANDLE_SKF* phHash);
SKF_API ULONG SKF_CALL SKF_Digest(HANDLE_SKF hHash, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbHashData,
                                  ULONG* pulHashLen);
SKF_API ULONG SKF_CALL SKF_DigestUpdate(HANDLE_SKF hHash, BYTE_SKF* pbData, ULONG ulDataLen);
SKF_API ULONG SKF_CALL SKF_DigestFinal(HANDLE_SKF hHash, BYTE_SKF* pHashData, ULONG* pulHashLen);
// Unlike EncryptInit and DecryptInit, the MAC parameters are passed by pointer.
SKF_API ULONG SKF_CALL SKF_MacInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE_SKF* phMac);
SKF_API ULONG SKF_CALL SKF_Mac(HANDLE_SKF hMac, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbMacData,
                               ULONG* pulMacLen);
SKF_API ULONG SKF_CALL SKF_MacUpdate(HANDLE_SKF hMac, BYTE_SKF* pbData, ULONG ulDataLen);
SKF_API ULONG SKF_CALL SKF_MacFinal(HANDLE_SKF hMac, BYTE_SKF* pbMacData, ULONG* pulMacDataLen);
SKF_API ULONG SKF_CALL SKF_CloseHandle(HANDLE_SKF hHandle);
SKF_API ULONG SKF_CALL SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob);
SKF_API ULONG SKF_CALL SKF_ECCSignData(HCONTAINER hContainer, BYTE_SKF* pbData, ULONG ulDataLen,
                                       ECCSIGNATUREBLOB* pSignature);
// Returns raw bytes through BYTE_SKF* with their length in pulBlobLen, not a typed blob record.
SKF_API ULONG SKF_CALL SKF_ExportPublicKey(HCONTAINER hContainer, BOOL_SKF bSignFlag, BYTE_SKF* pbBlob,
                                           ULONG* pulBlobLen);
SKF_API ULONG SKF_CALL SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE_SKF* pbWrapedData,
                                            ULONG ulWrapedLen, HANDLE_SKF* phKey);

SKF_API ULONG SKF_CALL SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob);
SKF_API ULONG SKF_CALL SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB* pBlob);
SKF_API ULONG SKF_CALL SKF_GenRSAKeyPairZEVA(HCONTAINER hContainer, ULONG ulBitsLen, BYTE_SKF bP1,
                                             RSAPUBLICKEYBLOB* pBlob);
SKF_API ULONG SKF_CALL SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE_SKF* pbWrappedKey,
                                            ULONG ulWrappedKeyLen, BYTE_SKF* pbEncryptedData,
                                            ULONG ulEncryptedDataLen);
// Signing takes a container handle, while RSAVerify takes only a device handle and a public key
// record passed in.
SKF_API ULONG SKF_CALL SKF_RSASignData(HCONTAINER hContainer, BYTE_SKF* pbData, ULONG ulDataLen,
                                       BYTE_SKF* pbSignature, ULONG* pulSignLen);
SKF_API ULONG SKF_CALL SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE_SKF* pbData,
                                     ULONG ulDataLen, BYTE_SKF* pbSignature, ULONG ulSignLen);
SKF_API ULONG SKF_CALL SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                               RSAPUBLICKEYBLOB* pPubKey, BYTE_SKF* pbData, ULONG* pulDataLen,
                                               HANDLE_SKF* phSessionKey);
SKF_API ULONG SKF_CALL SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob,
                                                 BYTE_SKF* pbInput, ULONG ulInputLen, BYTE_SKF* pbOutput,
                                                 ULONG* pulOutputLen);
// pRSAPriKeyBlob points at a whole 1164-byte packed private key record.
SKF_API ULONG SKF_CALL SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob,
                                                 BYTE_SKF* pbInput, ULONG ulInputLen, BYTE_SKF* pbOutput,
                                                 ULONG* pulOutputLen);
SKF_API ULONG SKF_CALL SKF_ExtKeyOperation(HCONTAINER hContainer, BYTE_SKF bParam, BYTE_SKF bP1, BYTE_SKF bP2,
                                           BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbOutput,
                                           ULONG* pulOutputLen);

SKF_API ULONG SKF_CALL SKF_ImportECCKeyPair(HCONTAINER hContainer, ENVELOPEDKEYBLOB* pEnvelopedKeyBlob);
SKF_API ULONG SKF_CALL SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE_SKF* pbData,
                                     ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature);
SKF_API ULONG SKF_CALL SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                               ECCPUBLICKEYBLOB* pPubKey, ECCCIPHERBLOB* pData,
                                               HANDLE_SKF* phSessionKey);
// pCipherText must be allocated by the caller with room for its cipher bytes: 164 plus their
// count.
SKF_API ULONG SKF_CALL SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                         BYTE_SKF* pbPlainText, ULONG ulPlainTextLen,
                                         ECCCIPHERBLOB* pCipherText);
SKF_API ULONG SKF_CALL SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob,
                                         ECCCIPHERBLOB* pCipherText, BYTE_SKF* pbPlainText,
                                         ULONG* pulPlainTextLen);
SKF_API ULONG SKF_CALL SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE_SKF* pbData,
                                      ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature);
SKF_API ULONG SKF_CALL SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE_SKF* pbData,
                                        ULONG ulDataLen, ECCSIGNATUREBLOB* pSignature);
SKF_API ULONG SKF_CALL SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                                        ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE_SKF* pbID,
                                                        ULONG ulIDLen, HANDLE_SKF* phAgreementHandle);
SKF_API ULONG SKF_CALL SKF_GenerateAgreementDataAndKeyWithECC(
    HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pSponsorECCPubKeyBlob,
    ECCPUBLICKEYBLOB* pSponsorTempECCPubKeyBlob, ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE_SKF* pbID,
    ULONG ulIDLen, BYTE_SKF* pbSponsorID, ULONG ulSponsorIDLen, HANDLE_SKF* phKeyHandle);
SKF_API ULONG SKF_CALL SKF_GenerateKeyWithECC(HANDLE_SKF hAgreementHandle, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                              ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE_SKF* pbID,
                                              ULONG ulIDLen, HANDLE_SKF* phKeyHandle);
#endif  // NQX_SKF_STAND_IN

}  // extern "C"

namespace nqx::skf {

// SAR_OK is zero; the failure codes share the high bits 0x0A000000 and differ only in the low
// byte.
inline constexpr uint32_t SAR_OK = 0x00000000;
inline constexpr uint32_t SAR_FAIL = 0x0A000001;
inline constexpr uint32_t SAR_UNKNOWNERR = 0x0A000002;
inline constexpr uint32_t SAR_NOTSUPPORTYETERR = 0x0A000003;
inline constexpr uint32_t SAR_INVALIDHANDLEERR = 0x0A000005;
inline constexpr uint32_t SAR_INVALIDPARAMERR = 0x0A000006;
inline constexpr uint32_t SAR_NAMELENERR = 0x0A000009;
inline constexpr uint32_t SAR_TIMEOUTERR = 0x0A00000F;
inline constexpr uint32_t SAR_INDATALENERR = 0x0A000010;
inline constexpr uint32_t SAR_INDATAERR = 0x0A000011;
inline constexpr uint32_t SAR_RSADECERR = 0x0A000019;
inline constexpr uint32_t SAR_KEYNOTFOUNTERR = 0x0A00001B;
inline constexpr uint32_t SAR_BUFFER_TOO_SMALL = 0x0A000020;
inline constexpr uint32_t SAR_DEVICE_REMOVED = 0x0A000023;
inline constexpr uint32_t SAR_PIN_INCORRECT = 0x0A000024;
inline constexpr uint32_t SAR_PIN_LOCKED = 0x0A000025;
inline constexpr uint32_t SAR_PIN_INVALID = 0x0A000026;
inline constexpr uint32_t SAR_PIN_LEN_RANGE = 0x0A000027;
inline constexpr uint32_t SAR_APPLICATION_NOT_EXISTS = 0x0A00002E;
inline constexpr uint32_t SAR_NO_ROOM = 0x0A000030;

// PIN types, and the algorithm identifiers the provider asks for.
inline constexpr uint32_t kUserPin = 1;
inline constexpr uint32_t kSm2SignatureAlg = 0x00020100;
inline constexpr uint32_t kDigestSm3 = 1;

// What an application or container handle points at. The provider reads the application id at 48
// and the device at 56 of an application, the container id at 64, the application id at 66 and the
// device at 72 of a container; the device is the device handle's value, 64 bits wide on both word
// sizes.
struct AppRecord {
    // Neither record lies inside the pack(1) block; the explicit pad bytes fix device at 56 (48 +
    // 2 + 6), so the offset does not depend on how a word size aligns uint64_t.
    uint8_t unused[48];
    uint8_t appId[2];
    uint8_t pad[6];
    uint64_t device;
};
// 64 + 2 + 2 + 4 puts device at 72, and its 8 bytes make the record 80.
struct ContainerRecord {
    uint8_t unused[64];
    uint8_t containerId[2];
    uint8_t appId[2];
    uint8_t pad[4];
    uint64_t device;
};
// The provider reads these offsets by number; the asserts below tie them to the structs, so a
// field moved in only one of the two places fails to compile.
inline constexpr size_t kAppRecordSize = 64;
inline constexpr size_t kAppIdOffset = 48;
inline constexpr size_t kAppDeviceOffset = 56;
inline constexpr size_t kContainerRecordSize = 80;
inline constexpr size_t kContainerIdOffset = 64;
inline constexpr size_t kContainerAppIdOffset = 66;
inline constexpr size_t kContainerDeviceOffset = 72;
static_assert(sizeof(AppRecord) == kAppRecordSize);
static_assert(offsetof(AppRecord, appId) == kAppIdOffset && offsetof(AppRecord, device) == kAppDeviceOffset);
static_assert(sizeof(ContainerRecord) == kContainerRecordSize);
static_assert(offsetof(ContainerRecord, containerId) == kContainerIdOffset &&
              offsetof(ContainerRecord, appId) == kContainerAppIdOffset);
static_assert(offsetof(ContainerRecord, device) == kContainerDeviceOffset);

}  // namespace nqx::skf
