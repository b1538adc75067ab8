// The browser's return to the sign-in: a minimal HTTP/1.1 server on a loopback port.
//
// LoopbackListener: a TCP listener on 127.0.0.1 at a port the system picks, closed on
// destruction. open_loopback() fails with the system's error sentence.
// wait_for_redirect(listener, state): accepts connections one at a time (polling every 150 ms,
//     for at most five minutes), reads each as one GET request (at most about 18 KiB, 5-second
//     read limit), answers every one with a short page, and ends when a request for "/" carries
//     the expected state: with its `code`, or with "로그인을 취소했습니다." when there is none.
//     Foreign, malformed or stray requests get 400 or 404 and never end the wait.
// judge_redirect(request, state): what one request means (the part of the wait without sockets).
#pragma once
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
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;

  std::expected<std::uint16_t, std::string> port() const;
  void close();
  int fd() const { return fd_; }

 private:
  friend std::expected<LoopbackListener, std::string> open_loopback();
  explicit LoopbackListener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

std::expected<LoopbackListener, std::string> open_loopback();

std::expected<std::string, std::string> wait_for_redirect(LoopbackListener& listener, std::string_view state,
                                                          std::chrono::milliseconds limit = std::chrono::minutes(5));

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
