// The browser's return to the sign-in: a minimal HTTP/1.1 server on a loopback port.
//
// LoopbackListener: a TCP listener on 127.0.0.1 at a port the system picks, closed on
// destruction. open_loopback() fails with the system's error sentence.
// wait_for_redirect(listener, state, limit): accepts connections one at a time (polling every
//     150 ms, until `limit` has passed: five minutes in the product, shorter in tests), reads each
//     as one GET request (at most about 18 KiB), answers every one with a short page, and ends
//     when a request for "/" carries the expected state: with its `code`, or with
//     "로그인을 취소했습니다." when there is none. Foreign, malformed or stray requests get 400 or 404
//     and never end the wait. Each connection is served for at most 5 s in total (reading and
//     answering), never past the overall deadline, so a slow or silent client cannot hold the
//     wait; connections behind it are served next. Accept failures that only mean nothing is
//     ready to be accepted (a connection reset before it was accepted, a network hiccup, an
//     interrupted call) count as nothing waiting; any other fails with the system's sentence.
// RedirectClock: that timing, apart from the sockets, so that every socket form of the listener
//     keeps the same rules.
// RequestBuffer: the reading rule: reads of up to 2,048 bytes while at most 16,383 are held,
//     ending early at the blank line (CR LF CR LF).
// judge_redirect(request, state): what one request means (the part of the wait without sockets).
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::account {

class LoopbackListener {
 public:
  // The listening socket: a file descriptor, or a Winsock SOCKET (-1 when there is none).
#ifdef _WIN32
  using Socket = std::intptr_t;
#else
  using Socket = int;
#endif

  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;

  std::expected<std::uint16_t, std::string> port() const;
  void close();
  Socket fd() const { return fd_; }

 private:
  friend std::expected<LoopbackListener, std::string> open_loopback();
  explicit LoopbackListener(Socket fd) : fd_(fd) {}
  Socket fd_ = -1;
};

std::expected<LoopbackListener, std::string> open_loopback();

inline constexpr std::chrono::milliseconds kRedirectWaitLimit = std::chrono::minutes(5);
inline constexpr std::chrono::milliseconds kConnectionBudget = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kAcceptPause{150};
inline constexpr const char* kRedirectTimedOut = "로그인 창에서 답이 없어 멈췄습니다(5분). 다시 눌러 주세요.";
inline constexpr const char* kRedirectCancelled = "로그인을 취소했습니다.";

std::expected<std::string, std::string> wait_for_redirect(LoopbackListener& listener, std::string_view state,
                                                          std::chrono::milliseconds limit = kRedirectWaitLimit);

class RedirectClock {
 public:
  using clock = std::chrono::steady_clock;
  explicit RedirectClock(std::chrono::milliseconds limit, clock::time_point start = clock::now())
      : deadline_(start + limit) {}
  // The overall deadline has passed: the wait ends with kRedirectTimedOut.
  bool expired(clock::time_point now = clock::now()) const { return now > deadline_; }
  // Until when a connection accepted at `accepted` may be served.
  clock::time_point connection_deadline(clock::time_point accepted = clock::now()) const {
    return std::min(accepted + kConnectionBudget, deadline_);
  }
  // Whole milliseconds from `now` until `until`, rounded up; 0 once it has passed.
  static int ms_until(clock::time_point until, clock::time_point now = clock::now()) {
    if (until <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
  }

 private:
  clock::time_point deadline_;
};

class RequestBuffer {
 public:
  static constexpr std::size_t kReadChunk = 2'048;
  // Whether another read is wanted.
  bool wants_more() const { return !complete_ && bytes_.size() <= 16'383; }
  void add(std::string_view chunk) {
    bytes_.append(chunk);
    complete_ = bytes_.find("\r\n\r\n") != std::string::npos;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool complete_ = false;
};

struct RedirectVerdict {
  std::string status;                 // "200 OK", "404 Not Found", "400 Bad Request"
  std::string sentence;               // shown in the page
  bool done = false;                  // the request ends the wait
  std::optional<std::string> code;    // with done: the authorization code, or none (cancelled)
};

RedirectVerdict judge_redirect(std::string_view request_bytes, std::string_view expected_state);
std::string login_page_response(std::string_view status, std::string_view sentence);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
std::pair<std::string, std::string> split_query_pair(std::string_view piece);
std::optional<std::string> query_value(const QueryPairs& pairs, std::string_view key);
std::string percent_decode(std::string_view text);

}  // namespace qel::account
