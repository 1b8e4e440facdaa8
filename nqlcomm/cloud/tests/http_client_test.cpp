// The cloud half's HTTP requests against a test server on 127.0.0.1.
#include "cloud/http_client.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_server.h"

namespace nqlcomm::cloud {
namespace {

std::string BodyOf(const std::string& request) {
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// Credentials for a server's Basic challenge: WinHTTP then answers a 401 by sending the request
// again, body and all, from the buffer it was given.
void GiveCredentials(HINTERNET request) {
    const wchar_t user[] = L"nqx", password[] = L"challenge";
    ::WinHttpSetOption(request, WINHTTP_OPTION_USERNAME, const_cast<wchar_t*>(user),
                       DWORD(std::size(user) - 1));
    ::WinHttpSetOption(request, WINHTTP_OPTION_PASSWORD, const_cast<wchar_t*>(password),
                       DWORD(std::size(password) - 1));
}

// A request the server challenges first is sent again once WinHTTP has its answer: the body it
// sends then is the whole body, short (within a string's own room) or long.
TEST(HttpClient, ABodySentAgainAfterAChallengeArrivesWhole) {
    test::HostileServer server;
    std::vector<std::string> received;  // the bodies as the server read them, in order
    server.Respond([&received](const std::string& request) {
        received.push_back(BodyOf(request));
        if (request.find("\r\nAuthorization: Basic ") == std::string::npos)
            return std::string(
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"nqx\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return test::HostileServer::Http(received.back());
    });
    const std::optional<ServerAddress> to = ParseServerAddress(server.Address() + "/api");
    ASSERT_TRUE(to);
    SetRequestHook(GiveCredentials);
    HttpClient client;
    const std::string bodies[] = {R"({"a":1})", R"({"code":")" + std::string(300, '7') + R"("})"};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.size());
        received.clear();
        std::string answer;
        EXPECT_EQ(client.PostJson(*to, body, 1 << 20, &answer), HttpResult::kOk);
        ASSERT_EQ(received.size(), 2u) << "the challenge was not answered";
        EXPECT_EQ(received[0], body);
        EXPECT_EQ(received[1], body) << "the body sent again";
        EXPECT_EQ(answer, body);
    }
    SetRequestHook(nullptr);
}

}  // namespace
}  // namespace nqlcomm::cloud
