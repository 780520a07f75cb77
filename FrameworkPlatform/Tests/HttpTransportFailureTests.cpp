#include "HttpTestServer.h"

#include <Core/Ptr.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/TransportFailure.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Platform::Interfaces::IHttpRequest;
using Platform::Interfaces::RequestMethod;
using Platform::Network::Http::FindTransportFailure;
using Platform::Network::Http::TransportFailure;

// A port of this machine that nobody listens on: bound, then closed.
int ClosedPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    close(socket);
    return ntohs(address.sin_port);
}

class HttpTransportFailure : public PlatformTests::HttpServerSuite {
protected:
    // The error text of a GET that failed, with the timeouts and body limit given.
    static std::string FailureOf(const std::string& base, const char* path, int timeout = 0, std::uint64_t limit = 0) {
        Core::Ptr<Platform::Interfaces::IHttpClient> client;
        EXPECT_TRUE(Platform::Network::Http::CreateHttpClient(client.GetAddressOf()));
        EXPECT_TRUE(client->Open("transport tests", 0));
        if (timeout > 0) {
            client->SetReceiveTimeout(timeout);
            client->SetSendTimeout(timeout);
        }
        EXPECT_TRUE(client->ConnectUrl(base.c_str()));
        Core::Ptr<IHttpRequest> request;
        EXPECT_TRUE(client->CreateRequest(path, nullptr, RequestMethod::Get, request.GetAddressOf()));
        if (limit > 0) {
            EXPECT_TRUE(Platform::Network::Http::SetMaximumResponseSize(request.GetRaw(), limit));
        }
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        EXPECT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
        EXPECT_TRUE(task->Wait(-1));
        EXPECT_EQ(task->GetStatus(), Platform::Interfaces::Failed);
        return task->GetErrorMessage() != nullptr ? task->GetErrorMessage() : "";
    }
    static std::string Local(int port, const char* scheme = "http") {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
};

// Each kind from a real failed transfer, alone and inside a caller's longer text.
TEST_F(HttpTransportFailure, RealFailuresAreFoundByTheirKind) {
    struct Case {
        const char* name;
        std::string text;
        TransportFailure expected;
    };
    const int port = s_server->Port();
    const Case cases[] = {
        {"nobody listens", FailureOf(Local(ClosedPort()), "/echo"), TransportFailure::CannotConnect},
        {"no answer in time", FailureOf(Local(port), "/slow", 500), TransportFailure::TimedOut},
        {"a body cut short", FailureOf(Local(port), "/short", 5000), TransportFailure::ConnectionLost},
        {"https to a plain server", FailureOf(Local(port, "https"), "/echo", 5000), TransportFailure::SecureConnection},
        {"a body over the limit", FailureOf(Local(port), "/nolength", 5000, 100), TransportFailure::RefusedAnswer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindTransportFailure(c.text), c.expected) << c.name << ": " << c.text;
        EXPECT_EQ(FindTransportFailure("Layer not accessible: omrezje: Exception: " + c.text), c.expected) << c.name;
    }
}

TEST(HttpTransportFailureTexts, OtherFailuresAreNoTransportFailure) {
    for (const char* text : {"", "Server version request failed: 503",
                             "Database connection string from the server is "
                             "not valid",
                             "Request header refused: invalid name", "Prijava ni uspela."})
        EXPECT_EQ(FindTransportFailure(text), TransportFailure::None) << text;
}

} // namespace
