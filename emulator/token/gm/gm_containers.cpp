// Containers of an application and their certificates.
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

constexpr size_t kContainerNameMax = 64;
constexpr size_t kCertAnswerMax = 2048;
// 2048 minus the 4-byte length written before the certificate, giving 2044.
constexpr size_t kCertMax = kCertAnswerMax - 4;  // the export answers length and certificate at once

}  // namespace

// The request data is a 2-byte application id followed by a container name of 1 to 64 bytes. On
// failure, answer holds the status and null is returned.
AppObject* GmToken::AppAndName(const FamilyRequest& request, std::string* name, FamilyAnswer* answer) {
    if (request.data.size() < 2) {
        *answer = Sw(sw::kInDataLen);
        return nullptr;
    }
    AppObject* app = OpenApp(request.data.first(2), answer);
    if (!app) return nullptr;
    const auto bytes = request.data.subspan(2);
    if (!ValidName(bytes, 1, kContainerNameMax)) {
        *answer = Sw(sw::kNameLen);
        return nullptr;
    }
    *name = NameOf(bytes);
    return app;
}

// Needs the user logged in, a name not yet used and a container count below maxContainers. The id
// comes from the model's counter, which only grows. Its two bytes are answered once the model has
// been saved.
FamilyAnswer GmToken::CreateContainer(const FamilyRequest& request) {
    FamilyAnswer answer;
    std::string name;
    AppObject* app = AppAndName(request, &name, &answer);
    if (!app) return answer;
    if (!SessionOf(*app).user) return Sw(sw::kUserNotLoggedIn);
    if (app->containers.count(name)) return Sw(sw::kExists);
    if (app->containers.size() >= options_.maxContainers) return Sw(sw::kMaxContainers);
    ContainerObject container;
    container.id = model_.nextContainerId++;
    const auto idBytes = IdBytes(container.id);
    app->containers[name] = std::move(container);
    if (!Save()) return Sw(sw::kInternal);
    return Sw(sw::kOk, {idBytes[0], idBytes[1]});
}

// Needs no login, and answers the same two id bytes that CreateContainer returned.
FamilyAnswer GmToken::OpenContainer(const FamilyRequest& request) {
    FamilyAnswer answer;
    std::string name;
    AppObject* app = AppAndName(request, &name, &answer);
    if (!app) return answer;
    auto it = app->containers.find(name);
    if (it == app->containers.end()) return Sw(sw::kNotFound);
    const auto idBytes = IdBytes(it->second.id);
    return Sw(sw::kOk, {idBytes[0], idBytes[1]});
}

FamilyAnswer GmToken::CloseContainer(const FamilyRequest& request) {
    // Exactly an application id and a container id, 2 bytes each.
    if (request.data.size() != 4) return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    AppObject* app = OpenApp(request.data.first(2), &answer);
    if (!app) return answer;
    AppObject* owner = nullptr;
    // The container must exist and belong to the named application. Nothing changes otherwise, so
    // closing only validates the ids.
    if (!model_.ContainerById(request.data.subspan(2), &owner) || owner != app) return Sw(sw::kNotFound);
    return Sw(sw::kOk);
}

FamilyAnswer GmToken::EnumContainers(const FamilyRequest& request) {
    if (request.data.size() != 2) return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    AppObject* app = OpenApp(request.data, &answer);
    if (!app) return answer;
    return Sw(sw::kOk, NameList(app->containers));
}

FamilyAnswer GmToken::DeleteContainer(const FamilyRequest& request) {
    FamilyAnswer answer;
    std::string name;
    AppObject* app = AppAndName(request, &name, &answer);
    if (!app) return answer;
    if (!SessionOf(*app).user) return Sw(sw::kUserNotLoggedIn);
    // A container it does not hold is answered as the token answers an application it does not
    // hold: the provider takes that answer as "already deleted".
    if (!app->containers.erase(name)) return Sw(sw::kAppNotExists);
    return Saved();
}

// Finds the container by its id alone, yet its owning application must have been opened at least
// once in this session.
FamilyAnswer GmToken::ContainerType(const FamilyRequest& request) {
    if (request.data.size() != 2) return Sw(sw::kInDataLen);
    AppObject* owner = nullptr;
    ContainerObject* container = model_.ContainerById(request.data, &owner);
    if (!container) return Sw(sw::kNotFound);
    if (SessionOf(*owner).openCount == 0) return Sw(sw::kWrongOrder);
    return Sw(sw::kOk, {container->Type()});
}

FamilyAnswer GmToken::ImportCert(const FamilyRequest& request) {
    ByteReader r(request.data);
    std::span<const uint8_t> id, cont, cert;
    uint8_t sign = 0;
    uint32_t length = 0;
    // Layout: app id, container id, 1-byte slot (0 or 1), u32 length, then the certificate; any
    // trailing bytes count as a length error.
    if (!r.ReadBytes(2, &id) || !r.ReadBytes(2, &cont) || !r.ReadU8(&sign) || !r.ReadU32Le(&length) ||
        !r.ReadBytes(length, &cert) || !r.empty())
        return Sw(sw::kInDataLen);
    if (sign > 1) return Sw(sw::kInvalidParam);
    FamilyAnswer answer;
    AppObject* app = OpenApp(id, &answer);
    if (!app) return answer;
    AppObject* owner = nullptr;
    ContainerObject* container = model_.ContainerById(cont, &owner);
    if (!container || owner != app) return Sw(sw::kNotFound);
    // Checked after the ids, so an unknown container is reported before a bad size.
    if (length == 0 || length > kCertMax) return Sw(sw::kInDataLen);
    if (!SessionOf(*app).user) return Sw(sw::kUserNotLoggedIn);
    // The slot's current certificate is subtracted because the import replaces it. With 1000 bytes
    // used, 300 of them the old certificate, a 500-byte import needs a capacity of at least 1200.
    const size_t used = model_.UsedSpace() - container->certs[sign].size();
    if (used + length > options_.capacity) return Sw(sw::kNoRoom);
    container->certs[sign].assign(cert.begin(), cert.end());
    return Saved();
}

// A container without that certificate answers the length 0.
FamilyAnswer GmToken::ExportCert(const FamilyRequest& request) {
    if (request.data.size() != 4) return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    AppObject* app = OpenApp(request.data.first(2), &answer);
    if (!app) return answer;
    AppObject* owner = nullptr;
    ContainerObject* container = model_.ContainerById(request.data.subspan(2), &owner);
    if (!container || owner != app) return Sw(sw::kNotFound);
    const Bytes& cert = container->certs[request.p1];
    // The expected length must cover the 4-byte length plus the certificate, so an empty slot
    // needs an le of at least 4.
    if (request.le < 4 + cert.size()) return Sw(sw::kWrongLength);
    ByteWriter w;
    // The answer is a little-endian u32 length followed by the certificate bytes.
    w.WriteU32Le(uint32_t(cert.size()));
    w.WriteBytes(cert);
    return Sw(sw::kOk, w.Take());
}

}  // namespace nqx::vtoken::gm
