/*
 * Tests RepairAndReport against a per-test registry. Each test creates the repair status channel
 * itself before the repair and then reads back the status that was reported.
 */
#include "fixbho_repair.h"

#include <gtest/gtest.h>

#include "repair_handshake.h"
#include "test_registry.h"

namespace nqx::fixbho {
namespace {

TEST(FixBho, WithoutAWaitingClientTheStatusGoesNowhere) {
    // No channel exists in this test, so the report has no receiver and returns false.
    EXPECT_FALSE(bho::ReportRepairStatus(bho::kRepairDone));
}

TEST(FixBho, WithoutAFolderNothingIsWrittenAndFailureIsReported) {
    bho::test::TestRegistry registry;
    DWORD error = 0;
    // The channel must exist before RepairAndReport runs, or the status is lost; on failure
    // `error` holds the system error code.
    auto channel = bho::RepairStatusChannel::Create(&error);
    ASSERT_TRUE(channel) << error;
    EXPECT_EQ(RepairAndReport({L"", registry.base(), true}), bho::kRepairFailed);
    // A reported status is taken once; the second take finds no result.
    EXPECT_EQ(channel->TakeStatus(), bho::kRepairFailed);
    EXPECT_EQ(channel->TakeStatus(), bho::kRepairNoResult);
    EXPECT_FALSE(bho::CheckBhoKeys(registry.base(), false));
    HKEY key = nullptr;
    // Not even the CLSID key appears in the 32-bit view, so an empty folder stops the repair
    // before any key is written.
    EXPECT_NE(::RegOpenKeyExW(registry.base().view32.classesRoot,
                              (std::wstring(L"CLSID\\") + bho::kBhoClsid).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

TEST(FixBho, ReportsEachOutcomeToTheWaitingClient) {
    const struct {
        bool writable;
        int32_t status;
    } cases[] = {{true, bho::kRepairDone}, {false, bho::kRepairFailed}};
    for (const auto& c : cases) {
        bho::test::TestRegistry registry;
        DWORD error = 0;
        auto channel = bho::RepairStatusChannel::Create(&error);
        ASSERT_TRUE(channel) << error;
        EXPECT_EQ(RepairAndReport(
                      {L"C:\\Norqal\\", c.writable ? registry.base() : registry.unwritableBase(), true}),
                  c.status);
        EXPECT_EQ(channel->TakeStatus(), c.status);
        // Always checks through the writable base, so the failed case proves that nothing reached
        // the tree at all.
        EXPECT_EQ(bho::CheckBhoKeys(registry.base(), true), c.writable);
    }
}

}  // namespace
}  // namespace nqx::fixbho
