#include "proxy_protocol.h"

#include <functional>

#include <gtest/gtest.h>

namespace zem_connector {

using State = ProxyAnswer::State;

TEST(ProxyProtocol, RequestsHoldWhatTheirStandardsSay) {
    EXPECT_EQ(HttpConnectRequest({"backend", 443}, {}),
              "CONNECT backend:443 HTTP/1.1\r\nHost: backend:443\r\n\r\n");
    EXPECT_EQ(HttpConnectRequest({"::1", 80}, {"Aladdin", "open sesame"}),
              "CONNECT [::1]:80 HTTP/1.1\r\nHost: [::1]:80\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_EQ(Socks5Greeting(false), std::string("\5\1\0", 3));
    EXPECT_EQ(Socks5Greeting(true), std::string("\5\2\0\2", 4));
    EXPECT_EQ(Socks5Credentials({"ab", "c"}), "\1\2ab\1c");
    EXPECT_EQ(Socks5ConnectRequest({"backend", 0x1234}),
              std::string("\5\1\0\3\7backend\x12\x34", 14));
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

ProxyAnswer MethodOf(std::string_view bytes) {
    return ParseSocks5Method(bytes, true);
}

class ProxyAnswers : public testing::TestWithParam<AnswerCase> {};

/// Nothing but the whole answer is one, and what follows it does not count.
TEST_P(ProxyAnswers, AreJudgedAsSoonAsTheyAreComplete) {
    const AnswerCase& c = GetParam();
    const ProxyAnswer answer = c.parse(c.bytes + "tail");
    EXPECT_EQ(answer.state, c.state) << c.bytes;
    EXPECT_EQ(answer.code, c.code) << c.bytes;
    if (c.state != State::kAccepted) {
        return;
    }
    EXPECT_EQ(answer.size, c.bytes.size());
    for (std::size_t size = 0; size < c.bytes.size(); ++size) {
        EXPECT_EQ(c.parse(c.bytes.substr(0, size)).state, State::kIncomplete) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Http, ProxyAnswers,
    testing::Values(
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1 200 Connection established\r\n\r\n",
                   State::kAccepted, 200},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.0 299\r\nContent-Length: 7\r\n\r\n",
                   State::kAccepted, 299},
        AnswerCase{ParseHttpConnectAnswer,
                   "HTTP/1.1 100 Go on\r\n\r\nHTTP/1.1 103 \r\nX: y\r\n\r\nHTTP/1.1 200 \r\n\r\n",
                   State::kAccepted, 200},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1 407 Who?\r\n\r\n", State::kRefused, 407},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1 302 \r\n\r\n", State::kRefused, 302},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1 099 \r\n\r\n", State::kMalformed, 0},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1 2000\r\n\r\n", State::kMalformed, 0},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1  200\r\n\r\n", State::kMalformed, 0},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/2.0 200 \r\n\r\n", State::kMalformed, 0},
        AnswerCase{ParseHttpConnectAnswer, "\r\n\r\n", State::kMalformed, 0},
        AnswerCase{ParseHttpConnectAnswer, "HTTP/1.1 200 \r\nX: " + std::string(8192, 'x'),
                   State::kMalformed, 0},
        AnswerCase{ParseHttpConnectAnswer,
                   "HTTP/1.1 100 \r\nX: " + std::string(8180, 'x') + "\r\n\r\n", State::kMalformed,
                   0}));

INSTANTIATE_TEST_SUITE_P(
    Socks, ProxyAnswers,
    testing::Values(
        AnswerCase{MethodOf, std::string("\5\0", 2), State::kAccepted, 0},
        AnswerCase{MethodOf, "\5\2", State::kAccepted, 2},
        AnswerCase{MethodOf, "\5\1", State::kMalformed, 1},
        AnswerCase{MethodOf, "\5\xff", State::kRefused, 255},
        AnswerCase{MethodOf, "\4", State::kMalformed, 0},
        AnswerCase{ParseSocks5CredentialsAnswer, std::string("\1\0", 2), State::kAccepted, 0},
        AnswerCase{ParseSocks5CredentialsAnswer, "\1\1", State::kRefused, 1},
        AnswerCase{ParseSocks5CredentialsAnswer, "\5", State::kMalformed, 0},
        AnswerCase{ParseSocks5ConnectAnswer, std::string("\5\0\0\1\1\2\3\4\0\0", 10),
                   State::kAccepted, 0},
        AnswerCase{ParseSocks5ConnectAnswer, std::string("\5\0\0\3\2ab\0\0", 9), State::kAccepted,
                   0},
        AnswerCase{ParseSocks5ConnectAnswer, std::string("\5\0\0\4", 4) + std::string(18, '\0'),
                   State::kAccepted, 0},
        AnswerCase{ParseSocks5ConnectAnswer, std::string("\5\0\0\2", 4), State::kMalformed, 0},
        AnswerCase{ParseSocks5ConnectAnswer, "\5\5", State::kRefused, 5},
        AnswerCase{ParseSocks5ConnectAnswer, "\1", State::kMalformed, 0}));

TEST(ProxyProtocol, AMethodThatWasNotOfferedIsMalformed) {
    EXPECT_EQ(ParseSocks5Method("\5\2", false).state, State::kMalformed);
}

}  // namespace zem_connector
