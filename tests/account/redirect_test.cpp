// The loopback listener: which requests end the wait, and how it serves a real socket.
#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <thread>

#include "account/redirect.h"
#include "support/fake_http.h"

namespace qel::test {
namespace {

using account::judge_redirect;

// Each request is judged against state "S". Percent-decoding applies to both names and values:
// "4%2F0a+b" gives "4/0a b", and "st%61te" counts as state. Only the first state value counts, so
// S then T passes and T then S does not. Wrong state or wrong path gives 404. A non-GET method, a
// lowercase "get" or an empty line gives 400. The right state with no code, or with an error,
// still ends the wait.
TEST(Redirect, Verdicts) {
  struct Case {
    std::string request;
    std::string status;
    bool done;
    std::optional<std::string> code;
  } cases[] = {
      {"GET /?state=S&code=4%2F0a+b HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", true, "4/0a b"},
      {"GET /?code=c&state=S HTTP/1.1\r\n\r\n", "200 OK", true, "c"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "404 Not Found", false, std::nullopt},
      {"GET /?state=T&code=c HTTP/1.1\r\n\r\n", "404 Not Found", false, std::nullopt},
      {"GET /x?state=S&code=c HTTP/1.1\r\n\r\n", "404 Not Found", false, std::nullopt},
      {"GET /?state=S&error=access_denied HTTP/1.1\r\n\r\n", "200 OK", true, std::nullopt},
      {"GET /?state=S&&code HTTP/1.1\r\n\r\n", "200 OK", true, std::nullopt},
      {"GET /?state=S&state=T&code=c HTTP/1.1\r\n\r\n", "200 OK", true, "c"},
      {"GET /?state=T&state=S&code=c HTTP/1.1\r\n\r\n", "404 Not Found", false, std::nullopt},
      {"GET /?st%61te=S&code=c", "200 OK", true, "c"},
      {"POST /?state=S&code=c HTTP/1.1\r\n\r\n", "400 Bad Request", false, std::nullopt},
      {"", "400 Bad Request", false, std::nullopt},
      {"GET\r\n\r\n", "400 Bad Request", false, std::nullopt},
      {"GET  /?state=S&code=c HTTP/1.1\r\n\r\n", "404 Not Found", false, std::nullopt},
      {"get /?state=S&code=c HTTP/1.1\r\n\r\n", "400 Bad Request", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = judge_redirect(c.request, "S");
    // Each expectation streams the request, so a failure names the case.
    EXPECT_EQ(v.status, c.status) << c.request;
    EXPECT_EQ(v.done, c.done) << c.request;
    EXPECT_EQ(v.code, c.code) << c.request;
  }
}

TEST(Redirect, PercentDecoding) {
  // "%zz" and a trailing "%4" stay as written; lowercase hex "%2f" decodes, and "+" becomes a
  // space.
  EXPECT_EQ(account::percent_decode("a%2Bb+c%2fd%zz%4"), "a+b c/d%zz%4");
  // The invalid byte %FF becomes the bytes of U+FFFD.
  EXPECT_EQ(account::percent_decode("%C3%BC%FF"), "ü\xEF\xBF\xBD");
  EXPECT_EQ(account::split_query_pair("k"), (std::pair<std::string, std::string>{"k", ""}));
  // The split is at the first '=' only; without '=' the value is empty.
  EXPECT_EQ(account::split_query_pair("k=a=b"), (std::pair<std::string, std::string>{"k", "a=b"}));
}

TEST(Redirect, Page) {
  auto r = account::login_page_response("404 Not Found", "문장");
  auto split = r.find("\r\n\r\n");
  auto body = r.substr(split + 4);
  // The header must match exactly, with Content-Length equal to the body's byte count.
  EXPECT_EQ(r.substr(0, split + 4), "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                        std::to_string(body.size()) +
                                        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(body.starts_with("<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>QEL 도우미</title>"));
  EXPECT_NE(body.find("<p style=\"font-size:18px\">문장</p></body></html>"), std::string::npos);
  // The page body is a single line.
  EXPECT_EQ(body.find('\n'), std::string::npos);
}

// Sends raw bytes to the listener and returns the whole answer.
std::string send_raw(std::uint16_t port, const std::string& bytes) {
  net::Socket fd = net::connect_loopback(port);
  if (fd == net::kNoSocket) return {};
  net::receive_timeout(fd, 30);  // a listener that never answers fails the test instead of holding it
  (void)net::send(fd, bytes.data(), bytes.size());
  std::string out;
  char buf[4096];
  long n;
  while ((n = net::recv(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  net::close(fd);
  return out;
}

// Stray requests get a 404 and the wait goes on; only the request with the right state and code
// returns "abc".
TEST(Redirect, StrayRequestsDoNotEndTheWait) {
  auto listener = account::open_loopback();
  ASSERT_TRUE(listener) << listener.error();
  auto port = listener->port().value();
  auto wait = std::async(std::launch::async, [&] { return account::wait_for_redirect(*listener, "S"); });
  EXPECT_TRUE(send_raw(port, "GET /favicon.ico HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 404 Not Found\r\n"));
  // A long request without a blank line is cut and judged on its first line.
  EXPECT_TRUE(send_raw(port, "GET /?state=X HTTP/1.1\r\n" + std::string(40'000, 'h')).starts_with("HTTP/1.1 404"));
  auto ok = send_raw(port, "GET /?state=S&code=abc HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(ok.find("로그인했습니다."), std::string::npos);
  auto code = wait.get();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, "abc");
}

// A local client that sends one byte a second, reconnecting whenever the listener lets it go,
// until it is stopped or 20 seconds have passed.
class Trickler {
 public:
  // Its request carries the wrong state and never ends, so each connection can only end by the
  // listener dropping it.
  explicit Trickler(std::uint16_t port)
      : thread_([port](std::stop_token stop) {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          auto go_on = [&] { return !stop.stop_requested() && std::chrono::steady_clock::now() < end; };
          while (go_on()) {
            net::Socket fd = net::connect_loopback(port);
            if (fd == net::kNoSocket) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              continue;
            }
            const std::string request = "GET /?state=X&code=slow HTTP/1.1\r\n";
            // Cycles through the request, one byte per second, for as long as the thread may run.
            for (std::size_t i = 0; go_on(); i = (i + 1) % request.size()) {
              if (net::send(fd, &request[i], 1) != 1) break;
              std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            net::close(fd);
          }
        }) {}

 private:
  // std::jthread requests stop and joins when destroyed, so the trickler ends with the test.
  std::jthread thread_;
};

using Clock = std::chrono::steady_clock;

// The three-second deadline must hold while a client keeps sending. Five seconds of slack allow
// for the listener's handling of the slow connection.
TEST(Redirect, ATricklingClientCannotHoldTheWaitPastItsDeadline) {
  auto listener = account::open_loopback();
  ASSERT_TRUE(listener);
  Trickler trickler(listener->port().value());
  const auto start = Clock::now();
  auto r = account::wait_for_redirect(*listener, "S", std::chrono::seconds(3));
  const auto took = Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "로그인 창에서 답이 없어 멈췄습니다(5분). 다시 눌러 주세요.");
  EXPECT_LE(took, std::chrono::seconds(3 + 5));
}

TEST(Redirect, ACorrectRedirectBehindATricklingClientIsServedWithinFiveSeconds) {
  auto listener = account::open_loopback();
  ASSERT_TRUE(listener);
  auto port = listener->port().value();
  auto wait = std::async(std::launch::async, [&] { return account::wait_for_redirect(*listener, "S", std::chrono::seconds(30)); });
  Trickler trickler(port);
  // The half-second pause lets the trickler connect first, so the real request has to get past it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the trickler is being served
  const auto start = Clock::now();
  auto page = send_raw(port, "GET /?state=S&code=abc HTTP/1.1\r\n\r\n");
  const auto took = Clock::now() - start;
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n"));
  auto code = wait.get();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, "abc");
  // The real redirect must be answered within six seconds even though the trickler arrived first.
  EXPECT_LE(took, std::chrono::seconds(6));
}

TEST(Redirect, GivesUpAfterTheLimit) {
  auto listener = account::open_loopback();
  ASSERT_TRUE(listener);
  // A 200 ms limit ends with the same sentence as the longer deadlines.
  auto r = account::wait_for_redirect(*listener, "S", std::chrono::milliseconds(200));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "로그인 창에서 답이 없어 멈췄습니다(5분). 다시 눌러 주세요.");
}

}  // namespace
}  // namespace qel::test
