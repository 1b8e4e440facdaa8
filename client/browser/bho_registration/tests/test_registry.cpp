#include "test_registry.h"

#include <atomic>

namespace nqx::bho::test {

namespace {

constexpr wchar_t kTestRoot[] = L"Software\\NqxTest\\";

win::UniqueKey OpenBase(const std::wstring& path) {
    win::UniqueKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        key.reset();
    }
    return key;
}

std::wstring UniqueName() {
    static std::atomic<int> counter{0};
    return L"bho_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

}  // namespace

RegistryBases::RegistryBases(const std::wstring& name, bool writable) {
    // An unwritable tree is one deleted under its open handles: every create below it fails.
    const std::wstring root = kTestRoot + name + (writable ? L"" : L"\\gone");
    classes64_ = OpenBase(root + L"\\view64\\HKCR");
    machine64_ = OpenBase(root + L"\\view64\\HKLM");
    classes32_ = OpenBase(root + L"\\view32\\HKCR");
    machine32_ = OpenBase(root + L"\\view32\\HKLM");
    if (!writable) ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
}

RegistryBase RegistryBases::base() const {
    // No view flag: the test's keys under HKEY_CURRENT_USER are the same in both views anyway.
    return {{classes64_.get(), machine64_.get(), 0}, {classes32_.get(), machine32_.get(), 0}};
}

TestRegistry::TestRegistry() : name_(UniqueName()), writable_(name_, true), unwritable_(name_, false) {}

TestRegistry::~TestRegistry() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (kTestRoot + name_).c_str());
}

}  // namespace nqx::bho::test
