// The HTTP server itself: malformed and oversized requests, vanishing clients,
// keep-alive and concurrent connections.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

struct RefusalCase {
  std::string name;
  std::string raw;
  std::string want;  // the status line's code and text, which is also the body
};

// Failure messages and ctest names show a case by its name.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ServerTest, public testing::WithParamInterface<RefusalCase> {};

// A request the server cannot hand on gets a plain-text 4xx and a closed connection;
// the server goes on serving other connections.
TEST_P(Refusals, AnswerCloseAndGoOn) {
  Connection connection(port_);
  ASSERT_TRUE(connection.Send(GetParam().raw));
  std::optional<Response> reply = connection.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status_line, "HTTP/1.1 " + GetParam().want);
  EXPECT_EQ(reply->body, GetParam().want);
  EXPECT_EQ(reply->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply->Header("Connection"), "close");
  EXPECT_TRUE(connection.ClosedByServer());

  std::optional<Response> index = RoundTrip(port_, RequestText("GET", "/"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
}

const std::string kHost = "Host: 127.0.0.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"NotHttp", "GARBAGE\r\n\r\n", "400 Bad Request"},
        RefusalCase{"MissingVersion", "GET /\r\n\r\n", "400 Bad Request"},
        RefusalCase{"RelativeTarget", "GET static/app.css HTTP/1.1\r\n" + kHost + "\r\n",
                    "400 Bad Request"},
        RefusalCase{"BadEscape", "GET /static/%zz.css HTTP/1.1\r\n" + kHost + "\r\n",
                    "400 Bad Request"},
        RefusalCase{"TruncatedEscape", "GET /api/fuels%4 HTTP/1.1\r\n" + kHost + "\r\n",
                    "400 Bad Request"},
        RefusalCase{"FieldWithoutColon", "GET / HTTP/1.1\r\n" + kHost + "No colon\r\n\r\n",
                    "400 Bad Request"},
        RefusalCase{"BadContentLength",
                    "POST /api/logs HTTP/1.1\r\n" + kHost + "Content-Length: ten\r\n\r\n",
                    "400 Bad Request"},
        RefusalCase{
            "HeaderTooLarge",
            "GET / HTTP/1.1\r\n" + kHost + "X-Big: " + std::string(1100 * 1024, 'a') + "\r\n\r\n",
            "431 Request Header Fields Too Large"},
        RefusalCase{"BodyTooLarge",
                    "POST /api/logs HTTP/1.1\r\n" + kHost + "Content-Length: 67108865\r\n\r\n",
                    "413 Request Entity Too Large"},
        RefusalCase{"BodyTooLargeRefusedBeforeContinue",
                    "POST /api/logs HTTP/1.1\r\n" + kHost +
                        "Content-Length: 100000000\r\nExpect: 100-continue\r\n\r\n",
                    "413 Request Entity Too Large"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerTest, ExpectContinueGetsAnInterimReplyBeforeTheBody) {
  Connection connection(port_);
  ASSERT_TRUE(connection.Send(
      RequestText("POST", "/api/nothing", "Content-Length: 5\r\nExpect: 100-continue\r\n")));
  std::optional<Response> interim = connection.Read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status_line, "HTTP/1.1 100 Continue");
  ASSERT_TRUE(connection.Send("hello"));
  std::optional<Response> reply = connection.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->Header("Access-Control-Allow-Origin"), "*");
}

// Requests of one connection are answered in order, pipelined ones too; a HEAD reply
// carries no body, or the next reply would be misread.
TEST_F(ServerTest, KeepAliveAnswersRequestsInOrder) {
  Connection connection(port_);
  ASSERT_TRUE(connection.Send(RequestText("GET", "/static/app.css") + RequestText("HEAD", "/") +
                              RequestText("GET", "/")));
  std::optional<Response> css = connection.Read();
  std::optional<Response> head = connection.Read(/*head=*/true);
  std::optional<Response> index = connection.Read();
  ASSERT_TRUE(css && head && index);
  EXPECT_EQ(css->body, "body { color: #123456; }\n");
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->body, "<!doctype html><title>Velumo test index</title>\n");

  // Later, on the same connection, after a pause.
  ASSERT_TRUE(connection.Send(RequestText("GET", "/static/sub/")));
  std::optional<Response> sub = connection.Read();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->body, "<p>sub index</p>\n");
}

TEST_F(ServerTest, ConnectionCloseAndHttp10FollowTheirRules) {
  {
    Connection connection(port_);
    ASSERT_TRUE(connection.Send(RequestText("GET", "/", "Connection: close\r\n")));
    ASSERT_TRUE(connection.Read());
    EXPECT_TRUE(connection.ClosedByServer());
  }
  {
    Connection connection(port_);
    ASSERT_TRUE(connection.Send("GET / HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(connection.Read());
    EXPECT_TRUE(connection.ClosedByServer());
  }
  {
    Connection connection(port_);
    std::string request = "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
    ASSERT_TRUE(connection.Send(request));
    std::optional<Response> first = connection.Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Header("Connection"), "keep-alive");
    ASSERT_TRUE(connection.Send(request));
    std::optional<Response> second = connection.Read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
  }
}

// Clients that give up mid-request or mid-reply end their own connection only.
TEST_F(ServerTest, VanishingClientsLeaveTheServerServing) {
  WriteFile(*dir_ / "frontend/big.bin", std::string(32 << 20, 'b'));
  {
    Connection half_header(port_);
    ASSERT_TRUE(half_header.Send("GET /static/app.css HTTP/1.1\r\nHo"));
  }
  {
    Connection half_body(port_);
    ASSERT_TRUE(half_body.Send(RequestText("POST", "/api/logs", "Content-Length: 10\r\n") + "abc"));
  }
  // Reset while the server is still writing a 32 MiB reply: its write fails, and
  // must not take the process with it.
  for (int i = 0; i < 3; ++i) {
    Connection mid_reply(port_);
    ASSERT_TRUE(mid_reply.Send(RequestText("GET", "/static/big.bin")));
    ASSERT_TRUE(mid_reply.ReceiveSome());
    mid_reply.Reset();
  }

  std::optional<Response> index = RoundTrip(port_, RequestText("GET", "/"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_TRUE(server_->Running()) << server_->Stderr();
}

// One thread per connection: a client that stops halfway holds only its own connection.
TEST_F(ServerTest, SlowConnectionDoesNotStallOthers) {
  Connection slow(port_);
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  Connection slow_body(port_);
  ASSERT_TRUE(slow_body.Send(RequestText("POST", "/api/nothing", "Content-Length: 4\r\n") + "ab"));

  std::optional<Response> other = RoundTrip(port_, RequestText("GET", "/static/app.css"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);

  ASSERT_TRUE(slow.Send("\r\n"));
  std::optional<Response> late = slow.Read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
  ASSERT_TRUE(slow_body.Send("cd"));
  std::optional<Response> late_body = slow_body.Read();
  ASSERT_TRUE(late_body);
  EXPECT_EQ(late_body->status, 404);
}

}  // namespace
}  // namespace e2e
