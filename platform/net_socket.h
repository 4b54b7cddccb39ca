// TCP sockets for the servers: a listening socket on one address, accepted
// connections with their peer's address, reads that wait at most a given
// time, whole writes that never raise SIGPIPE, the addresses and networks
// (CIDR) that the allow and deny lists compare, and the signals that reload
// and end a server.
#ifndef DIC_PLATFORM_NET_SOCKET_H_
#define DIC_PLATFORM_NET_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// An IPv4 or IPv6 address (IPv4 as ::ffff:a.b.c.d), comparable bytewise.
struct NetAddress {
  uint8_t bytes[16] = {};
  bool v4 = false;
};

// Reads a numeric address ("127.0.0.1", "::1"); false when it is none.
bool parse_net_address(std::string_view text, NetAddress& address);
// The address as text ("127.0.0.1", "::1").
std::string net_address_text(const NetAddress& address);

// A network "ADDRESS/BITS" (or an address alone: all its bits).
struct NetNetwork {
  NetAddress address;
  int bits = 128;  // of the 16 bytes (an IPv4 /24 is 96 + 24)
};
bool parse_net_network(std::string_view text, NetNetwork& network);
bool net_contains(const NetNetwork& network, const NetAddress& address);

// Listens on the address and port (port 0: one the system chooses). The
// socket, or -1 with the reason in error.
int listen_tcp(const NetAddress& address, uint16_t port, std::string& error);
// The port a listening socket is bound to.
uint16_t bound_port(int fd);

// Waits at most timeout_ms for a connection: its socket with the peer's
// address and port, or -1 (none came, or the wait was interrupted by a
// signal). An IPv4 peer of an IPv6 socket comes as its IPv4 address.
int accept_connection(int listen_fd, int timeout_ms, NetAddress& peer, uint16_t& peer_port);
int accept_connection(int listen_fd, int timeout_ms, NetAddress& peer);

// A peer as a log line names it: "192.0.2.1:4321", "[2001:db8::1]:4321".
std::string net_peer_text(const NetAddress& address, uint16_t port);
// The peer of a connected TCP socket (a server started by inetd has one
// as standard input); false when the descriptor is none.
bool socket_peer(int fd, NetAddress& peer, uint16_t& port);

// Reads at most size bytes, waiting at most timeout_ms: the count, 0 at the
// end of input, -1 on an error, -2 when nothing came in time (or a signal
// interrupted the wait).
long read_with_timeout(int fd, char* buffer, size_t size, int timeout_ms);

// Writes all the bytes (a socket without SIGPIPE, any other descriptor with
// SIGPIPE ignored by ignore_broken_pipe). false when the peer is gone.
bool write_all(int fd, std::string_view bytes);

void close_descriptor(int fd);

// Closes a connection so that the peer reads what was sent: no more is
// written, what the peer still sends is read and dropped (at most a few
// megabytes, for at most about a second), then it is closed.
void close_connection(int fd);

// SIGPIPE ignored: a peer that goes away fails the write instead.
void ignore_broken_pipe();

// One line on standard error in one write, so that lines of threads never
// mix; to syslog (daemon, info) instead once log_to_syslog was called.
void log_line(std::string_view line);
// Sends the lines of log_line to syslog from now on, as `ident`.
void log_to_syslog(const char* ident);

// Whether standard error is the file or socket of standard input or output
// (inetd hands a server the connection on all three).
bool standard_error_is_connection();
// Points standard error at /dev/null, so that nothing written there reaches
// the connection. false when it could not.
bool quiet_standard_error();

// SIGHUP and SIGTERM (and SIGINT) caught: the server polls them.
void catch_server_signals();
// Whether SIGHUP came since the last call (which clears it).
bool take_reload_signal();
// Whether SIGTERM or SIGINT came.
bool stop_signal_came();

// Milliseconds of a monotonic clock.
int64_t monotonic_ms();

}  // namespace platform

#endif  // DIC_PLATFORM_NET_SOCKET_H_
