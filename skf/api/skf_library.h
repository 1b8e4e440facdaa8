// The smart-key functions behind the exports, over one TokenAccess and one handle table. The DLL's
// exports forward to SkfLibrary::Process(); tests make their own instance over a test double.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "handle_table.h"
#include "link/command_table.h"
#include "skf_interface.h"
#include "token_access.h"

namespace nqx::skf {

class SkfLibrary {
public:
    explicit SkfLibrary(std::unique_ptr<TokenAccess> access);
    static SkfLibrary& Process();

    // Discovery and events.
    ULONG EnumDev(BOOL_SKF present, LPSTR nameList, ULONG* size);
    ULONG GetDevState(LPSTR devName, ULONG* state);
    ULONG WaitForDevEvent(LPSTR devName, ULONG* devNameLen, ULONG* event);
    ULONG CancelWaitForDevEvent();
    ULONG ConnectDev(LPSTR name, DEVHANDLE* device);
    ULONG DisConnectDev(DEVHANDLE device);
    // One command exactly as the caller built it (Lc and Le little-endian).
    ULONG Transmit(DEVHANDLE device, const BYTE_SKF* command, ULONG length, BYTE_SKF* answer,
                   ULONG* answerLength);

    // Device and access control.
    ULONG SetLabel(DEVHANDLE device, LPSTR label);
    ULONG GetDevInfo(DEVHANDLE device, DEVINFO* info);
    ULONG LockDev(DEVHANDLE device, ULONG timeoutMs);
    ULONG UnlockDev(DEVHANDLE device);
    ULONG DevAuth(DEVHANDLE device, const BYTE_SKF* data, ULONG length);
    ULONG ChangeDevAuthKey(DEVHANDLE device, const BYTE_SKF* key, ULONG length);
    ULONG GetPinInfo(HAPPLICATION app, ULONG pinType, ULONG* maxRetries, ULONG* remaining,
                     BOOL_SKF* isDefault);
    ULONG ChangePin(HAPPLICATION app, ULONG pinType, ULONG* retries);
    ULONG VerifyPin(HAPPLICATION app, ULONG pinType, ULONG* retries);
    ULONG UnblockPin(HAPPLICATION app, ULONG pinType, ULONG* retries);
    ULONG ClearSecureState(HAPPLICATION app);

    // Applications.
    ULONG CreateApplication(DEVHANDLE device, LPSTR name, LPSTR adminPin, ULONG adminRetries, LPSTR userPin,
                            ULONG userRetries, ULONG createFileRights, HAPPLICATION* app);
    ULONG EnumApplication(DEVHANDLE device, LPSTR names, ULONG* size);
    ULONG DeleteApplication(DEVHANDLE device, LPSTR name);
    ULONG OpenApplication(DEVHANDLE device, LPSTR name, HAPPLICATION* app);
    ULONG CloseApplication(HAPPLICATION app);

    // Files.
    ULONG CreateAppFile(HAPPLICATION app, LPSTR name, ULONG size, ULONG readRights, ULONG writeRights);
    ULONG DeleteAppFile(HAPPLICATION app, LPSTR name);
    ULONG EnumFiles(HAPPLICATION app, LPSTR names, ULONG* size);
    ULONG GetFileInfo(HAPPLICATION app, LPSTR name, FILEATTRIBUTE* info);
    ULONG ReadAppFile(HAPPLICATION app, LPSTR name, ULONG offset, ULONG size, BYTE_SKF* out,
                      ULONG* outLength);
    ULONG WriteAppFile(HAPPLICATION app, LPSTR name, ULONG offset, const BYTE_SKF* data, ULONG size);

    // Containers and certificates.
    ULONG CreateContainer(HAPPLICATION app, LPSTR name, HCONTAINER* container);
    ULONG DeleteContainer(HAPPLICATION app, LPSTR name);
    ULONG OpenContainer(HAPPLICATION app, LPSTR name, HCONTAINER* container);
    ULONG CloseContainer(HCONTAINER container);
    ULONG EnumContainer(HAPPLICATION app, LPSTR names, ULONG* size);
    ULONG GetContainerType(HCONTAINER container, ULONG* type);
    ULONG ImportCertificate(HCONTAINER container, BOOL_SKF sign, const BYTE_SKF* cert, ULONG length);
    ULONG ExportCertificate(HCONTAINER container, BOOL_SKF sign, BYTE_SKF* cert, ULONG* length);

    // Random numbers, session keys, ciphers and digests.
    ULONG GenRandom(DEVHANDLE device, BYTE_SKF* out, ULONG length);
    ULONG SetSymmKey(DEVHANDLE device, const BYTE_SKF* key, ULONG algId, void** keyHandle);
    ULONG CipherInit(void* key, const BLOCKCIPHERPARAM& param, bool encrypt);
    ULONG Encrypt(void* key, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength);
    ULONG EncryptUpdate(void* key, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength);
    ULONG EncryptFinal(void* key, BYTE_SKF* out, ULONG* outLength);
    ULONG Decrypt(void* key, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength);
    ULONG DecryptUpdate(void* key, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength);
    ULONG DecryptFinal(void* key, BYTE_SKF* out, ULONG* outLength);
    ULONG DigestInit(DEVHANDLE device, ULONG algId, const ECCPUBLICKEYBLOB* publicKey, const uint8_t* id,
                     ULONG idLength, void** hash);
    ULONG Digest(void* hash, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength);
    ULONG DigestUpdate(void* hash, const BYTE_SKF* data, ULONG length);
    ULONG DigestFinal(void* hash, BYTE_SKF* out, ULONG* outLength);
    ULONG MacInit(void* key, const BLOCKCIPHERPARAM* param, void** mac);
    ULONG Mac(void* mac, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength);
    ULONG MacUpdate(void* mac, const BYTE_SKF* data, ULONG length);
    ULONG MacFinal(void* mac, BYTE_SKF* out, ULONG* outLength);
    ULONG CloseHandle(void* handle);

    // SM2 keys of a container.
    ULONG GenEccKeyPair(HCONTAINER container, ULONG algId, ECCPUBLICKEYBLOB* blob);
    ULONG EccSignData(HCONTAINER container, const BYTE_SKF* data, ULONG length, ECCSIGNATUREBLOB* signature);
    ULONG ExportPublicKey(HCONTAINER container, BOOL_SKF sign, BYTE_SKF* blob, ULONG* length);
    ULONG ImportEccKeyPair(HCONTAINER container, const ENVELOPEDKEYBLOB* envelope);
    // `external` picks the command for a key the caller holds; the checks are the same.
    ULONG EccVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* key, const BYTE_SKF* data, ULONG length,
                    const ECCSIGNATUREBLOB* signature, bool external);
    ULONG ExtEccEncrypt(DEVHANDLE device, const ECCPUBLICKEYBLOB* key, const BYTE_SKF* plain, ULONG length,
                        ECCCIPHERBLOB* cipher);
    ULONG ExtEccDecrypt(DEVHANDLE device, const ECCPRIVATEKEYBLOB* key, const ECCCIPHERBLOB* cipher,
                        BYTE_SKF* plain, ULONG* length);
    ULONG ExtEccSign(DEVHANDLE device, const ECCPRIVATEKEYBLOB* key, const BYTE_SKF* data, ULONG length,
                     ECCSIGNATUREBLOB* signature);

    // RSA key pairs of containers and RSA with keys the caller holds.
    ULONG GenExtRsaKey(DEVHANDLE device, ULONG bits, RSAPRIVATEKEYBLOB* blob);
    ULONG GenRsaKeyPair(HCONTAINER container, ULONG bits, uint8_t p1, RSAPUBLICKEYBLOB* blob);
    ULONG ImportRsaKeyPair(HCONTAINER container, ULONG symmAlgId, const BYTE_SKF* wrapped,
                           ULONG wrappedLength, const BYTE_SKF* encrypted, ULONG encryptedLength);
    ULONG RsaSignData(HCONTAINER container, const BYTE_SKF* data, ULONG length, BYTE_SKF* signature,
                      ULONG* signatureLength);
    ULONG RsaVerify(DEVHANDLE device, const RSAPUBLICKEYBLOB* key, const BYTE_SKF* data, ULONG length,
                    const BYTE_SKF* signature, ULONG signatureLength);
    ULONG ExtRsaPublicOp(DEVHANDLE device, const RSAPUBLICKEYBLOB* key, const BYTE_SKF* input, ULONG length,
                         BYTE_SKF* output, ULONG* outputLength);
    ULONG ExtRsaPrivateOp(DEVHANDLE device, const RSAPRIVATEKEYBLOB* key, const BYTE_SKF* input, ULONG length,
                          BYTE_SKF* output, ULONG* outputLength);
    ULONG ExtKeyOperation(HCONTAINER container, uint8_t param, uint8_t p1, uint8_t p2, const BYTE_SKF* data,
                          ULONG length, BYTE_SKF* output, ULONG* outputLength);

    // Session keys under public keys, and SM2 key agreement.
    ULONG RsaExportSessionKey(HCONTAINER container, ULONG algId, const RSAPUBLICKEYBLOB* key,
                              BYTE_SKF* wrapped, ULONG* wrappedLength, void** sessionKey);
    ULONG EccExportSessionKey(HCONTAINER container, ULONG algId, const ECCPUBLICKEYBLOB* key,
                              ECCCIPHERBLOB* wrapped, void** sessionKey);
    ULONG ImportSessionKey(HCONTAINER container, ULONG algId, const BYTE_SKF* wrapped, ULONG length,
                           void** sessionKey);
    ULONG GenerateAgreementData(HCONTAINER container, ULONG algId, ECCPUBLICKEYBLOB* temp, const BYTE_SKF* id,
                                ULONG idLength, void** agreement);
    ULONG GenerateAgreementDataAndKey(HCONTAINER container, ULONG algId, const ECCPUBLICKEYBLOB* sponsor,
                                      const ECCPUBLICKEYBLOB* sponsorTemp, ECCPUBLICKEYBLOB* temp,
                                      const BYTE_SKF* id, ULONG idLength, const BYTE_SKF* sponsorId,
                                      ULONG sponsorIdLength, void** sessionKey);
    ULONG GenerateKeyWithEcc(void* agreement, const ECCPUBLICKEYBLOB* responder,
                             const ECCPUBLICKEYBLOB* responderTemp, const BYTE_SKF* id, ULONG idLength,
                             void** sessionKey);

    HandleTable& handles() { return handles_; }

private:
    ApduReply Send(DeviceHandle device, const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                   std::span<const uint8_t> data, uint16_t le, Protection protection = Protection::kPlain);
    // With the Le of the command's row: its fixed answer length, or the room the library asks for.
    ApduReply Send(DeviceHandle device, const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                   std::span<const uint8_t> data) {
        return Send(device, command, p1, p2, data, command.request.le);
    }
    // The three PIN commands that answer a retry count when the PIN was wrong.
    ULONG PinCommand(const AppRef& app, const link::CommandInfo& command, uint8_t pinType, ULONG* retries);
    ULONG PinInfo(const AppRef& app, uint8_t pinType, ULONG* maxRetries, ULONG* remaining,
                  BOOL_SKF* isDefault);
    // A name list (the three enumerations): the token's data length is reported, the data copied
    // only when the caller's buffer holds them.
    ULONG EnumNames(DeviceHandle device, const link::CommandInfo& command, uint8_t p1, uint8_t p2,
                    std::span<const uint8_t> data, LPSTR names, ULONG* size);
    // Creates or opens a container by name; the handle is made only for a well-formed answer.
    ULONG ContainerByName(const AppRef& app, const link::CommandInfo& command, LPSTR name,
                          HCONTAINER* container);
    ULONG ReadDevInfo(DeviceHandle device, std::vector<uint8_t>* info);
    // The cipher commands in pieces: every piece but the last with `update`, the last with
    // `last`, each asking the Le of its command's row; the answers joined into out, which holds
    // `capacity` bytes.
    ULONG CipherPieces(const KeyRef& key, const link::CommandInfo& update, const link::CommandInfo* last,
                       std::span<const uint8_t> data, BYTE_SKF* out, ULONG capacity, ULONG* total);
    ULONG DigestAnswer(const HashRef& hash, const ApduReply& reply, BYTE_SKF* out, ULONG* outLength);
    // A key handle for a session key the token made for the container.
    void* ContainerSessionKey(const ContainerRef& container, ULONG algId, std::span<const uint8_t> keyId);
    // The answers of the external RSA operations: output length (u16) and output, into the
    // caller's buffer of *outputLength bytes.
    static ULONG RawRsaAnswer(const ApduReply& reply, BYTE_SKF* output, ULONG* outputLength);

    std::unique_ptr<TokenAccess> access_;
    HandleTable handles_;
    std::atomic<bool> cancelWait_{false};
};

}  // namespace nqx::skf
