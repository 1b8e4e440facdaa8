/*
 * Holds the algorithms the provider lists and turns one row into either CryptoAPI record, copying
 * each name with its terminating NUL into the record's fixed name field.
 */
#include "alg_table.h"

#include <cstring>

namespace nqx::csp {

// The record layouts are checked at compile time, so a different packing or field width fails the
// build rather than yielding records of the wrong size.
static_assert(sizeof(PROV_ENUMALGS) == 32);
static_assert(sizeof(PROV_ENUMALGS_EX) == 88);

// Each row gives the default, minimum and maximum key bits; only the two RSA rows have a range,
// 1024 to 2048 with 1024 as the default.
const std::array<CspAlgRow, kAlgRows> CspAlgTable = {{
    {CALG_DES, 56, 56, 56, "DES", "Data Encryption Standard (DES)"},
    {CALG_3DES, 168, 168, 168, "3DES", "Three Key Triple DES"},
    {CALG_RC2, 128, 128, 128, "RC2", "RSA Data Security's RC2"},
    {CALG_RC4, 128, 128, 128, "RC4", "RSA Data Security's RC4"},
    {CALG_SHA1, 160, 160, 160, "SHA-1", "Secure Hash Algorithm (SHA-1)"},
    {CALG_SHA_256, 256, 256, 256, "SHA-256", "Secure Hash Algorithm (SHA-256)"},
    {CALG_SHA_384, 384, 384, 384, "SHA-384", "Secure Hash Algorithm (SHA-384)"},
    {CALG_SHA_512, 512, 512, 512, "SHA-512", "Secure Hash Algorithm (SHA-512)"},
    {CALG_MD2, 128, 128, 128, "MD2", "Message Digest 2 (MD2)"},
    {CALG_MD5, 128, 128, 128, "MD5", "Message Digest 5 (MD5)"},
    {CALG_SSL3_SHAMD5, 288, 288, 288, "SSL3_SHAMD5", "SSL3_SHAMD5"},
    {CALG_RSA_SIGN, 1024, 1024, 2048, "RSA_SIGNATURE", "RSA_SIGNATURE"},
    {CALG_RSA_KEYX, 1024, 1024, 2048, "RSA_KEYEXCHANGE", "RSA_KEYEXCHANGE"},
    {CALG_NQX_SSF33, 128, 128, 128, "SSF33", "SSF33"},
    {CALG_NQX_SM1, 128, 128, 128, "SM1/SCB2", "SM1/SCB2"},
    {CALG_NQX_SM2_SIGN, 256, 256, 256, "SM2_SIGNATURE", "SM2 Signature"},
    {CALG_NQX_SM2_KEYX, 256, 256, 256, "SM2_KEYEXCHANGE", "SM2 Key Exchange"},
    // An SM3 digest is 256 bits long.
    {CALG_NQX_SM3, 256, 256, 256, "SM3", "SM3 Hash Algorithm"},
    {CALG_NQX_SM4, 128, 128, 128, "SM4", "SM4 Data Encryption"},
}};

PROV_ENUMALGS EnumAlgsRecord(const CspAlgRow& row) {
    PROV_ENUMALGS r{};
    r.aiAlgid = row.algId;
    r.dwBitLen = row.defaultBits;
    // The length counts the NUL and memcpy copies it too: "SHA-256" gives 8.
    r.dwNameLen = DWORD(std::strlen(row.name) + 1);
    std::memcpy(r.szName, row.name, r.dwNameLen);
    return r;
}

PROV_ENUMALGS_EX EnumAlgsExRecord(const CspAlgRow& row) {
    PROV_ENUMALGS_EX r{};
    r.aiAlgid = row.algId;
    r.dwDefaultLen = row.defaultBits;
    r.dwMinLen = row.minBits;
    r.dwMaxLen = row.maxBits;
    // No protocol flags are claimed for any algorithm.
    r.dwProtocols = 0;
    r.dwNameLen = DWORD(std::strlen(row.name) + 1);
    std::memcpy(r.szName, row.name, r.dwNameLen);
    // The long name's length likewise counts its NUL: "SM4 Data Encryption" gives 20.
    r.dwLongNameLen = DWORD(std::strlen(row.longName) + 1);
    std::memcpy(r.szLongName, row.longName, r.dwLongNameLen);
    return r;
}

}  // namespace nqx::csp
