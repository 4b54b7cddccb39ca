// TCP sockets for the servers (see net_socket.h).
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// Set by the signal handlers, read by the server's loops: a signal handler
// can reach nothing else.
volatile sig_atomic_t reload_signal = 0;
volatile sig_atomic_t stop_signal = 0;

void on_reload(int) { reload_signal = 1; }
void on_stop(int) { stop_signal = 1; }

// Set once a server asked for syslog: log_line writes there.
std::atomic<bool> syslog_on{false};

}  // namespace

bool parse_net_address(std::string_view text, NetAddress& address) {
  if (text.empty() || text.size() > 63) return false;
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  address = NetAddress{};
  in_addr v4;
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    address.v4 = true;
    address.bytes[10] = 0xff;
    address.bytes[11] = 0xff;
    std::memcpy(address.bytes + 12, &v4, 4);
    return true;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(address.bytes, &v6, 16);
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    address.v4 = std::memcmp(address.bytes, mapped, 12) == 0;
    return true;
  }
  return false;
}

std::string net_address_text(const NetAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.v4)
    inet_ntop(AF_INET, address.bytes + 12, text, sizeof text);
  else
    inet_ntop(AF_INET6, address.bytes, text, sizeof text);
  return text;
}

bool parse_net_network(std::string_view text, NetNetwork& network) {
  size_t slash = text.find('/');
  // Without a slash, substr takes the whole text and the network is that one address.
  if (!parse_net_address(text.substr(0, slash), network.address)) return false;
  // The bits count as the address is written: "::ffff:0:0/96" is an IPv6
  // network (every IPv4 address), "127.0.0.0/8" an IPv4 one.
  const bool written_v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  int most = written_v4 ? 32 : 128;
  int bits = most;
  if (slash != std::string_view::npos) {
    std::string_view digits = text.substr(slash + 1);
    // Three digits at most keep the sum below 1000, so it cannot overflow before the range check.
    if (digits.empty() || digits.size() > 3) return false;
    bits = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + (c - '0');
    }
    if (bits > most) return false;
  }
  network.bits = written_v4 ? 96 + bits : bits;
  return true;
}

bool net_contains(const NetNetwork& network, const NetAddress& address) {
  int bits = network.bits;
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((network.address.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
  }
  return true;
}

int listen_tcp(const NetAddress& address, uint16_t port, std::string& error) {
  sockaddr_storage storage{};
  socklen_t length;
  int family;
  if (address.v4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    // Port 0 lets the system choose a free port, which bound_port then tells.
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address.bytes + 12, 4);
    length = sizeof *in;
    family = AF_INET;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    length = sizeof *in6;
    family = AF_INET6;
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int one = 1;
  // Lets a restarted server bind its port again while old connections to it are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // An IPv6 address listens on IPv6 alone, not on IPv4 as well.
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 128) != 0) {
    // Read before close, which may change errno.
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t bound_port(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  if (storage.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

int accept_connection(int listen_fd, int timeout_ms, NetAddress& peer) {
  uint16_t port = 0;
  return accept_connection(listen_fd, timeout_ms, peer, port);
}

std::string net_peer_text(const NetAddress& address, uint16_t port) {
  const std::string text = net_address_text(address);
  return (address.v4 ? text : "[" + text + "]") + ":" + std::to_string(port);
}

namespace {

// The address and port of a socket address of either family; false for
// another family.
bool read_socket_address(const sockaddr_storage& storage, NetAddress& peer, uint16_t& port) {
  peer = NetAddress{};
  port = 0;
  if (storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    peer.v4 = true;
    peer.bytes[10] = 0xff;
    peer.bytes[11] = 0xff;
    std::memcpy(peer.bytes + 12, &in->sin_addr, 4);
    port = ntohs(in->sin_port);
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    std::memcpy(peer.bytes, &in6->sin6_addr, 16);
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // An IPv4 client that reaches an IPv6 socket shows as a mapped address; it is marked IPv4 here
    // as in parse_net_address, so it prints the same way.
    peer.v4 = std::memcmp(peer.bytes, mapped, 12) == 0;
    port = ntohs(in6->sin6_port);
    return true;
  }
  return false;
}

}  // namespace

bool socket_peer(int fd, NetAddress& peer, uint16_t& port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
  return read_socket_address(storage, peer, port);
}

int accept_connection(int listen_fd, int timeout_ms, NetAddress& peer, uint16_t& peer_port) {
  pollfd p{listen_fd, POLLIN, 0};
  // A timeout, a signal and an error all give -1, so a server loop gets to look at its signal
  // flags between tries.
  if (poll(&p, 1, timeout_ms) <= 0) return -1;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors: the connection stays queued and the listener
    // readable, so wait before the next try instead of spinning.
    if (errno == EMFILE || errno == ENFILE) poll(nullptr, 0, timeout_ms > 0 ? timeout_ms : 100);
    return -1;
  }
  // A client that sends but never reads cannot hold its thread in send()
  // for ever: a write that waits this long fails and the connection ends.
  const timeval send_limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  read_socket_address(storage, peer, peer_port);
  return fd;
}

long read_with_timeout(int fd, char* buffer, size_t size, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  // -2 means nothing came yet and the caller may try again; 0 is the end of the stream, and -1 a
  // real error.
  if (ready == 0 || (ready < 0 && errno == EINTR)) return -2;
  if (ready < 0) return -1;
  ssize_t n = read(fd, buffer, size);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? -2 : -1;
  return static_cast<long>(n);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a closed peer into an error instead of SIGPIPE.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // send works on sockets alone; log_line comes here with standard error, which may be a
    // terminal, a pipe or a file. write has no such flag against SIGPIPE, which ignore_broken_pipe
    // covers.
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A send that runs into the limit set in accept_connection ends here with EAGAIN, part of the
    // bytes perhaps already sent.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void close_descriptor(int fd) {
  if (fd >= 0) close(fd);
}

void close_connection(int fd) {
  if (fd < 0) return;
  // Closing a TCP socket with unread input can reset the connection and lose the end of the reply
  // at the client. So only the sending side is shut first, and what still arrives is read and
  // dropped.
  shutdown(fd, SHUT_WR);
  char drop[65536];
  // Bounded both ways: at most 64 reads of 64 KiB (4 MiB), each waiting up to 20 ms, so about 1.3
  // seconds at worst. The end of the stream, an error or a silent 20 ms stops it sooner.
  for (int i = 0; i < 64 && read_with_timeout(fd, drop, sizeof drop, 20) > 0; ++i) {
  }
  close(fd);
}

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

void log_line(std::string_view line) {
  std::string whole(line);
  if (syslog_on.load(std::memory_order_acquire)) {
    // The line is passed as an argument, so that a "%" in it is not read as a format.
    syslog(LOG_INFO, "%s", whole.c_str());
    return;
  }
  // Joined to the line so that both go out in one call, and lines of several threads are less
  // likely to mix.
  whole += '\n';
  write_all(2, whole);
}

void log_to_syslog(const char* ident) {
  // openlog may keep the pointer itself, so ident must outlive the logging. The flag is set only
  // afterwards, with release order, so a thread that sees it also sees the log opened.
  openlog(ident, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  syslog_on.store(true, std::memory_order_release);
}

bool standard_error_is_connection() {
  struct stat error_file;
  if (fstat(2, &error_file) != 0 || !S_ISSOCK(error_file.st_mode)) return false;
  // The same device and inode mean the same socket, as when a super-server hands a connection over
  // as descriptors 0, 1 and 2; log lines would then reach the client.
  for (int fd : {0, 1}) {
    struct stat other;
    if (fstat(fd, &other) == 0 && other.st_dev == error_file.st_dev &&
        other.st_ino == error_file.st_ino)
      return true;
  }
  return false;
}

bool quiet_standard_error() {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  // Descriptor 2 stays open on /dev/null, so log_line can go on writing to it and no later open is
  // given that number.
  const bool done = dup2(null, 2) == 2;
  close(null);
  return done;
}

void catch_server_signals() {
  // sa_flags stays 0, without SA_RESTART, so a signal breaks off a waiting poll and the loops can
  // see the flag soon.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_reload;
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = on_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool take_reload_signal() {
  if (!reload_signal) return false;
  // Cleared before the caller reloads, so a SIGHUP during the reload asks for another; several
  // that come before this call count as one.
  reload_signal = 0;
  return true;
}

// Unlike the reload flag it is never cleared, so each loop that asks sees the stop.
bool stop_signal_came() { return stop_signal != 0; }

int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 345678901 ns give 12345. Changes of the wall clock do not move this clock, so
  // differences between two calls can serve as timeouts.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
