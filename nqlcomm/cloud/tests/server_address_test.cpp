#include <gtest/gtest.h>

#include "cloud/server_address.h"

namespace nqlcomm::cloud {
namespace {

TEST(ServerAddress, PlainHttpOnlyToThisMachine) {
    struct Case {
        const char* text;
        bool ok;
        bool secure;
        const char* host;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"https://cloud.example.com", true, true, "cloud.example.com", 443, "/"},
        {"HTTPS://Cloud.Example.com:8443/v1", true, true, "cloud.example.com", 8443, "/v1"},
        {"http://127.0.0.1:5000", true, false, "127.0.0.1", 5000, "/"},
        {"http://localhost/files/a.bin", true, false, "localhost", 80, "/files/a.bin"},
        {"http://cloud.example.com", false, false, "", 0, ""},
        {"http://127.0.0.2", false, false, "", 0, ""},
        {"http://127.0.0.1.example.com", false, false, "", 0, ""},
        {"http://user@127.0.0.1", false, false, "", 0, ""},
        {"http://evil.com@127.0.0.1", false, false, "", 0, ""},
        {"http://127.0.0.1@evil.com", false, false, "", 0, ""},
        {"ftp://127.0.0.1", false, false, "", 0, ""},
        {"https://", false, false, "", 0, ""},
        {"https://host:0", false, false, "", 0, ""},
        {"https://host:65536", false, false, "", 0, ""},
        {"https://host:12a", false, false, "", 0, ""},
        {"https://ho st", false, false, "", 0, ""},
        {"https://host/a b", false, false, "", 0, ""},
        {"https://host\\x", false, false, "", 0, ""},
        {"https://-host", false, false, "", 0, ""},
        {"https://host?x", false, false, "", 0, ""},
        {"127.0.0.1:80", false, false, "", 0, ""},
        {"", false, false, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto a = ParseServerAddress(c.text);
        // ASSERT rather than EXPECT: once acceptance differs from the table, the remaining fields
        // of that row mean nothing, so the test stops there.
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (!a) continue;
        EXPECT_EQ(a->secure, c.secure) << c.text;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->path, c.path) << c.text;
    }
}

}  // namespace
}  // namespace nqlcomm::cloud
