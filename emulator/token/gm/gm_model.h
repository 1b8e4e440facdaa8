// The GM/T 0016 object model the virtual token keeps: device PINs, applications with their PINs,
// files and containers, and the form in which it survives in the token's state. Secure state
// (who has verified what since power-on) is not part of it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqx::vtoken::gm {

using Bytes = std::vector<uint8_t>;

// A PIN as the token keeps it: salted SM3 digest, never the text.
struct PinRecord {
    std::array<uint8_t, 16> salt{};
    std::array<uint8_t, 32> digest{};
    uint8_t maxRetries = 0;
    uint8_t retriesLeft = 0;
    bool isDefault = true;

    void Set(std::string_view pin, std::span<const uint8_t, 16> freshSalt);
    bool Matches(std::string_view pin) const;
    bool locked() const { return retriesLeft == 0; }
};

struct FileObject {
    uint32_t readRights = 0;
    uint32_t writeRights = 0;
    Bytes bytes;
};

// A key pair of a container (filled by the key operations), DER of the private key.
struct KeyPair {
    uint8_t kind = 0;  // 0 none, 1 RSA, 2 SM2
    Bytes privateDer;
};

struct ContainerObject {
    uint16_t id = 0;
    Bytes certs[2];   // [0] encryption, [1] signature
    KeyPair keys[2];  // [0] encryption, [1] signature
    uint8_t Type() const { return keys[1].kind ? keys[1].kind : keys[0].kind; }
};

struct AppObject {
    uint16_t id = 0;
    PinRecord admin, user;
    uint32_t createFileRights = 0;
    std::map<std::string, FileObject> files;
    std::map<std::string, ContainerObject> containers;
};

struct Model {
    PinRecord devicePins[3];
    uint16_t nextAppId = 0x0101;
    uint16_t nextContainerId = 0x0A01;
    std::map<std::string, AppObject> apps;

    AppObject* AppById(std::span<const uint8_t> id);
    // The container with this id, and the application it belongs to.
    ContainerObject* ContainerById(std::span<const uint8_t> id, AppObject** owner = nullptr);
    size_t UsedSpace() const;

    Bytes Serialize() const;
    static std::optional<Model> Parse(std::span<const uint8_t> bytes);
};

// Ids travel as two bytes, high byte first.
inline std::array<uint8_t, 2> IdBytes(uint16_t id) {
    return {uint8_t(id >> 8), uint8_t(id)};
}

}  // namespace nqx::vtoken::gm
