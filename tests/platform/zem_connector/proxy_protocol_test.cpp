#include "proxy_protocol.h"

#include <functional>

#include <gtest/gtest.h>

namespace zem_connector {

using State = ProxyAnswer::State;

/// The others stand in the conversations of the connections by proxy.
TEST(ProxyProtocol, RequestsHoldCredentialsAndAddressesAsTheirStandardsSay) {
    EXPECT_EQ(HttpConnectRequest({"::1", 80}, {"Aladdin", "open sesame"}),
              "CONNECT [::1]:80 HTTP/1.1\r\nHost: [::1]:80\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_EQ(Socks5ConnectRequest({"1.2.3.4", 80}), std::string("\5\1\0\1\1\2\3\4\0\x50", 10));
    EXPECT_EQ(Socks5ConnectRequest({"::1", 80}),
              std::string("\5\1\0\4", 4) + std::string(15, '\0') + std::string("\1\0\x50", 3));
}

struct AnswerCase {
    std::function<ProxyAnswer(std::string_view)> parse;
    std::string bytes;
    State state;
    int code;
};

/// Nothing but the whole answer is one, and what follows it does not count.
TEST(ProxyProtocol, AnswersAreJudgedAsSoonAsTheyAreComplete) {
    const auto http = ParseHttpConnectAnswer;
    const auto method = [](std::string_view bytes) { return ParseSocks5Method(bytes, true); };
    const auto login = ParseSocks5CredentialsAnswer;
    const auto socks = ParseSocks5ConnectAnswer;
    const State accepted = State::kAccepted;
    const State refused = State::kRefused;
    const State malformed = State::kMalformed;
    const AnswerCase cases[] = {
        {http, "HTTP/1.1 200 Connection established\r\n\r\n", accepted, 200},
        {http, "HTTP/1.0 299\r\nContent-Length: 7\r\n\r\n", accepted, 299},
        {http, "HTTP/1.1 100 Go on\r\n\r\nHTTP/1.1 103 \r\nX: y\r\n\r\nHTTP/1.1 200 \r\n\r\n",
         accepted, 200},
        {http, "HTTP/1.1 407 Who?\r\n\r\n", refused, 407},
        {http, "HTTP/1.1 302 \r\n\r\n", refused, 302},
        {http, "HTTP/1.1 099 \r\n\r\n", malformed, 0},
        {http, "HTTP/1.1 2000\r\n\r\n", malformed, 0},
        {http, "HTTP/1.1  200\r\n\r\n", malformed, 0},
        {http, "HTTP/2.0 200 \r\n\r\n", malformed, 0},
        {http, "\r\n\r\n", malformed, 0},
        {http, "HTTP/1.1 200 \r\nX: " + std::string(8192, 'x'), malformed, 0},
        {http, "HTTP/1.1 100 \r\nX: " + std::string(8180, 'x') + "\r\n\r\n", malformed, 0},
        {method, std::string("\5\0", 2), accepted, 0},
        {method, "\5\2", accepted, 2},
        {method, "\5\1", malformed, 1},
        {method, "\5\xff", refused, 255},
        {method, "\4", malformed, 0},
        {login, std::string("\1\0", 2), accepted, 0},
        {login, "\1\1", refused, 1},
        {login, "\5", malformed, 0},
        {socks, std::string("\5\0\0\1\1\2\3\4\0\0", 10), accepted, 0},
        {socks, std::string("\5\0\0\3\2ab\0\0", 9), accepted, 0},
        {socks, std::string("\5\0\0\4", 4) + std::string(18, '\0'), accepted, 0},
        {socks, std::string("\5\0\0\2", 4), malformed, 0},
        {socks, "\5\5", refused, 5},
        {socks, "\1", malformed, 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        const ProxyAnswer answer = c.parse(c.bytes + "tail");
        EXPECT_EQ(answer.state, c.state);
        EXPECT_EQ(answer.code, c.code);
        if (c.state != accepted) {
            continue;
        }
        EXPECT_EQ(answer.size, c.bytes.size());
        for (std::size_t size = 0; size < c.bytes.size(); ++size) {
            EXPECT_EQ(c.parse(c.bytes.substr(0, size)).state, State::kIncomplete) << size;
        }
    }
}

}  // namespace zem_connector
