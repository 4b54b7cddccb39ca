// The DICT server of dic: `dic --serve [ADDRESS:]PORT` listens and answers
// each connection in a thread of its own with a session of its own over the
// books of the command line or the configuration; `dic --inetd` answers one
// connection on standard input and output.
#ifndef DIC_SERVER_DICT_SERVER_H_
#define DIC_SERVER_DICT_SERVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/session.h"
#include "platform/net_socket.h"
#include "server/dict_protocol.h"

namespace dic {

constexpr uint16_t kDictPort = 2628;

struct ServeOptions {
  platform::NetAddress address;  // 127.0.0.1 unless one is given
  uint16_t port = kDictPort;
  size_t max_clients = 100;       // more get 420 and are closed
  int idle_seconds = 300;         // without a command, the connection is closed
  int connection_seconds = 3600;  // at most, per connection
  DictLimits limits;
  std::vector<platform::NetNetwork> allow;  // empty: every address
  std::vector<platform::NetNetwork> deny;
  bool log_addresses = false;
};

// Reads "[ADDRESS:]PORT" ("2628", "127.0.0.1:2628", "[::1]:2628",
// "0.0.0.0:2628"). false, with the reason, when it is none.
bool parse_serve_address(std::string_view text, ServeOptions& options, std::string& error);

// Whether the lists let the address in: not denied, and allowed when an
// allow list is given.
bool address_allowed(const ServeOptions& options, const platform::NetAddress& address);

// Reads "NET[,NET]" (addresses or ADDRESS/BITS), appending each; false when
// one is none.
bool parse_networks(std::string_view list, std::vector<platform::NetNetwork>& networks);

// Serves the books that the session's settings name (the settings of a
// started dic, its books registered); the program's status.
int serve_books(Session& session);

// Answers one connection on in_fd and out_fd from a session of its own; the
// sources are those of `settings`. For the tests and --inetd.
void serve_connection(const Settings& settings, const ServeOptions& options, int in_fd, int out_fd,
                      const std::string& peer);

}  // namespace dic

#endif  // DIC_SERVER_DICT_SERVER_H_
