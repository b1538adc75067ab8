// The sign-in's loopback listener over POSIX sockets.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "account/redirect.h"
#include "platform/sys_error.h"

namespace qel::account {
namespace {

using Clock = RedirectClock::clock;

std::string last_error() { return platform::last_sys_error().sentence; }

// Accept failures that mean only that no connection is ready to be accepted now.
bool nothing_to_accept(int err) {
  // Network errors still pending on the new connection are reported by accept itself, so they are
  // treated like EAGAIN. The loop pauses and retries instead of ending the sign-in.
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Waits until the socket is ready for `events` or `until` passes; false on time-out or failure.
bool ready(int fd, short events, Clock::time_point until) {
  // The remaining time is recomputed on each pass, so an interrupted poll resumes with only what
  // is left. ms_until rounds up, so a positive remainder never becomes a zero-length poll.
  while (true) {
    int ms = RedirectClock::ms_until(until);
    if (ms == 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

std::string read_request(int fd, Clock::time_point until) {
  RequestBuffer request;
  char buf[RequestBuffer::kReadChunk];
  // Reading stops when the buffer holds the blank line or is full, when nothing arrives by the
  // deadline, or when the peer closes (recv returns 0). Whatever was read by then is judged as it
  // is.
  while (request.wants_more() && ready(fd, POLLIN, until)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    request.add(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  return request.bytes();
}

void send_all(int fd, std::string_view data, Clock::time_point until) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // EAGAIN waits for room until the deadline, and gives up after it; EINTR retries at once.
      if (errno != EINTR && !ready(fd, POLLOUT, until)) return;
      continue;
    }
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

LoopbackListener::~LoopbackListener() { close(); }

// The moved-from listener is left holding -1, so its destructor closes nothing and the socket is
// closed exactly once.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The socket was bound to port 0, so getsockname is how the port the system chose is learned.
std::expected<std::uint16_t, std::string> LoopbackListener::port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::unexpected(last_error());
  return ntohs(addr.sin_port);
}

std::expected<LoopbackListener, std::string> open_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error());
  // The socket is wrapped before bind and listen, so a failing call still closes it through the
  // destructor.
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
  // The listening socket is made non-blocking so that accept4 returns at once, and the loop checks
  // the overall deadline between pauses.
  if (flags < 0 || ::fcntl(lfd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(last_error());
  const RedirectClock timing(limit);
  while (true) {
    if (timing.expired()) return std::unexpected(kRedirectTimedOut);
    // The connection is non-blocking: every read and write below waits at most until its deadline.
    int conn = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      if (!nothing_to_accept(errno)) return std::unexpected(last_error());
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    const auto until = timing.connection_deadline();
    auto verdict = judge_redirect(read_request(conn, until), state);
    send_all(conn, login_page_response(verdict.status, verdict.sentence), until);
    // Unread request bytes would make the close a reset that can cost the browser its page.
    (void)::shutdown(conn, SHUT_WR);
    // Once the write side is shut, at most 64 non-blocking reads of 4 KiB drain what the browser
    // still sent. This bounds the time spent on one connection before the close.
    char sink[4096];
    for (int i = 0; i < 64 && ::recv(conn, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(conn);
    // A request that does not end the wait is answered and dropped, and the loop goes on to accept
    // the next connection.
    if (verdict.done) {
      if (verdict.code) return *verdict.code;
      return std::unexpected(kRedirectCancelled);
    }
  }
}

}  // namespace qel::account
