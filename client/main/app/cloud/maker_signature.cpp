#include "maker_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "PrefstoreAPI.h"
#include "base/byte_reader.h"
#include "base/unique_resource.h"
#include "files/file_io.h"
#include "text/hex.h"

namespace {

constexpr uint8_t kMagic[4] = {'N', 'Q', 'X', 'F'};
constexpr uint8_t kFormat = 1;
constexpr size_t kMaxVersion = 32;
constexpr size_t kMaxSettingFile = 1 << 20;

using UniquePkey = nqx::UniqueResource<EVP_PKEY*, EVP_PKEY_free>;
using UniqueMdCtx = nqx::UniqueResource<EVP_MD_CTX*, EVP_MD_CTX_free>;

bool IsVersionText(std::span<const uint8_t> text) {
    return !text.empty() && text.size() <= kMaxVersion &&
           std::all_of(text.begin(), text.end(),
                       [](uint8_t c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::optional<MakerKey> MakerKeyFromSettingFile(const std::wstring& path) {
    const auto data = nqx::files::ReadFileBounded(path, kMaxSettingFile);
    if (!data) return std::nullopt;
    const auto doc = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find("makerKey");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    const auto bytes = nqx::text::FromHex(it->get<std::string>());
    if (!bytes || bytes->size() != MakerKey{}.size()) return std::nullopt;
    MakerKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::optional<MakerKey> ClientMakerKey() {
    return MakerKeyFromSettingFile(PrefstoreAPI::res_path(L"res\\setting.json"));
}

bool MakerSigned(const MakerKey& key, std::span<const uint8_t> data, std::span<const uint8_t> signature) {
    if (signature.size() != kSignatureSize) return false;
    const UniquePkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const UniqueMdCtx ctx(EVP_MD_CTX_new());
    return pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

ImageVerdict CheckFirmwareImage(const MakerKey& key, uint8_t generation, std::span<const uint8_t> image) {
    if (image.size() > kMaxFirmwareBytes || image.size() <= kSignatureSize) return ImageVerdict::kSize;
    nqx::ByteReader r(image);
    std::span<const uint8_t> magic, version, payload, signature;
    uint8_t format = 0, imageGeneration = 0;
    uint16_t versionLength = 0;
    uint32_t payloadLength = 0;
    if (!r.ReadBytes(sizeof kMagic, &magic) || !std::equal(magic.begin(), magic.end(), kMagic) ||
        !r.ReadU8(&format) || format != kFormat || !r.ReadU8(&imageGeneration) ||
        !r.ReadU16Le(&versionLength) || !r.ReadBytes(versionLength, &version) || !IsVersionText(version) ||
        !r.ReadU32Le(&payloadLength) || !r.ReadBytes(payloadLength, &payload) ||
        !r.ReadBytes(kSignatureSize, &signature) || !r.empty()) {
        return ImageVerdict::kMalformed;
    }
    // Nothing of an unsigned image is believed, not even its generation.
    if (!MakerSigned(key, image.first(image.size() - kSignatureSize), signature))
        return ImageVerdict::kBadSignature;
    if (generation != 0 && imageGeneration != generation) return ImageVerdict::kWrongGeneration;
    return ImageVerdict::kOk;
}

ImageVerdict CheckInstaller(const MakerKey& key, std::span<const uint8_t> installer,
                            std::span<const uint8_t> signature) {
    if (installer.empty() || installer.size() > kMaxInstallerBytes) return ImageVerdict::kSize;
    if (signature.size() != kSignatureSize) return ImageVerdict::kMalformed;
    return MakerSigned(key, installer, signature) ? ImageVerdict::kOk : ImageVerdict::kBadSignature;
}

uint8_t GenerationOfModel(const wchar_t* model) {
    if (!model || !*model) return 0;
    return model[0] == L'Q' ? 2 : 1;
}
