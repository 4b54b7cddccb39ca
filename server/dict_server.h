// The DICT server of dic: `dic --serve [ADDRESS:]PORT` listens and answers
// each connection in a thread of its own with a session of its own over the
// books of the command line or the configuration; `dic --inetd` answers one
// connection on standard input and output.
#ifndef DIC_SERVER_DICT_SERVER_H_
#define DIC_SERVER_DICT_SERVER_H_

#include <cstdint>
#include <memory>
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
  int connection_seconds = 3600;  // at most, per connection (0: no limit)
  DictLimits limits;
  std::vector<platform::NetNetwork> allow;  // empty: every address
  std::vector<platform::NetNetwork> deny;
  bool log_addresses = false;
};

// The options of the settings (--serve_clients, --serve_idle, ...), the
// address aside. false, said on standard error, when a list of networks is
// none.
bool read_serve_options(const Settings& settings, ServeOptions& options);

// The books every connection is served from: the settings' sources
// registered once, at start and at each reload that succeeds, in a session
// that only lends its registration. A connection's session copies it instead
// of reading the sources again. Never changed once loaded.
struct ServedBooks {
  Session registered;
};

// Registers the settings' sources and checks that a dictionary of them
// opens. nullptr, with the reason, when none does.
std::shared_ptr<const ServedBooks> load_served_books(const Settings& settings, std::string& why);

// Gives `session` the registration of `registered`: its settings, its
// dictionaries and its gaiji map, without reading a source. 0, or -1 when
// memory runs out.
int copy_registration(Session& session, const Session& registered);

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

// Answers one connection on in_fd and out_fd from a session of its own over
// the books of `registered`; a connection none of whose books opens is
// answered 420 and closed. `peer` names the client in the log lines when the
// options ask for it.
void serve_connection(const Session& registered, const ServeOptions& options, int in_fd, int out_fd,
                      const std::string& peer);

}  // namespace dic

#endif  // DIC_SERVER_DICT_SERVER_H_
