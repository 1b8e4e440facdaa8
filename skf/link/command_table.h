// The token's command set as one table: every command known by MTYPE, CLA and INS, with its name
// and the text the link log prints for it. The APDU builders, the link log decoder, NQLComm and the
// virtual token all read this table; look a command up by name at compile time with Command("...").
//
// Texts are UTF-8. An entry without a text (nullptr) is a command the decoder does not name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "link/request_rule.h"

namespace nqx::link {

// Frame types (bits 3-7 of a frame's first byte).
enum Mtype : uint8_t {
    kMtypeFactory = 1,
    kMtypeChannel = 2,
    kMtypeDevice = 3,
    kMtypeApplication = 5,
    kMtypeGeneral = 6,
};

struct CommandInfo {
    uint8_t mtype;
    uint8_t cla;  // the CLA the decoder names the command under
    uint8_t ins;
    uint8_t sendCla;  // the CLA the library puts on the wire (0x84 for the three CLA-0x84 commands)
    const char* name;
    const char* text;  // decoder text, e.g. "/获取设备信息"; nullptr: none
    // In-application commands: what the token holds P1, P2 and Le to, and the Le the host asks.
    RequestRule request{};
};

// The group of commands sharing MTYPE and CLA, with the decoder's texts for them.
struct CommandFamily {
    uint8_t mtype;
    uint8_t cla;
    const char* groupText;  // e.g. "应用内指令"
    const char* claText;    // e.g. "/国密指令"; "" when the decoder adds none
    bool keyTypeInP2Ins;    // true for the families whose INS listed below adds the P2 key-type text
    uint8_t keyTypeIns;
};

inline constexpr CommandFamily kCommandFamilies[] = {
    {kMtypeFactory, 0x01, "工厂接口指令", "", true, 0x02},
    {kMtypeChannel, 0x01, "安全通道指令", "", true, 0x01},
    {kMtypeDevice, 0x01, "设备操作指令", "/基础功能", false, 0},
    {kMtypeDevice, 0x02, "设备操作指令", "/应用管理", false, 0},
    {kMtypeApplication, 0x80, "应用内指令", "/国密指令", false, 0},
    {kMtypeGeneral, 0x03, "通用指令", "/口令项指令", false, 0},
    {kMtypeGeneral, 0x04, "通用指令", "/密条指令", false, 0},
};

// Group text of an MTYPE, or nullptr for an MTYPE the decoder does not know.
constexpr const char* GroupText(uint8_t mtype) {
    for (const auto& f : kCommandFamilies)
        if (f.mtype == mtype) return f.groupText;
    return nullptr;
}

// Key types carried in P2 of the public-key commands.
inline constexpr const char* kKeyTypeTexts[] = {"/SM2", "/RSA 1024", "/RSA 2048", "/SM2 TKey"};

#define NQX_GM(ins, name, text, ...) \
    { kMtypeApplication, 0x80, ins, 0x80, name, text __VA_OPT__(, ) __VA_ARGS__ }
#define NQX_GM84(ins, name, text, ...) \
    { kMtypeApplication, 0x80, ins, 0x84, name, text __VA_OPT__(, ) __VA_ARGS__ }

// The PIN commands name the PIN in P2: types 0 to 2 the device's, 3 an application's user PIN.
inline constexpr ByteRange kPinTypes{0, 3};
// The key commands name the container's key in P1: 0 the encryption key, 1 the signing key.
inline constexpr ByteRange kKeyPair{0, 1};
inline constexpr ByteRange kZero{0, 0};

inline constexpr CommandInfo kCommandTable[] = {
    // In-application commands (GM/T 0016 APDUs).
    NQX_GM(0x02, "GM_SET_LABEL", "/设置设备标签"),
    NQX_GM(0x04, "GM_GET_DEV_INFO", "/获取设备信息"),
    NQX_GM(0x10, "GM_DEV_AUTH", "/设备认证", OnlyP1P2(kZero, {2, 2})),
    NQX_GM84(0x12, "GM_CHANGE_DEV_AUTH_KEY", "/修改设备认证密钥"),
    NQX_GM(0x14, "GM_GET_PIN_INFO", "/获取 PIN 信息", WithP1P2(AnswerOf(3), kZero, kPinTypes)),
    NQX_GM84(0x16, "GM_CHANGE_PIN", "/修改 PIN", WithP1P2(Asks(1), kZero, kPinTypes)),
    NQX_GM(0x18, "GM_VERIFY_PIN", "/校验 PIN", WithP1P2(Asks(1), kZero, kPinTypes)),
    NQX_GM84(0x1A, "GM_UNBLOCK_PIN", "/解锁 PIN", WithP1P2(Asks(1), kZero, kPinTypes)),
    NQX_GM(0x1C, "GM_CLEAR_SECURE_STATE", "/清除应用安全状态"),
    NQX_GM(0x20, "GM_CREATE_APPLICATION", "/创建应用"),
    NQX_GM(0x22, "GM_ENUM_APPLICATION", "/枚举应用"),
    NQX_GM(0x24, "GM_DELETE_APPLICATION", "/删除应用"),
    NQX_GM(0x26, "GM_OPEN_APPLICATION", "/打开应用", AnswerOf(10)),
    NQX_GM(0x28, "GM_CLOSE_APPLICATION", "/关闭应用"),
    NQX_GM(0x30, "GM_CREATE_FILE", "/创建文件"),
    NQX_GM(0x32, "GM_DELETE_FILE", "/删除文件"),
    NQX_GM(0x34, "GM_ENUM_FILES", "/枚举文件"),
    NQX_GM(0x36, "GM_GET_FILE_INFO", "/获取文件信息", AnswerOf(12)),
    NQX_GM(0x38, "GM_READ_FILE", "/读文件", AnswerRoom(0)),
    NQX_GM(0x3A, "GM_WRITE_FILE", "/写文件"),
    NQX_GM(0x40, "GM_CREATE_CONTAINER", "/创建容器", AnswerOf(2)),
    NQX_GM(0x42, "GM_OPEN_CONTAINER", "/打开容器", AnswerOf(2)),
    NQX_GM(0x44, "GM_CLOSE_CONTAINER", "/关闭容器"),
    NQX_GM(0x46, "GM_ENUM_CONTAINER", "/枚举容器"),
    NQX_GM(0x48, "GM_DELETE_CONTAINER", "/删除容器"),
    NQX_GM(0x4A, "GM_GET_CONTAINER_INFO", "/获取容器信息"),
    NQX_GM(0x4C, "GM_IMPORT_CERTIFICATE", "/导入数字证书"),
    NQX_GM(0x4E, "GM_EXPORT_CERTIFICATE", "/导出数字证书", WithP1P2(AnswerRoom(2048), kKeyPair, kZero)),
    NQX_GM(0x50, "GM_GEN_RANDOM", "/生成随机数", AnswerRoom(0)),
    NQX_GM(0x52, "GM_GEN_EXT_RSA_KEY", "/生成外部 RSA 密钥对", AnswerOf(1416)),
    NQX_GM(0x54, "GM_GEN_RSA_KEYPAIR", "/生成 RSA 签名密钥对", WithP1P2(AnswerRoom(0), kKeyPair, kZero)),
    NQX_GM(0x56, "GM_IMPORT_RSA_KEYPAIR", "/导入 RSA 加密密钥对"),
    NQX_GM(0x58, "GM_RSA_SIGN", "/RSA 签名", AnswerRoom(260)),
    NQX_GM(0x5A, "GM_RSA_EXPORT_SESSION_KEY", "/RSA 生成并导出会话密钥", AnswerRoom(0)),
    NQX_GM(0x5C, "GM_RSA_CRYPT", "/RSA 数据加密和解密（扩充命令）", OnlyP1P2(kKeyPair, kZero)),
    NQX_GM(0x70, "GM_GEN_ECC_KEYPAIR", "/生成 ECC 签名密钥对", AnswerOf(64)),
    NQX_GM(0x72, "GM_IMPORT_ECC_KEYPAIR", "/导入 ECC 加密密钥对"),
    NQX_GM(0x74, "GM_ECC_SIGN", "/ECC 签名", Asks(68)),
    NQX_GM(0x76, "GM_ECC_VERIFY", "/ECC 验签"),
    NQX_GM(0x78, "GM_ECC_EXPORT_SESSION_KEY", "/ECC 生成并导出会话密钥", AnswerOf(135)),
    NQX_GM(0x7A, "GM_EXT_ECC_ENCRYPT", "/ECC 外来公钥加密", AnswerRoom(0)),
    NQX_GM(0x7C, "GM_EXT_ECC_DECRYPT", "/ECC 外来私钥解密", AnswerRoom(0)),
    NQX_GM(0x7E, "GM_EXT_ECC_SIGN", "/ECC 外来私钥签名", AnswerOf(64)),
    NQX_GM(0x7F, "GM_EXT_ECC_VERIFY", nullptr),
    NQX_GM(0x82, "GM_ECC_AGREEMENT_DATA", "/ECC 生成密钥协商参数并输出", AnswerOf(72)),
    NQX_GM(0x84, "GM_ECC_AGREEMENT_DATA_AND_KEY", "/ECC 产生协商数据并计算会话密钥", AnswerOf(72)),
    NQX_GM(0x86, "GM_ECC_AGREEMENT_KEY", "/ECC 计算会话密钥", AnswerOf(4)),
    NQX_GM(0x88, "GM_EXPORT_PUBLIC_KEY", "/导出公钥", WithP1P2(AnswerRoom(0), kKeyPair, kZero)),
    NQX_GM(0xA0, "GM_IMPORT_SESSION_KEY", "/导入加密会话密钥", AnswerOf(2)),
    NQX_GM(0xA2, "GM_SET_SYMM_KEY", "/导入明文会话密钥", AnswerOf(2)),
    NQX_GM(0xA4, "GM_ENCRYPT_INIT", "/加密初始化"),
    NQX_GM(0xA6, "GM_ENCRYPT", "/单组数据加密", Asks(2048)),
    NQX_GM(0xA8, "GM_ENCRYPT_UPDATE", "/多组数据加密", Asks(2048)),
    NQX_GM(0xAA, "GM_ENCRYPT_FINAL", "/结束加密", Asks(2096)),
    NQX_GM(0xAC, "GM_DECRYPT_INIT", "/解密初始化"),
    NQX_GM(0xAE, "GM_DECRYPT", "/单组数据解密", Asks(2048)),
    NQX_GM(0xB0, "GM_DECRYPT_UPDATE", "/多组数据解密", Asks(2048)),
    NQX_GM(0xB2, "GM_DECRYPT_FINAL", "/结束解密", Asks(2048)),
    NQX_GM(0xB4, "GM_DIGEST_INIT", "/密码杂凑初始化", OnlyP1P2(kZero, {1, 2})),
    NQX_GM(0xB6, "GM_DIGEST", "/单组数据密码杂凑", AnswerRoom(0)),
    NQX_GM(0xB8, "GM_DIGEST_UPDATE", "/多组数据密码杂凑"),
    NQX_GM(0xBA, "GM_DIGEST_FINAL", "/结束密码杂凑", AnswerRoom(0)),
    NQX_GM(0xBC, "GM_MAC_INIT", "/消息鉴别码运算初始化"),
    NQX_GM(0xBE, "GM_MAC", "/单组数据消息鉴别码运算"),
    NQX_GM(0xC0, "GM_MAC_UPDATE", "/多组数据消息鉴别码运算"),
    NQX_GM(0xC2, "GM_MAC_FINAL", "/结束消息鉴别码运算"),
    NQX_GM(0xC4, "GM_DESTROY_SESSION_KEY", "/销毁会话密钥"),
    NQX_GM(0xE6, "GM_GET_CONTAINER_TYPE", "/获取容器类型", AnswerOf(1)),
    NQX_GM(0xE8, "GM_EXT_RSA_PRIKEY_OP", nullptr, AnswerRoom(0)),
    NQX_GM(0xEA, "GM_EXT_RSA_PUBKEY_OP", "/外部RSA公钥操作", AnswerRoom(0)),
    NQX_GM(0xEC, "GM_RSA_VERIFY", nullptr),

    // Secure channel.
    {kMtypeChannel, 0x01, 0x01, 0x01, "SC_READ_DEVICE_PUBKEY", "/读取设备公钥"},
    {kMtypeChannel, 0x01, 0x02, 0x01, "SC_REQUEST_CHANNEL", "/请求联机通道"},
    {kMtypeChannel, 0x01, 0x03, 0x01, "SC_SET_SESSION_KEY", "/下发联机会话密钥"},
    {kMtypeChannel, 0x01, 0x04, 0x01, "SC_READ_SERIAL", "/读设备序列号"},
    {kMtypeChannel, 0x01, 0x05, 0x01, "SC_CLOSE_CHANNEL", "/关闭联机通道"},

    // Factory interface.
    {kMtypeFactory, 0x01, 0x01, 0x01, "FACTORY_COS_CHECK", "/COS完整性检查"},
    {kMtypeFactory, 0x01, 0x02, 0x01, "FACTORY_GEN_DEVICE_KEYPAIR", "/生成设备公私钥"},
    {kMtypeFactory, 0x01, 0x03, 0x01, "FACTORY_ISSUE_DEVICE_KEY", "/下发设备密钥"},
    {kMtypeFactory, 0x01, 0x04, 0x01, "FACTORY_SET_INIT_STATE", "/设置初始化态"},
    {kMtypeFactory, 0x01, 0x10, 0x01, "FACTORY_ISSUE_DEVICE_PARAMS", "/下发设备参数"},
    {kMtypeFactory, 0x01, 0x11, 0x01, "FACTORY_SET_READY_STATE", "/设置为就绪态"},

    // Device operations: basic functions and application management.
    {kMtypeDevice, 0x01, 0x40, 0x01, "DEV_FIRMWARE_DOWNLOAD", "/固件下发"},
    {kMtypeDevice, 0x01, 0x42, 0x01, "DEV_READ_INFO", "/读设备信息"},
    {kMtypeDevice, 0x01, 0x43, 0x01, "DEV_SET_PARAMS", "/设置设备参数"},
    {kMtypeDevice, 0x01, 0x44, 0x01, "DEV_PIN", "/开机口令"},
    {kMtypeDevice, 0x01, 0x45, 0x01, "DEV_INPUT", "/口令输入"},
    {kMtypeDevice, 0x01, 0x46, 0x01, "DEV_RESPONSE", "/读按键结果"},
    {kMtypeDevice, 0x01, 0x47, 0x01, "DEV_EXIT_EXCLUSIVE", "/退出独占模式"},
    {kMtypeDevice, 0x01, 0x48, 0x01, "DEV_BACKUP_KEY", "/备份密钥"},
    {kMtypeDevice, 0x01, 0x49, 0x01, "DEV_RESET_CODE", "/读重置码"},
    {kMtypeDevice, 0x01, 0x4B, 0x01, "DEV_LOGIN", "/开机口令登录"},
    {kMtypeDevice, 0x01, 0x50, 0x01, "DEV_DATA_BACKUP", "/数据备份"},
    {kMtypeDevice, 0x01, 0x51, 0x01, "DEV_DATA_RESTORE", "/数据恢复"},
    {kMtypeDevice, 0x01, 0x52, 0x01, "DEV_USER_KEY_DOWNLOAD", "/用户密钥下发"},
    {kMtypeDevice, 0x02, 0x01, 0x02, "APPMGR_CREATE", "/新建应用"},
    {kMtypeDevice, 0x02, 0x02, 0x02, "APPMGR_DELETE", "/删除应用"},
    {kMtypeDevice, 0x02, 0x03, 0x02, "APPMGR_SEED_KEY_DOWNLOAD", "/下载种子密钥"},
    {kMtypeDevice, 0x02, 0x04, 0x02, "APPMGR_TIME_SYNC", "/应用时间同步"},
    {kMtypeDevice, 0x02, 0x05, 0x02, "APPMGR_TRANSFER_KEY_UPDATE", "/应用传输密钥更新"},
    {kMtypeDevice, 0x02, 0x06, 0x02, "APPMGR_PARAM_UPDATE", "/应用参数更新"},
    {kMtypeDevice, 0x02, 0x07, 0x02, "APPMGR_READ_ALL", "/读出所有应用"},
    {kMtypeDevice, 0x02, 0x08, 0x02, "APPMGR_SET_PIN", "/设置应用PIN"},
    {kMtypeDevice, 0x02, 0x09, 0x02, "APPMGR_CHANGE_PIN", "/修改应用PIN"},
    {kMtypeDevice, 0x02, 0x10, 0x02, "APPMGR_RESET_PIN", "/重置应用PIN"},

    // General commands: password items, group passwords, notes.
    {kMtypeGeneral, 0x03, 0x01, 0x03, "PWITEM_CREATE", "/创建口令项"},
    {kMtypeGeneral, 0x03, 0x02, 0x03, "PWITEM_DELETE", "/删除口令项"},
    {kMtypeGeneral, 0x03, 0x03, 0x03, "PWITEM_UPDATE", "/更新口令项"},
    {kMtypeGeneral, 0x03, 0x05, 0x03, "PWITEM_QUERY", "/查询口令项"},
    {kMtypeGeneral, 0x03, 0x06, 0x03, "PWITEM_RENAME_CATEGORY", "/修改分类名"},
    {kMtypeGeneral, 0x03, 0x07, 0x03, "PWITEM_RETITLE", "/修改口令项标题"},
    {kMtypeGeneral, 0x03, 0x10, 0x03, "PWITEM_READ", "/读口令项"},
    {kMtypeGeneral, 0x03, 0x11, 0x03, "PWITEM_READ_TITLES", "/批量读口令项标题"},
    {kMtypeGeneral, 0x03, 0x12, 0x03, "PWITEM_READ_BATCH", "/批量读口令项"},
    {kMtypeGeneral, 0x03, 0x30, 0x03, "GROUPPW_CREATE", "/创建组口令"},
    {kMtypeGeneral, 0x03, 0x31, 0x03, "GROUPPW_DELETE", "/删除组口令"},
    {kMtypeGeneral, 0x03, 0x32, 0x03, "GROUPPW_CHANGE", "/修改组口令"},
    {kMtypeGeneral, 0x03, 0x33, 0x03, "GROUPPW_READ_BATCH", "/批量读组口令"},
    {kMtypeGeneral, 0x03, 0x40, 0x03, "PWITEM_ENCRYPT", "/口令项数据加密"},
    {kMtypeGeneral, 0x03, 0x41, 0x03, "PWITEM_DECRYPT", "/口令项数据解密"},
    {kMtypeGeneral, 0x04, 0x01, 0x04, "NOTE_CREATE", "/创建密条"},
    {kMtypeGeneral, 0x04, 0x02, 0x04, "NOTE_DELETE", "/删除密条"},
    {kMtypeGeneral, 0x04, 0x03, 0x04, "NOTE_UPDATE", "/更新密条"},
    {kMtypeGeneral, 0x04, 0x04, 0x04, "NOTE_QUERY", "/查询密条"},
    {kMtypeGeneral, 0x04, 0x10, 0x04, "NOTE_READ_TITLES", "/批量读密条标题"},
    {kMtypeGeneral, 0x04, 0x11, 0x04, "NOTE_READ", "/读密条内容"},
};

#undef NQX_GM
#undef NQX_GM84

// A command by its name, checked at compile time: a misspelt name does not compile.
consteval const CommandInfo& Command(std::string_view name) {
    for (const auto& c : kCommandTable)
        if (std::string_view(c.name) == name) return c;
    throw "unknown command name";
}

// GET RESPONSE asks for the rest of a long answer, or again for the answer of a prompt on the
// token. It has no row of its own: it shares its INS with GM_MAC_UPDATE.
inline constexpr uint8_t kInsGetResponse = 0xC0;
static_assert(Command("GM_MAC_UPDATE").ins == kInsGetResponse);

// Whether `request` (a payload: an APDU or a command, CLA first) is the GET RESPONSE of `asked`,
// the payload of the request whose answer is pending. The link sends it as the asking request
// itself with only INS changed, or, after a request that travelled in fragments, as the bare
// command "CLA C0 00 00 00 00". Anything else with INS 0xC0 (a MAC update) is a command of its own.
constexpr bool IsGetResponseFor(std::span<const uint8_t> asked, bool askedInFragments,
                                std::span<const uint8_t> request) {
    if (asked.size() < 2 || request.size() < 2 || request[0] != asked[0] || request[1] != kInsGetResponse)
        return false;
    if (askedInFragments) {
        if (request.size() != 6) return false;
        for (size_t i = 2; i < 6; ++i)
            if (request[i] != 0) return false;
        return true;
    }
    if (request.size() != asked.size()) return false;
    for (size_t i = 2; i < request.size(); ++i)
        if (request[i] != asked[i]) return false;
    return true;
}

// A command by its key (decoder CLA), or nullptr.
constexpr const CommandInfo* FindCommand(uint8_t mtype, uint8_t cla, uint8_t ins) {
    for (const auto& c : kCommandTable)
        if (c.mtype == mtype && c.cla == cla && c.ins == ins) return &c;
    return nullptr;
}

constexpr const CommandFamily* FindFamily(uint8_t mtype, uint8_t cla) {
    for (const auto& f : kCommandFamilies)
        if (f.mtype == mtype && f.cla == cla) return &f;
    return nullptr;
}

}  // namespace nqx::link
