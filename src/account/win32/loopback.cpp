// The sign-in's loopback listener over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>

#include "account/redirect.h"
#include "platform/sys_error.h"

namespace qel::account {
namespace {

using Clock = RedirectClock::clock;

std::string last_error() { return platform::sys_error(::WSAGetLastError()).sentence; }

SOCKET as_socket(LoopbackListener::Socket s) { return static_cast<SOCKET>(s); }

// Winsock is started once for the whole program and stays up until it ends.
int start_winsock() {
  static const int result = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return result;
}

// Accept failures that mean only that no connection is ready to be accepted now.
bool nothing_to_accept(int err) {
  switch (err) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAEINPROGRESS:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENETDOWN:
    case WSAENETRESET:
    case WSAENOPROTOOPT:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAEOPNOTSUPP:
    case WSAENETUNREACH:
      return true;
    default:
      return false;
  }
}

bool set_nonblocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Waits until the socket is ready for `events` or `until` passes; false on time-out or failure.
bool ready(SOCKET s, short events, Clock::time_point until) {
  while (true) {
    int ms = RedirectClock::ms_until(until);
    if (ms == 0) return false;
    WSAPOLLFD p{s, events, 0};
    int n = ::WSAPoll(&p, 1, ms);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) continue;
    return n > 0;
  }
}

bool try_again(int err) { return err == WSAEINTR || err == WSAEWOULDBLOCK; }

std::string read_request(SOCKET s, Clock::time_point until) {
  RequestBuffer request;
  char buf[RequestBuffer::kReadChunk];
  while (request.wants_more() && ready(s, POLLRDNORM, until)) {
    int n = ::recv(s, buf, sizeof buf, 0);
    if (n == SOCKET_ERROR && try_again(::WSAGetLastError())) continue;
    if (n <= 0) break;
    request.add(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  return request.bytes();
}

void send_all(SOCKET s, std::string_view data, Clock::time_point until) {
  while (!data.empty()) {
    int n = ::send(s, data.data(), static_cast<int>(data.size()), 0);
    if (n == SOCKET_ERROR) {
      int err = ::WSAGetLastError();
      if (!try_again(err)) return;
      if (err == WSAEWOULDBLOCK && !ready(s, POLLWRNORM, until)) return;
      continue;
    }
    if (n == 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

LoopbackListener::~LoopbackListener() { close(); }

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

void LoopbackListener::close() {
  if (fd_ != -1) ::closesocket(as_socket(fd_));
  fd_ = -1;
}

std::expected<std::uint16_t, std::string> LoopbackListener::port() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(as_socket(fd_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::unexpected(last_error());
  return ntohs(addr.sin_port);
}

std::expected<LoopbackListener, std::string> open_loopback() {
  if (int err = start_winsock()) return std::unexpected(platform::sys_error(err).sentence);
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_error());
  LoopbackListener listener(static_cast<LoopbackListener::Socket>(s));
  // No other program may bind the same port while the sign-in waits on it.
  BOOL exclusive = TRUE;
  (void)::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0)
    return std::unexpected(last_error());
  return listener;
}

std::expected<std::string, std::string> wait_for_redirect(LoopbackListener& listener, std::string_view state,
                                                          std::chrono::milliseconds limit) {
  SOCKET ls = as_socket(listener.fd());
  if (!set_nonblocking(ls)) return std::unexpected(last_error());
  const RedirectClock timing(limit);
  while (true) {
    if (timing.expired()) return std::unexpected(kRedirectTimedOut);
    SOCKET conn = ::accept(ls, nullptr, nullptr);
    if (conn == INVALID_SOCKET) {
      if (!nothing_to_accept(::WSAGetLastError())) return std::unexpected(last_error());
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    // The connection is non-blocking: every read and write below waits at most until its deadline.
    (void)set_nonblocking(conn);
    const auto until = timing.connection_deadline();
    auto verdict = judge_redirect(read_request(conn, until), state);
    send_all(conn, login_page_response(verdict.status, verdict.sentence), until);
    // Unread request bytes would make the close a reset that can cost the browser its page.
    (void)::shutdown(conn, SD_SEND);
    char sink[4096];
    for (int i = 0; i < 64 && ::recv(conn, sink, sizeof sink, 0) > 0; ++i) {
    }
    ::closesocket(conn);
    if (verdict.done) {
      if (verdict.code) return *verdict.code;
      return std::unexpected(kRedirectCancelled);
    }
  }
}

}  // namespace qel::account
