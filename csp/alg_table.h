// CspAlgTable: the algorithms the provider enumerates, in the two CryptoAPI record forms.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <array>

namespace nqx::csp {

// The provider's own identifiers for the Chinese algorithms.
inline constexpr ALG_ID CALG_NQX_SSF33 = 0x6622;
inline constexpr ALG_ID CALG_NQX_SM1 = 0x6621;
inline constexpr ALG_ID CALG_NQX_SM4 = 0x6623;
inline constexpr ALG_ID CALG_NQX_SM2_SIGN = 0x3400;
inline constexpr ALG_ID CALG_NQX_SM2_KEYX = 0xB400;
inline constexpr ALG_ID CALG_NQX_SM3 = 0x8024;

struct CspAlgRow {
    ALG_ID algId;
    DWORD defaultBits;
    DWORD minBits;
    DWORD maxBits;
    const char* name;
    const char* longName;
};

inline constexpr size_t kAlgRows = 19;
extern const std::array<CspAlgRow, kAlgRows> CspAlgTable;

PROV_ENUMALGS EnumAlgsRecord(const CspAlgRow& row);
PROV_ENUMALGS_EX EnumAlgsExRecord(const CspAlgRow& row);

}  // namespace nqx::csp
