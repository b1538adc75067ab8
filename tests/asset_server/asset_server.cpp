// qel-asset-server: serves the program's compiled-in asset table on 127.0.0.1, answering every
// request exactly as the program's windows are answered (same lookup, content types, a fresh
// style nonce per page and the Content-Security-Policy header).
//
// Usage:  build/<dir>/tests/asset_server/qel-asset-server [--port N]
//   Binds 127.0.0.1 (port N, default a free one), prints the port number and a line break on
//   stdout, then serves until killed (SIGTERM/SIGINT). Open http://127.0.0.1:<port>/ for
//   index.html, /watch.html for the watch page. Only GET and HEAD; the query is ignored.
//   The table is rebuilt from ui/ whenever the build runs (ninja qel-asset-server).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "manifest/assets.h"
#include "manifest/identity.h"
#include "platform/random.h"

namespace {

std::uint64_t nonce() {
  std::uint8_t b[8] = {};
  (void)qel::platform::fill_random(b);
  std::uint64_t n = 0;
  for (auto byte : b) n = n << 8 | byte;
  return n;
}

bool send_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void serve(int fd) {
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.append(buf, static_cast<size_t>(n));
  }
  auto line_end = req.find("\r\n");
  auto sp1 = req.find(' ');
  auto sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
  if (line_end == std::string::npos || sp2 == std::string::npos || sp2 > line_end) {
    ::close(fd);
    return;
  }
  std::string method = req.substr(0, sp1), target = req.substr(sp1 + 1, sp2 - sp1 - 1);
  target = target.substr(0, target.find_first_of("?#"));

  std::string head, body;
  if (method != "GET" && method != "HEAD") {
    head = "HTTP/1.1 405 Method Not Allowed\r\n";
  } else if (auto a = qel::answer_asset_request(qel::embedded_assets(), target, qel::kSecurityPolicy, nonce)) {
    head = "HTTP/1.1 200 OK\r\nContent-Type: " + a->content_type + "\r\n";
    if (a->policy) head += "Content-Security-Policy: " + *a->policy + "\r\n";
    head += "Cache-Control: no-store\r\n";
    body = std::move(a->body);
  } else {
    head = "HTTP/1.1 404 Not Found\r\n";
  }
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (method == "HEAD") body.clear();
  if (send_all(fd, head)) send_all(fd, body);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::cerr << "usage: qel-asset-server [--port N]\n";
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
    std::perror("qel-asset-server");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  std::cout << ntohs(addr.sin_port) << std::endl;
  for (;;) {
    int fd = ::accept(s, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}
