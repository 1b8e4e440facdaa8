// nqx-vcloud's HTTP side through a real client: downloads with ranges stay inside the file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>

#include "cloud_service.h"
#include "http_front.h"
#include "temp_folder.h"

namespace nqx::vcloud {
namespace {

constexpr size_t kInstallerBytes = 4096;
constexpr char kInstaller[] = "/files/NQLClientSetup-1.6.1.0.exe";

class HttpFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceOptions o;
        o.statePath = path_.string();
        o.seed = 3;
        o.installerBytes = kInstallerBytes;
        service_ = std::make_unique<CloudService>(o);
        front_ = std::make_unique<HttpFront>(*service_);
        ASSERT_TRUE(front_->Start(0));
        file_ = *service_->File(std::string(kInstaller).substr(7));
    }
    void TearDown() override {
        front_.reset();
        service_.reset();
    }

    nqx::test::TempFolder folder_;  // the database with its -wal and -shm files
    std::filesystem::path path_ = folder_ / "vcloud_http.db";
    std::unique_ptr<CloudService> service_;
    std::unique_ptr<HttpFront> front_;
    std::vector<uint8_t> file_;
};

TEST_F(HttpFrontTest, RangesAreServedFromInsideTheFileOrRefused) {
    ASSERT_EQ(file_.size(), kInstallerBytes);
    struct Case {
        const char* range;
        int status;
        size_t from, length;  // the bytes of the file answered with 206
    } cases[] = {
        {"bytes=0-9", 206, 0, 10},
        {"bytes=4090-", 206, 4090, 6},
        {"bytes=4095-4095", 206, 4095, 1},
        {"bytes=-6", 206, 4090, 6},
        {"bytes=-99999", 206, 0, kInstallerBytes},  // a suffix longer than the file is the file
        {"bytes=4096-", 416, 0, 0},
        {"bytes=4096-4200", 416, 0, 0},
        {"bytes=5000-1000000", 416, 0, 0},
        {"bytes=4000-1000000", 416, 0, 0},
        {"bytes=100000000-100000010", 416, 0, 0},
        {"bytes=0-0,9000-9010", 416, 0, 0},
        {"bytes=-0", 416, 0, 0},
    };
    httplib::Client client("127.0.0.1", front_->port());
    for (const auto& c : cases) {
        auto res = client.Get(kInstaller, {{"Range", c.range}});
        ASSERT_TRUE(res) << c.range;
        EXPECT_EQ(res->status, c.status) << c.range;
        if (c.status != 206) {
            EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */4096") << c.range;
            continue;
        }
        EXPECT_EQ(res->body, std::string(file_.begin() + c.from, file_.begin() + c.from + c.length))
            << c.range;
    }
    auto whole = client.Get(kInstaller);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), kInstallerBytes);
}

}  // namespace
}  // namespace nqx::vcloud
