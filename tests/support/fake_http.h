// A tiny HTTP/1.1 server on 127.0.0.1 for tests that stand in for a web service (the account's
// web service and OAuth endpoints, the Drive API). Every request is recorded; the handler
// decides the answer.
// One request per connection, answered with Connection: close.
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

// The few socket calls the stand-in servers and clients of the tests make, on both systems.
namespace net {
#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
// Winsock must be started before any socket call. The function-local static runs WSAStartup once
// per process, even when several threads get here first, and its result is ignored.
inline void start() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
inline void close(Socket s) { ::closesocket(s); }
inline long send(Socket s, const char* data, std::size_t n) { return ::send(s, data, static_cast<int>(n), 0); }
inline long recv(Socket s, char* buf, std::size_t n) { return ::recv(s, buf, static_cast<int>(n), 0); }
// True when a connection or data is waiting within ms milliseconds; false on timeout or error.
inline bool readable(Socket s, int ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms) > 0;
}
// A listener on Windows lets a second program bind its port unless it asks for the port alone.
inline void exclusive(Socket s) {
  BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}
// SO_RCVTIMEO takes milliseconds in a DWORD on Windows and a timeval elsewhere, so each side
// converts seconds its own way.
inline void receive_timeout(Socket s, int seconds) {
  DWORD ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline void start() {}
inline void close(Socket s) { ::close(s); }
// MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising SIGPIPE,
// which would end the test process.
inline long send(Socket s, const char* data, std::size_t n) { return ::send(s, data, n, MSG_NOSIGNAL); }
inline long recv(Socket s, char* buf, std::size_t n) { return ::recv(s, buf, n, 0); }
inline bool readable(Socket s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}
inline void exclusive(Socket) {}
inline void receive_timeout(Socket s, int seconds) {
  timeval patience{seconds, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}
#endif

// A TCP socket that programs the tests start do not inherit.
inline Socket tcp_socket() {
  // Calls start() first, so making a socket works even before any server exists.
  start();
#ifdef _WIN32
  // WSA_FLAG_NO_HANDLE_INHERIT here and SOCK_CLOEXEC below keep child processes from holding the
  // socket open after the test closes it.
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

// A connection to 127.0.0.1:`port`, or kNoSocket.
inline Socket connect_loopback(std::uint16_t port) {
  Socket s = tcp_socket();
  if (s == kNoSocket) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A failed connect closes the socket, so callers only ever check for kNoSocket.
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return kNoSocket;
  }
  return s;
}

// The port a bound socket listens on.
inline std::uint16_t bound_port(Socket s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}
}  // namespace net

// One request as handle() parsed and recorded it.
struct FakeRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  // First value for an exact name, or an empty string when there is none. Names are stored
  // lower-cased, so callers must pass a lower-case name.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (k == name) return v;
    return {};
  }
  // The target up to the first '?': "/token?x=1" gives "/token", and a target without a query is
  // returned whole.
  std::string path() const { return target.substr(0, target.find('?')); }
};

// Defaults to status 200 with the body "{}" sent as JSON.
struct FakeResponse {
  FakeResponse(int s = 200, std::string b = "{}") : status(s), body(std::move(b)) {}
  int status;
  std::string body;
  std::string content_type = "application/json";
  std::string extra_headers;  // raw lines, each ending in CRLF
};

// Listens from construction on host_ at a port the system picks. One background thread accepts
// connections and answers them one at a time. Tests may swap the handler and read the request log
// at any moment, since both are guarded by mutex_.
class FakeServer {
 public:
  using Handler = std::function<FakeResponse(const FakeRequest&)>;

  // `host`: the IPv4 address to listen on (another loopback address such as 127.0.0.2 stands
  // for a foreign host).
  explicit FakeServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
    fd_ = net::tcp_socket();
    // Asked for before bind, so it applies to the port about to be bound.
    net::exclusive(fd_);
    // sin_port stays 0, so the system picks a free port, which is read back into port_ for base().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    port_ = net::bound_port(fd_);
    // The thread starts last, so serve() begins with a listening socket and port_ already set.
    thread_ = std::thread([this] { serve(); });
  }
  // serve() checks stop_ at least every 50 ms, so join waits about that long plus any request in
  // progress. The listener is closed only after the thread has finished with it.
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    net::close(fd_);
  }

  std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
  // Replaces the handler for later requests; a request already being handled keeps the copy it
  // took.
  void on(Handler h) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(h);
  }
  // A copy taken under the lock, so it stays consistent while the server thread appends.
  std::vector<FakeRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Number of recorded requests whose path, ignoring any query, is exactly path.
  std::size_t count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return std::ranges::count_if(requests_, [&](const FakeRequest& r) { return r.path() == path; });
  }

 private:
  // Waits in a 50 ms poll rather than blocking in accept, so the loop notices stop_ soon after it
  // is set.
  void serve() {
    while (!stop_) {
      if (!net::readable(fd_, 50)) continue;
      net::Socket c = ::accept(fd_, nullptr, nullptr);
      if (c == net::kNoSocket) continue;
      handle(c);
      net::close(c);
    }
  }

  // Reads until the blank line that ends the headers, then parses the request line and the
  // headers. The body is read until content-length is reached. A connection that closes before the
  // headers end is dropped with no answer and no record.
  void handle(net::Socket c) {
    std::string data;
    char buf[65536];
    std::size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
      long n = net::recv(c, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      head_end = data.find("\r\n\r\n");
    }
    FakeRequest req;
    std::string head = data.substr(0, head_end);
    std::size_t pos = head.find("\r\n");
    std::string line = head.substr(0, pos);
    // The method comes before the first space and the target sits between it and the last space:
    // "GET /a?b HTTP/1.1" gives "/a?b".
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t content_length = 0;
    // pos sits on the CRLF before each header line. The loop ends when no further CRLF follows the
    // last line.
    while (pos != std::string::npos && pos < head.size()) {
      std::size_t next = head.find("\r\n", pos + 2);
      std::string h = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      pos = next;
      auto colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::string name = h.substr(0, colon), value = h.substr(colon + 1);
      std::ranges::transform(name, name.begin(), [](unsigned char ch) { return std::tolower(ch); });
      // Only leading spaces after the colon are removed.
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") content_length = std::stoul(value);
      req.headers.emplace_back(name, value);
    }
    // Bytes already read past the header end start the body. More are read until content-length is
    // reached or the peer stops sending.
    req.body = data.substr(head_end + 4);
    while (req.body.size() < content_length) {
      long n = net::recv(c, buf, sizeof buf);
      if (n <= 0) break;
      req.body.append(buf, static_cast<std::size_t>(n));
    }
    Handler h;
    {
      // The request is logged and the handler copied under the lock, then called outside it. A
      // handler may therefore call requests() or count() without deadlock.
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
      h = handler_;
    }
    // With no handler set, every request gets 404 with a JSON error.
    FakeResponse r = h ? h(req) : FakeResponse{404, "{\"error\":\"nothing here\"}"};
    // The reason phrase is a fixed "X" whatever the status. Content-Length is the body's byte
    // count.
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: " + r.content_type +
                      "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n" + r.extra_headers +
                      "Connection: close\r\n\r\n" + r.body;
    std::string_view rest(out);
    // send may write less than asked, so the loop sends the rest until all is sent or an error
    // occurs.
    while (!rest.empty()) {
      long n = net::send(c, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::string host_;
  net::Socket fd_ = net::kNoSocket;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<FakeRequest> requests_;
};

// An address where nothing listens: a port that was bound once and closed again.
inline std::string dead_address() {
  // With port 0 the system assigns a free loopback port. Closing the socket at once, without
  // listening, leaves an address where nothing accepts.
  net::Socket fd = net::tcp_socket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::uint16_t port = net::bound_port(fd);
  net::close(fd);
  return "http://127.0.0.1:" + std::to_string(port);
}

// Query value of a target (percent-decoding only what the tests need).
inline std::string query_param(const std::string& target, const std::string& key) {
  // Returns the value of the first pair with this key, with %XX escapes decoded and '+' left as it
  // is. A key without '=' gives an empty value, as does a missing key: "/cb?code=a%2Fb&state=1"
  // with "code" gives "a/b".
  auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::string query = target.substr(q + 1);
  std::size_t start = 0;
  // start may equal the size, so a trailing '&' still yields a last, empty piece.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = piece.find('=');
    // With no '=' in the piece, substr(0, npos) compares the whole piece with key.
    if (piece.substr(0, eq) == key) {
      std::string raw = eq == std::string::npos ? "" : piece.substr(eq + 1), out;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() + 1) {
          out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          out.push_back(raw[i]);
        }
      }
      return out;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

}  // namespace qel::test
