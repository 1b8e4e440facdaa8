// The helper object's registry in a test's own keys: HKCU\Software\NqxTest\<name>, with a folder
// per view and hive, so that what lands in which view can be told apart.
#pragma once

#include <string>

#include "bho_key_set.h"
#include "win/handles.h"

namespace nqx::bho::test {

// Opens (creating) the four bases under HKCU\Software\NqxTest\<name>; with `writable` false,
// bases under which no key can be created.
class RegistryBases {
public:
    RegistryBases(const std::wstring& name, bool writable);
    RegistryBase base() const;

private:
    win::UniqueKey classes64_, machine64_, classes32_, machine32_;
};

// A fresh tree for one test, deleted with everything in it.
class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    const std::wstring& name() const { return name_; }
    RegistryBase base() const { return writable_.base(); }
    RegistryBase unwritableBase() const { return unwritable_.base(); }

private:
    std::wstring name_;
    RegistryBases writable_;
    RegistryBases unwritable_;
};

}  // namespace nqx::bho::test
