// The sign-in's loopback listener over POSIX sockets.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "account/redirect.h"
#include "platform/sys_error.h"

namespace qel::account {
namespace {

constexpr const char* kTimedOut = "로그인 창에서 답이 없어 멈췄습니다(5분). 다시 눌러 주세요.";
constexpr const char* kCancelled = "로그인을 취소했습니다.";
constexpr std::size_t kReadLimit = 16'383;
constexpr std::size_t kReadChunk = 2'048;

std::string last_error() { return platform::last_sys_error().sentence; }

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_request(int fd) {
  std::string bytes;
  char buf[kReadChunk];
  while (bytes.size() <= kReadLimit) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.find("\r\n\r\n") != std::string::npos) break;
  }
  return bytes;
}

}  // namespace

LoopbackListener::~LoopbackListener() { close(); }

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<std::uint16_t, std::string> LoopbackListener::port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::unexpected(last_error());
  return ntohs(addr.sin_port);
}

std::expected<LoopbackListener, std::string> open_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error());
  LoopbackListener listener(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
    return std::unexpected(last_error());
  return listener;
}

std::expected<std::string, std::string> wait_for_redirect(LoopbackListener& listener, std::string_view state,
                                                          std::chrono::milliseconds limit) {
  int lfd = listener.fd();
  int flags = ::fcntl(lfd, F_GETFL);
  if (flags < 0 || ::fcntl(lfd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(last_error());
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(kTimedOut);
    int conn = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        continue;
      }
      return std::unexpected(last_error());
    }
    // The accepted socket may inherit non-blocking mode; the reads below block with a limit.
    if (int cf = ::fcntl(conn, F_GETFL); cf >= 0) (void)::fcntl(conn, F_SETFL, cf & ~O_NONBLOCK);
    timeval tv{5, 0};
    (void)::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto verdict = judge_redirect(read_request(conn), state);
    send_all(conn, login_page_response(verdict.status, verdict.sentence));
    // Unread request bytes would make the close a reset that can cost the browser its page.
    (void)::shutdown(conn, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 64 && ::recv(conn, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(conn);
    if (verdict.done) {
      if (verdict.code) return *verdict.code;
      return std::unexpected(kCancelled);
    }
  }
}

}  // namespace qel::account
