// Session keys and the symmetric work and digests the token does with them: SM4 ECB/CBC
// encryption and decryption (one-shot or init/update/final), SM4 CBC-MACs, and SM3 or SHA-1 digests. Session
// keys live in the token's memory from their creation until they are destroyed or the token loses power;
// closing a channel does not end them. SM1 and SSF33 are answered as not supported.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "gm_model.h"
#include "virtual_token.h"

namespace nqx::vtoken::gm {

class SessionCrypto {
public:
    // The answer when the request is one of these commands.
    std::optional<FamilyAnswer> Handle(const FamilyRequest& request);
    void PowerOff();
    // A session key made by a key operation (unwrapped, agreed or generated) for the application
    // and container ids in `owner`; its id in *id, or the status refusing the algorithm.
    uint16_t AddKey(uint32_t algorithm, std::span<const uint8_t> key, std::array<uint8_t, 4> owner,
                    uint16_t* id);

private:
    struct CipherOp {
        bool active = false;
        bool encrypt = false;
        bool cbc = false;
        bool padding = false;
        uint8_t iv[16] = {};
        Bytes pending;
    };
    struct SessionKey {
        uint32_t algorithm = 0;
        uint8_t key[16] = {};
        std::array<uint8_t, 4> owner{};  // application and container ids
        CipherOp op;
        CipherOp mac;
        size_t macBlocks = 0;
    };
    struct Digest;

    FamilyAnswer SetSymmKey(const FamilyRequest& request);
    FamilyAnswer Destroy(const FamilyRequest& request);
    FamilyAnswer CipherInit(const FamilyRequest& request, bool encrypt);
    FamilyAnswer CipherRun(const FamilyRequest& request, bool encrypt, bool last, bool oneShot);
    FamilyAnswer MacInit(const FamilyRequest& request);
    FamilyAnswer MacRun(const FamilyRequest& request, bool last, bool oneShot);
    static uint16_t Process(const uint8_t* key, CipherOp& op, std::span<const uint8_t> piece, bool last,
                            Bytes* output);
    FamilyAnswer DigestInit(const FamilyRequest& request);
    FamilyAnswer DigestRun(const FamilyRequest& request, bool absorb, bool finish);
    // The key a 6-byte prefix names, and the rest of the data.
    SessionKey* KeyOf(std::span<const uint8_t> data, std::span<const uint8_t>* rest);

    std::map<uint16_t, SessionKey> keys_;
    uint16_t nextKeyId_ = 0x4001;
    std::shared_ptr<Digest> digest_;
};

}  // namespace nqx::vtoken::gm
