// The exported functions: each hands its arguments to the process's library. The PIN functions
// without an X address the application's PIN whatever type they are given.
#include <openssl/crypto.h>

#include "skf_library.h"

using nqx::skf::SkfLibrary;

namespace {

constexpr ULONG kAppPin = 3;

SkfLibrary& Lib() {
    // See dll_main.cpp: libcrypto without an exit handler pointing into this DLL.
    static const bool cryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)cryptoReady;
    return SkfLibrary::Process();
}

}  // namespace

extern "C" {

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
ULONG SKF_GetPINInfo(HAPPLICATION hApplication, ULONG, ULONG* pulMaxRetryCount, ULONG* pulRemainRetryCount,
                     BOOL_SKF* pbDefaultPin) {
    return Lib().GetPinInfo(hApplication, kAppPin, pulMaxRetryCount, pulRemainRetryCount, pbDefaultPin);
}
ULONG SKF_ChangePIN(HAPPLICATION hApplication, ULONG, LPSTR, LPSTR, ULONG* pulRetryCount) {
    return Lib().ChangePin(hApplication, kAppPin, pulRetryCount);
}
ULONG SKF_VerifyPIN(HAPPLICATION hApplication, ULONG, LPSTR, ULONG* pulRetryCount) {
    return Lib().VerifyPin(hApplication, kAppPin, pulRetryCount);
}
ULONG SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR, LPSTR, ULONG* pulRetryCount) {
    return Lib().UnblockPin(hApplication, kAppPin, pulRetryCount);
}
ULONG SKF_ClearSecureState(HAPPLICATION hApplication) {
    return Lib().ClearSecureState(hApplication);
}
ULONG SKFX_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                      ULONG* pulRemainRetryCount, BOOL_SKF* pbDefaultPin) {
    return Lib().GetPinInfo(hApplication, ulPINType, pulMaxRetryCount, pulRemainRetryCount, pbDefaultPin);
}
ULONG SKFX_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount) {
    return Lib().ChangePin(hApplication, ulPINType, pulRetryCount);
}
ULONG SKFX_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount) {
    return Lib().VerifyPin(hApplication, ulPINType, pulRetryCount);
}
ULONG SKFX_UnblockPIN(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulRetryCount) {
    return Lib().UnblockPin(hApplication, ulPINType, pulRetryCount);
}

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
ULONG SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                   BYTE_SKF* pbOutData, ULONG* pulOutLen) {
    return Lib().ReadAppFile(hApplication, szFileName, ulOffset, ulSize, pbOutData, pulOutLen);
}
ULONG SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE_SKF* pbData,
                    ULONG ulSize) {
    return Lib().WriteAppFile(hApplication, szFileName, ulOffset, pbData, ulSize);
}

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
ULONG SKF_EncryptInit(HANDLE_SKF hKey, BLOCKCIPHERPARAM EncryptParam) {
    return Lib().CipherInit(hKey, EncryptParam, true);
}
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
ULONG SKF_CloseHandle(HANDLE_SKF hHandle) {
    return Lib().CloseHandle(hHandle);
}

}  // extern "C"
