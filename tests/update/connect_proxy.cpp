#include "update/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tessaro::update::testing {
namespace {

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool sendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string header(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

}  // namespace

std::string ConnectProxy::URL(const std::string& userinfo) const {
  return "http://" + (userinfo.empty() ? "" : userinfo + "@") + "127.0.0.1:" + std::to_string(port());
}

std::vector<std::pair<std::string, std::string>> ConnectProxy::Tunnels() {
  std::lock_guard lock(mu_);
  return tunnels_;
}

void ConnectProxy::Serve(int client) {
  std::string head;
  char buf[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p[2] = {{client, POLLIN, 0}, {stop_fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || p[1].revents != 0) return;
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  std::string line = head.substr(0, head.find("\r\n"));
  std::string target = line.substr(line.find(' ') + 1);
  target = target.substr(0, target.find(' '));
  {
    std::lock_guard lock(mu_);
    tunnels_.push_back({"CONNECT " + target, header(head, "Proxy-Authorization")});
  }
  // Loopback only: this proxy never reaches another host.
  int upstream = target.rfind("127.0.0.1:", 0) == 0 ? connectLoopback(std::atoi(target.c_str() + 10)) : -1;
  if (upstream < 0) {
    const char refused[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    sendAll(client, refused, sizeof refused - 1);
    return;
  }
  const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (sendAll(client, ok, sizeof ok - 1)) {
    for (;;) {
      pollfd p[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_fd(), POLLIN, 0}};
      if (::poll(p, 3, -1) <= 0 || p[2].revents != 0) break;
      int from = (p[0].revents != 0) ? client : upstream;
      int to = from == client ? upstream : client;
      ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0 || !sendAll(to, buf, static_cast<size_t>(n))) break;
    }
  }
  ::close(upstream);
}

}  // namespace tessaro::update::testing
