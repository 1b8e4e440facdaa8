// The service's answer to each operation of the cloud's table.
#include <cstddef>

#include "cloud_service.h"

namespace nqx::vcloud {

std::span<const CloudService::OperationHandler> CloudService::Handlers() {
    using Op = nqx::cloud::Op;
    using S = CloudService;
    using B = const std::string&;
    static constexpr OperationHandler kHandlers[] = {
        {Op::kClientList, [](S& s, const Json& r, B base) { return s.ClientList(r, base); }},
        {Op::kHeartBeat, [](S& s, const Json& r, B) { return s.HeartBeat(r); }},
        {Op::kFirmwareList, [](S& s, const Json& r, B base) { return s.FirmwareList(r, base); }},
        {Op::kFeedback, [](S& s, const Json& r, B) { return s.Feedback(r); }},
        {Op::kActivationData, [](S& s, const Json& r, B) { return s.ActivationData(r); }},
        {Op::kResetTime, [](S& s, const Json& r, B) { return s.ResetTime(r); }},
        {Op::kResetFactory, [](S& s, const Json& r, B) { return s.ResetFactory(r); }},
        {Op::kShieldAuth, [](S& s, const Json& r, B) { return s.ShieldAuth(r); }},
        {Op::kEmergencyCode, [](S& s, const Json& r, B) { return s.EmergencyCode(r); }},
        {Op::kBindStatus, [](S& s, const Json& r, B) { return s.BindStatus(r); }},
        {Op::kAccountExist, [](S& s, const Json& r, B) { return s.AccountExists(r); }},
        {Op::kLogin, [](S& s, const Json& r, B) { return s.Login(r); }},
        {Op::kAccountInfo, [](S& s, const Json& r, B) { return s.AccountInfo(r); }},
        {Op::kSendCode, [](S& s, const Json& r, B) { return s.SendCode(r); }},
        {Op::kCheckCode, [](S& s, const Json& r, B) { return s.CheckCode(r); }},
        {Op::kPicCaptcha, [](S& s, const Json& r, B) { return s.PicCaptcha(r); }},
        {Op::kErrorTimes, [](S& s, const Json& r, B) { return s.ErrorTimes(r); }},
        {Op::kBindToken, [](S& s, const Json& r, B) { return s.BindToken(r); }},
        {Op::kUserKey, [](S& s, const Json& r, B) { return s.UserKey(r); }},
        {Op::kBindDevice, [](S& s, const Json& r, B) { return s.BindDevice(r); }},
        {Op::kMobileRegister, [](S& s, const Json& r, B) { return s.Register(r, true); }},
        {Op::kEmailRegister, [](S& s, const Json& r, B) { return s.Register(r, false); }},
        {Op::kResetPassword, [](S& s, const Json& r, B) { return s.ResetPassword(r); }},
        {Op::kRecommendList, [](S& s, const Json& r, B base) { return s.Recommended(r, base); }},
    };
    // Handle indexes this table by operation: every operation once, in the enumeration's order.
    static_assert([] {
        for (size_t i = 0; i < std::size(kHandlers); ++i)
            if (size_t(kHandlers[i].op) != i) return false;
        return std::size(kHandlers) == size_t(Op::kRecommendList) + 1;
    }());
    return kHandlers;
}

}  // namespace nqx::vcloud
