// The SKF interface's records on this word size: the header's static_asserts hold here too (this
// test is built by the 32-bit preset as well), and a record the library fills is read back at the
// offsets the provider uses.
#include <gtest/gtest.h>

#include <cstring>

#include "skf_interface.h"

namespace nqx::skf {
namespace {

static_assert(sizeof(DEVINFO) == 286 && sizeof(RSAPRIVATEKEYBLOB) == 1164 && sizeof(ECCCIPHERBLOB) == 165);
static_assert(sizeof(AppRecord) == kAppRecordSize && sizeof(ContainerRecord) == kContainerRecordSize);

template <typename T>
T FieldAt(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

TEST(SkfInterface, RecordsBehindHandlesReadBackAtTheProvidersOffsets) {
    AppRecord app{};
    app.appId[0] = 0x12;
    app.appId[1] = 0x34;
    app.device = 0x1122334455667788ull;
    EXPECT_EQ(FieldAt<uint16_t>(&app, kAppIdOffset), 0x3412);
    EXPECT_EQ(FieldAt<uint64_t>(&app, kAppDeviceOffset), 0x1122334455667788ull);

    ContainerRecord container{};
    container.containerId[0] = 0x01;
    container.appId[0] = 0x02;
    container.device = 0xA1;
    EXPECT_EQ(FieldAt<uint16_t>(&container, kContainerIdOffset), 0x0001);
    EXPECT_EQ(FieldAt<uint16_t>(&container, kContainerAppIdOffset), 0x0002);
    EXPECT_EQ(FieldAt<uint64_t>(&container, kContainerDeviceOffset), 0xA1u);
}

}  // namespace
}  // namespace nqx::skf
