// The helper object's own registration: its class keys, its Browser Helper Objects entry, its
// type library and its component category.
#pragma once

#include <windows.h>

#include <string>

namespace nqx::bho {

HRESULT RegisterServer(const std::wstring& modulePath);
HRESULT UnregisterServer();

}  // namespace nqx::bho
