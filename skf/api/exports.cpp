// The exported functions: each hands its arguments to the process's library. The PIN functions
// without an X address the application's PIN whatever type they are given.
#include <openssl/crypto.h>

#include "skf_library.h"

using nqx::skf::SkfLibrary;

namespace {

// PIN type sent by each PIN export without an X in place of the caller's type argument. The SKFX_
// variants pass the caller's ulPINType through instead.
constexpr ULONG kAppPin = 3;
// SKF_GenRSAKeyPair makes the signature key pair.
constexpr BYTE_SKF kSignatureP1 = 1;

// Every export goes through here, so libcrypto is set up before the first library call, whichever
// export comes first. The function-local static runs the initialisation once per process, and C++
// makes that first run thread-safe. The stored flag exists only to force that single call; a
// failed initialisation does not stop the export that triggered it.
SkfLibrary& Lib() {
    // See dll_main.cpp: libcrypto without an exit handler pointing into this DLL.
    static const bool cryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)cryptoReady;
    // One library object per process: handles issued by one export are looked up by the others in
    // the same object.
    return SkfLibrary::Process();
}

}  // namespace

extern "C" {

// Device discovery and connection exports. Each is a direct pass-through, so checks on arguments
// and buffer sizes, and the result codes, come from the matching SkfLibrary method.
ULONG SKF_EnumDev(BOOL_SKF bPresent, LPSTR szNameList, ULONG* pulSize) {
    return Lib().EnumDev(bPresent, szNameList, pulSize);
}
ULONG SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState) {
    return Lib().GetDevState(szDevName, pulDevState);
}
ULONG SKF_WaitForDevEvent(LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent) {
    return Lib().WaitForDevEvent(szDevName, pulDevNameLen, pulEvent);
}
ULONG SKF_CancelWaitForDevEvent() {
    return Lib().CancelWaitForDevEvent();
}
ULONG SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
    return Lib().ConnectDev(szName, phDev);
}
ULONG SKF_DisConnectDev(DEVHANDLE hDev) {
    return Lib().DisConnectDev(hDev);
}
// The caller's command bytes and reply buffer go through unchanged; the library decides how
// *pulDataLen is read and updated.
ULONG SKF_Transmit(DEVHANDLE hDev, BYTE_SKF* pbCommand, ULONG ulCommandLen, BYTE_SKF* pbData,
                   ULONG* pulDataLen) {
    return Lib().Transmit(hDev, pbCommand, ulCommandLen, pbData, pulDataLen);
}

// Device management exports: label, info, lock and authentication all act on a handle from
// SKF_ConnectDev.
ULONG SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel) {
    return Lib().SetLabel(hDev, szLabel);
}
ULONG SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo) {
    return Lib().GetDevInfo(hDev, pDevInfo);
}
ULONG SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut) {
    return Lib().LockDev(hDev, ulTimeOut);
}
ULONG SKF_UnlockDev(DEVHANDLE hDev) {
    return Lib().UnlockDev(hDev);
}
ULONG SKF_DevAuth(DEVHANDLE hDev, BYTE_SKF* pbAuthData, ULONG ulLen) {
    return Lib().DevAuth(hDev, pbAuthData, ulLen);
}
ULONG SKF_ChangeDevAuthKey(DEVHANDLE hDev, BYTE_SKF* pbKeyValue, ULONG ulKeyLen) {
    return Lib().ChangeDevAuthKey(hDev, pbKeyValue, ulKeyLen);
}
// The second argument has no name and is never read: whatever PIN type the caller gives, the query
// is made for kAppPin.
ULONG SKF_GetPINInfo(HAPPLICATION hApplication, ULONG, ULONG* pulMaxRetryCount, ULONG* pulRemainRetryCount,
                     BOOL_SKF* pbDefaultPin) {
    return Lib().GetPinInfo(hApplication, kAppPin, pulMaxRetryCount, pulRemainRetryCount, pbDefaultPin);
}
// Both PIN strings are unnamed and never reach the library; only the application handle, kAppPin
// and the retry-count pointer are passed on.
ULONG SKF_ChangePIN(HAPPLICATION hApplication, ULONG, LPSTR, LPSTR, ULONG* pulRetryCount) {
    return Lib().ChangePin(hApplication, kAppPin, pulRetryCount);
}
// The PIN string is dropped here, so the library's VerifyPin sees only the handle, kAppPin and the
// retry-count pointer.
ULONG SKF_VerifyPIN(HAPPLICATION hApplication, ULONG, LPSTR, ULONG* pulRetryCount) {
    return Lib().VerifyPin(hApplication, kAppPin, pulRetryCount);
}
// Neither the first nor the second string argument is passed on, and the type is fixed to kAppPin.
ULONG SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR, LPSTR, ULONG* pulRetryCount) {
    return Lib().UnblockPin(hApplication, kAppPin, pulRetryCount);
}
ULONG SKF_ClearSecureState(HAPPLICATION hApplication) {
    return Lib().ClearSecureState(hApplication);
}
// Counterpart of SKF_GetPINInfo that honours the caller's PIN type.
ULONG SKFX_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                      ULONG* pulRemainRetryCount, BOOL_SKF* pbDefaultPin) {
    return Lib().GetPinInfo(hApplication, ulPINType, pulMaxRetryCount, pulRemainRetryCount, pbDefaultPin);
}
// Takes no PIN strings at all and forwards the caller's type, so it and SKF_ChangePIN reach the
// same library method.
ULONG SKFX_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount) {
    return Lib().ChangePin(hApplication, ulPINType, pulRetryCount);
}
ULONG SKFX_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount) {
    return Lib().VerifyPin(hApplication, ulPINType, pulRetryCount);
}
ULONG SKFX_UnblockPIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount) {
    return Lib().UnblockPin(hApplication, ulPINType, pulRetryCount);
}

// Both PIN strings and retry counts are forwarded here, unlike the PIN exports above.
ULONG SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin, ULONG dwAdminPinRetryCount,
                            LPSTR szUserPin, ULONG dwUserPinRetryCount, ULONG dwCreateFileRights,
                            HAPPLICATION* phApplication) {
    return Lib().CreateApplication(hDev, szAppName, szAdminPin, dwAdminPinRetryCount, szUserPin,
                                   dwUserPinRetryCount, dwCreateFileRights, phApplication);
}
ULONG SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize) {
    return Lib().EnumApplication(hDev, szAppName, pulSize);
}
ULONG SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
    return Lib().DeleteApplication(hDev, szAppName);
}
ULONG SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication) {
    return Lib().OpenApplication(hDev, szAppName, phApplication);
}
ULONG SKF_CloseApplication(HAPPLICATION hApplication) {
    return Lib().CloseApplication(hApplication);
}

// Forwards to CreateAppFile. The file exports map to SkfLibrary methods with an App prefix:
// CreateAppFile, DeleteAppFile, ReadAppFile and WriteAppFile.
ULONG SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize, ULONG ulReadRights,
                     ULONG ulWriteRights) {
    return Lib().CreateAppFile(hApplication, szFileName, ulFileSize, ulReadRights, ulWriteRights);
}
ULONG SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
    return Lib().DeleteAppFile(hApplication, szFileName);
}
ULONG SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize) {
    return Lib().EnumFiles(hApplication, szFileList, pulSize);
}
ULONG SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE* pFileInfo) {
    return Lib().GetFileInfo(hApplication, szFileName, pFileInfo);
}
// ReadAppFile answers a null pbOutData with a size estimate and splits reads into 2048-byte
// commands.
ULONG SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                   BYTE_SKF* pbOutData, ULONG* pulOutLen) {
    return Lib().ReadAppFile(hApplication, szFileName, ulOffset, ulSize, pbOutData, pulOutLen);
}
ULONG SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE_SKF* pbData,
                    ULONG ulSize) {
    return Lib().WriteAppFile(hApplication, szFileName, ulOffset, pbData, ulSize);
}

// Container exports. The HCONTAINER handles they return are what the key, certificate and signing
// exports below expect.
ULONG SKF_CreateContainer(HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER* phContainer) {
    return Lib().CreateContainer(hApplication, szContainerName, phContainer);
}
ULONG SKF_DeleteContainer(HAPPLICATION hApplication, LPSTR szContainerName) {
    return Lib().DeleteContainer(hApplication, szContainerName);
}
ULONG SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER* phContainer) {
    return Lib().OpenContainer(hApplication, szContainerName, phContainer);
}
ULONG SKF_CloseContainer(HCONTAINER hContainer) {
    return Lib().CloseContainer(hContainer);
}
ULONG SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize) {
    return Lib().EnumContainer(hApplication, szContainerName, pulSize);
}
ULONG SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType) {
    return Lib().GetContainerType(hContainer, pulContainerType);
}
// bSignFlag is passed through untouched; the library picks the signature or the other certificate
// from it.
ULONG SKF_ImportCertificate(HCONTAINER hContainer, BOOL_SKF bSignFlag, BYTE_SKF* pbCert, ULONG ulCertLen) {
    return Lib().ImportCertificate(hContainer, bSignFlag, pbCert, ulCertLen);
}
ULONG SKF_ExportCertificate(HCONTAINER hContainer, BOOL_SKF bSignFlag, BYTE_SKF* pbCert, ULONG* pulCertLen) {
    return Lib().ExportCertificate(hContainer, bSignFlag, pbCert, pulCertLen);
}

ULONG SKF_GenRandom(DEVHANDLE hDev, BYTE_SKF* pbRandom, ULONG ulRandomLen) {
    return Lib().GenRandom(hDev, pbRandom, ulRandomLen);
}
ULONG SKF_SetSymmKey(DEVHANDLE hDev, BYTE_SKF* pbKey, ULONG ulAlgID, HANDLE_SKF* phKey) {
    return Lib().SetSymmKey(hDev, pbKey, ulAlgID, phKey);
}
// Encrypt and decrypt setup share one library method. The third argument is true here and false in
// SKF_DecryptInit. EncryptParam is taken by value and passed on the same way.
ULONG SKF_EncryptInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM EncryptParam) {
    return Lib().CipherInit(hKey, EncryptParam, true);
}
// Single-call and update/final forms go to separate library methods keyed by the same key handle
// set up by CipherInit.
ULONG SKF_Encrypt(HANDLE_SKF hKey, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbEncryptedData,
                  ULONG* pulEncryptedLen) {
    return Lib().Encrypt(hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
}
ULONG SKF_EncryptUpdate(HANDLE_SKF hKey, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbEncryptedData,
                        ULONG* pulEncryptedLen) {
    return Lib().EncryptUpdate(hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
}
ULONG SKF_EncryptFinal(HANDLE_SKF hKey, BYTE_SKF* pbEncryptedData, ULONG* pulEncryptedDataLen) {
    return Lib().EncryptFinal(hKey, pbEncryptedData, pulEncryptedDataLen);
}
// Same CipherInit as SKF_EncryptInit with the direction flag false.
ULONG SKF_DecryptInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM DecryptParam) {
    return Lib().CipherInit(hKey, DecryptParam, false);
}
ULONG SKF_Decrypt(HANDLE_SKF hKey, BYTE_SKF* pbEncryptedData, ULONG ulEncryptedLen, BYTE_SKF* pbData,
                  ULONG* pulDataLen) {
    return Lib().Decrypt(hKey, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
}
ULONG SKF_DecryptUpdate(HANDLE_SKF hKey, BYTE_SKF* pbEncryptedData, ULONG ulEncryptedLen, BYTE_SKF* pbData,
                        ULONG* pulDataLen) {
    return Lib().DecryptUpdate(hKey, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
}
ULONG SKF_DecryptFinal(HANDLE_SKF hKey, BYTE_SKF* pbDecryptedData, ULONG* pulDecryptedDataLen) {
    return Lib().DecryptFinal(hKey, pbDecryptedData, pulDecryptedDataLen);
}
// pPubKey, pucID and ulIDLen are forwarded with the algorithm ID; the library decides when they
// are used.
ULONG SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey, unsigned char* pucID,
                     ULONG ulIDLen, HANDLE_SKF* phHash) {
    return Lib().DigestInit(hDev, ulAlgID, pPubKey, pucID, ulIDLen, phHash);
}
ULONG SKF_Digest(HANDLE_SKF hHash, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbHashData,
                 ULONG* pulHashLen) {
    return Lib().Digest(hHash, pbData, ulDataLen, pbHashData, pulHashLen);
}
ULONG SKF_DigestUpdate(HANDLE_SKF hHash, BYTE_SKF* pbData, ULONG ulDataLen) {
    return Lib().DigestUpdate(hHash, pbData, ulDataLen);
}
ULONG SKF_DigestFinal(HANDLE_SKF hHash, BYTE_SKF* pHashData, ULONG* pulHashLen) {
    return Lib().DigestFinal(hHash, pHashData, pulHashLen);
}
// The MAC parameters come by pointer here, unlike the by-value BLOCKCIPHERPARAM of the cipher init
// exports.
ULONG SKF_MacInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE_SKF* phMac) {
    return Lib().MacInit(hKey, pMacParam, phMac);
}
ULONG SKF_Mac(HANDLE_SKF hMac, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbMacData, ULONG* pulMacLen) {
    return Lib().Mac(hMac, pbData, ulDataLen, pbMacData, pulMacLen);
}
ULONG SKF_MacUpdate(HANDLE_SKF hMac, BYTE_SKF* pbData, ULONG ulDataLen) {
    return Lib().MacUpdate(hMac, pbData, ulDataLen);
}
ULONG SKF_MacFinal(HANDLE_SKF hMac, BYTE_SKF* pbMacData, ULONG* pulMacDataLen) {
    return Lib().MacFinal(hMac, pbMacData, pulMacDataLen);
}
// ECC key generation and signing use the container's own keys. The Ext exports further down take
// the key from the caller instead.
ULONG SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob) {
    return Lib().GenEccKeyPair(hContainer, ulAlgId, pBlob);
}
ULONG SKF_ECCSignData(HCONTAINER hContainer, BYTE_SKF* pbData, ULONG ulDataLen,
                      ECCSIGNATUREBLOB* pSignature) {
    return Lib().EccSignData(hContainer, pbData, ulDataLen, pSignature);
}
ULONG SKF_ExportPublicKey(HCONTAINER hContainer, BOOL_SKF bSignFlag, BYTE_SKF* pbBlob, ULONG* pulBlobLen) {
    return Lib().ExportPublicKey(hContainer, bSignFlag, pbBlob, pulBlobLen);
}
// One close path for every HANDLE_SKF the library hands out, whether a key, hash or MAC handle.
ULONG SKF_CloseHandle(HANDLE_SKF hHandle) {
    return Lib().CloseHandle(hHandle);
}
ULONG SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE_SKF* pbWrapedData, ULONG ulWrapedLen,
                           HANDLE_SKF* phKey) {
    return Lib().ImportSessionKey(hContainer, ulAlgId, pbWrapedData, ulWrapedLen, phKey);
}

// Device-level RSA export: works on a DEVHANDLE, not a container.
ULONG SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob) {
    return Lib().GenExtRsaKey(hDev, ulBitsLen, pBlob);
}
// Same library method as SKF_GenRSAKeyPairZEVA, with P1 fixed to kSignatureP1.
ULONG SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB* pBlob) {
    return Lib().GenRsaKeyPair(hContainer, ulBitsLen, kSignatureP1, pBlob);
}
ULONG SKF_GenRSAKeyPairZEVA(HCONTAINER hContainer, ULONG ulBitsLen, BYTE_SKF bP1, RSAPUBLICKEYBLOB* pBlob) {
    return Lib().GenRsaKeyPair(hContainer, ulBitsLen, bP1, pBlob);
}
ULONG SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE_SKF* pbWrappedKey,
                           ULONG ulWrappedKeyLen, BYTE_SKF* pbEncryptedData, ULONG ulEncryptedDataLen) {
    return Lib().ImportRsaKeyPair(hContainer, ulSymAlgId, pbWrappedKey, ulWrappedKeyLen, pbEncryptedData,
                                  ulEncryptedDataLen);
}
ULONG SKF_RSASignData(HCONTAINER hContainer, BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbSignature,
                      ULONG* pulSignLen) {
    return Lib().RsaSignData(hContainer, pbData, ulDataLen, pbSignature, pulSignLen);
}
// Goes to RsaVerify. It sends the public key, the data and the signature to the token and returns
// only the token's result code.
ULONG SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE_SKF* pbData, ULONG ulDataLen,
                    BYTE_SKF* pbSignature, ULONG ulSignLen) {
    return Lib().RsaVerify(hDev, pRSAPubKeyBlob, pbData, ulDataLen, pbSignature, ulSignLen);
}
ULONG SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, RSAPUBLICKEYBLOB* pPubKey,
                              BYTE_SKF* pbData, ULONG* pulDataLen, HANDLE_SKF* phSessionKey) {
    return Lib().RsaExportSessionKey(hContainer, ulAlgId, pPubKey, pbData, pulDataLen, phSessionKey);
}
// Raw RSA with a caller-supplied public key. A null pbOutput makes the library report the modulus
// size in bytes without contacting the token.
ULONG SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE_SKF* pbInput,
                                ULONG ulInputLen, BYTE_SKF* pbOutput, ULONG* pulOutputLen) {
    return Lib().ExtRsaPublicOp(hDev, pRSAPubKeyBlob, pbInput, ulInputLen, pbOutput, pulOutputLen);
}
// Raw RSA with a caller-supplied private key. The library builds the command in a buffer that is
// zeroed when the call returns.
ULONG SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob, BYTE_SKF* pbInput,
                                ULONG ulInputLen, BYTE_SKF* pbOutput, ULONG* pulOutputLen) {
    return Lib().ExtRsaPrivateOp(hDev, pRSAPriKeyBlob, pbInput, ulInputLen, pbOutput, pulOutputLen);
}
// All four byte and length arguments are passed through unchanged to ExtKeyOperation.
ULONG SKF_ExtKeyOperation(HCONTAINER hContainer, BYTE_SKF bParam, BYTE_SKF bP1, BYTE_SKF bP2,
                          BYTE_SKF* pbData, ULONG ulDataLen, BYTE_SKF* pbOutput, ULONG* pulOutputLen) {
    return Lib().ExtKeyOperation(hContainer, bParam, bP1, bP2, pbData, ulDataLen, pbOutput, pulOutputLen);
}

ULONG SKF_ImportECCKeyPair(HCONTAINER hContainer, ENVELOPEDKEYBLOB* pEnvelopedKeyBlob) {
    return Lib().ImportEccKeyPair(hContainer, pEnvelopedKeyBlob);
}
// SKF_ECCVerify and SKF_ExtECCVerify share EccVerify. The last flag (false here, true there) picks
// which token command is sent.
ULONG SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE_SKF* pbData, ULONG ulDataLen,
                    ECCSIGNATUREBLOB* pSignature) {
    return Lib().EccVerify(hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature, false);
}
ULONG SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pPubKey,
                              ECCCIPHERBLOB* pData, HANDLE_SKF* phSessionKey) {
    return Lib().EccExportSessionKey(hContainer, ulAlgId, pPubKey, pData, phSessionKey);
}
// Plaintext must be 1 to 1951 bytes, or EccVerify's sibling ExtEccEncrypt returns SAR_INDATALENERR
// before any command.
ULONG SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE_SKF* pbPlainText,
                        ULONG ulPlainTextLen, ECCCIPHERBLOB* pCipherText) {
    return Lib().ExtEccEncrypt(hDev, pECCPubKeyBlob, pbPlainText, ulPlainTextLen, pCipherText);
}
// A null pbPlainText returns the cipher's CipherLen as the needed size without sending a command.
ULONG SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, ECCCIPHERBLOB* pCipherText,
                        BYTE_SKF* pbPlainText, ULONG* pulPlainTextLen) {
    return Lib().ExtEccDecrypt(hDev, pECCPriKeyBlob, pCipherText, pbPlainText, pulPlainTextLen);
}
// Data length is limited to 1..2048 bytes; the signature blob is written only on success.
ULONG SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE_SKF* pbData, ULONG ulDataLen,
                     ECCSIGNATUREBLOB* pSignature) {
    return Lib().ExtEccSign(hDev, pECCPriKeyBlob, pbData, ulDataLen, pSignature);
}
ULONG SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE_SKF* pbData, ULONG ulDataLen,
                       ECCSIGNATUREBLOB* pSignature) {
    return Lib().EccVerify(hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature, true);
}
// The agreement handle returned here is the one SKF_GenerateKeyWithECC takes as its first
// argument.
ULONG SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                       ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE_SKF* pbID, ULONG ulIDLen,
                                       HANDLE_SKF* phAgreementHandle) {
    return Lib().GenerateAgreementData(hContainer, ulAlgId, pTempECCPubKeyBlob, pbID, ulIDLen,
                                       phAgreementHandle);
}
// Responder side: takes the sponsor's two public keys and ID together with its own temporary key
// and ID, and yields a key handle in one call.
ULONG SKF_GenerateAgreementDataAndKeyWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                             ECCPUBLICKEYBLOB* pSponsorECCPubKeyBlob,
                                             ECCPUBLICKEYBLOB* pSponsorTempECCPubKeyBlob,
                                             ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE_SKF* pbID,
                                             ULONG ulIDLen, BYTE_SKF* pbSponsorID, ULONG ulSponsorIDLen,
                                             HANDLE_SKF* phKeyHandle) {
    return Lib().GenerateAgreementDataAndKey(hContainer, ulAlgId, pSponsorECCPubKeyBlob,
                                             pSponsorTempECCPubKeyBlob, pTempECCPubKeyBlob, pbID, ulIDLen,
                                             pbSponsorID, ulSponsorIDLen, phKeyHandle);
}
// Finishes an agreement begun by SKF_GenerateAgreementDataWithECC, using the peer's public keys
// and ID.
ULONG SKF_GenerateKeyWithECC(HANDLE_SKF hAgreementHandle, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                             ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE_SKF* pbID, ULONG ulIDLen,
                             HANDLE_SKF* phKeyHandle) {
    return Lib().GenerateKeyWithEcc(hAgreementHandle, pECCPubKeyBlob, pTempECCPubKeyBlob, pbID, ulIDLen,
                                    phKeyHandle);
}

}  // extern "C"
