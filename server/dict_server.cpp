// The DICT server of dic (see dict_server.h).
#include "server/dict_server.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "book/book_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/startup.h"
#include "control/version.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/sector_source.h"
#include "server/session_books.h"
#include "text/gaiji_map.h"

namespace dic {

namespace {

// How long a wait for input or a connection lasts before the loops look at
// the signals and the clocks again.
constexpr int kPollMs = 200;

// Registers the books that the settings name in a new session, as start-up
// does. 0, or -1 when none could be registered.
int open_sources(Session& session, const Settings& settings) {
  session.settings = settings;
  session.settings.unattended = true;
  session.settings.braced_references = true;
  sector_cache_init(session.book);
  if (settings.mapfile) load_gaiji_map(session.gaiji_map, settings.mapfile);
  if (settings.config) return read_config(session, settings.config);
  if (settings.file)
    return register_book_path(session.registry, session.book, settings.file, nullptr);
  if (settings.device)
    return load_disc_catalog(session.registry, session.book, settings.device, -1);
  return -1;
}

// The server's shared counters: connections now served.
struct ServerCounters {
  std::atomic<size_t> active{0};
};

// The number of the next connection of this process, for its msg-id: the
// process id, this number and the time make every banner's msg-id unique.
std::atomic<uint64_t> next_connection{1};

}  // namespace

bool parse_serve_address(std::string_view text, ServeOptions& options, std::string& error) {
  std::string_view host;
  std::string_view port = text;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5) {
    error = "no port number";
    return false;
  }
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') {
      error = "the port is not a number";
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) {
    error = "the port is beyond 65535";
    return false;
  }
  options.port = static_cast<uint16_t>(value);
  if (host.empty()) host = "127.0.0.1";
  if (!platform::parse_net_address(host, options.address)) {
    error = "not a numeric address";
    return false;
  }
  return true;
}

bool address_allowed(const ServeOptions& options, const platform::NetAddress& address) {
  for (const platform::NetNetwork& n : options.deny)
    if (platform::net_contains(n, address)) return false;
  if (options.allow.empty()) return true;
  for (const platform::NetNetwork& n : options.allow)
    if (platform::net_contains(n, address)) return true;
  return false;
}

int copy_registration(Session& session, const Session& registered) {
  session.settings = registered.settings;
  session.settings.unattended = true;
  session.settings.braced_references = true;
  sector_cache_init(session.book);
  // The files inside ISO 9660 volumes that the books were found in.
  session.book.sector_reader.windows = registered.book.sector_reader.windows;
  if (copy_gaiji_map(session.gaiji_map, registered.gaiji_map) != 0) return -1;
  for (const DictionaryEntry* e = registered.registry.entries; e; e = e->next) {
    if (register_dictionary(session.registry, e->kind, e->path, e->title, e->file_number,
                            e->second_number, e->third_number) != 0)
      return -1;
    DictionaryEntry* copy = session.registry.entries;
    while (copy->next) copy = copy->next;
    copy->first_sector = e->first_sector;
    copy->sector_count = e->sector_count;
  }
  return 0;
}

std::shared_ptr<const ServedBooks> load_served_books(const Settings& settings, std::string& why) {
  auto books = std::make_shared<ServedBooks>();
  Session& session = books->registered;
  if (open_sources(session, settings) != 0 || session.registry.count == 0) {
    why = "the sources do not load";
    return nullptr;
  }
  // One dictionary that opens is enough: the others answer as they can.
  bool opened = false;
  for (DictionaryEntry* e = session.registry.entries; e && !opened; e = e->next)
    opened = open_dictionary(session, e) == 0;
  if (!opened) {
    why = "no dictionary opens";
    return nullptr;
  }
  return books;
}

void serve_connection(const Session& registered, const ServeOptions& options, int in_fd, int out_fd,
                      const std::string& peer) {
  const std::string who = options.log_addresses && !peer.empty() ? peer + " " : "";
  auto session = std::make_unique<Session>();
  if (copy_registration(*session, registered) != 0) {
    platform::write_all(out_fd, "420 server temporarily unavailable\r\n");
    return;
  }
  SessionBooks books(*session);
  // A connection that could read none of the books would be greeted as if
  // all were well and then find nothing: it is turned away until they open.
  if (!books.open_any()) {
    platform::log_line("dic: " + who + "no dictionary opens; the client gets 420");
    platform::write_all(out_fd, "420 server temporarily unavailable\r\n");
    return;
  }
  DictConnection connection(books, options.limits);
  connection.server_name = std::string("dic ") + kVersion;
  connection.server_info = "Japanese CD-ROM dictionaries, read by dic";
  const int64_t start = platform::monotonic_ms();
  std::string msg_id = "<";
  msg_id.append(std::to_string(platform::process_id()))
      .append(".")
      .append(std::to_string(next_connection.fetch_add(1)))
      .append(".")
      .append(std::to_string(start))
      .append("@dic>");
  connection.msg_id = std::move(msg_id);
  connection.log = [&who](const std::string& line) { platform::log_line("dic: " + who + line); };
  dict_open(connection);
  int64_t last_input = start;
  char buffer[4096];
  while (!connection.closed) {
    if (!connection.output.empty()) {
      if (!platform::write_all(out_fd, connection.output)) return;
      connection.output.clear();
    }
    const int64_t now = platform::monotonic_ms();
    if (platform::stop_signal_came()) {
      platform::write_all(out_fd, "421 server shutting down\r\n");
      return;
    }
    if (options.idle_seconds > 0 && now - last_input >= options.idle_seconds * 1000LL) {
      platform::write_all(out_fd, "421 idle timeout, closing\r\n");
      return;
    }
    if (options.connection_seconds > 0 && now - start >= options.connection_seconds * 1000LL) {
      platform::write_all(out_fd, "421 connection time limit, closing\r\n");
      return;
    }
    long n = platform::read_with_timeout(in_fd, buffer, sizeof buffer, kPollMs);
    if (n == -2) continue;
    if (n <= 0) return;
    last_input = platform::monotonic_ms();
    std::string_view rest(buffer, static_cast<size_t>(n));
    while (!rest.empty() && !connection.closed) {
      rest.remove_prefix(dict_feed(connection, rest));
      if (connection.output.empty()) continue;
      if (!platform::write_all(out_fd, connection.output)) return;
      connection.output.clear();
    }
  }
  platform::write_all(out_fd, connection.output);
}

bool parse_networks(std::string_view list, std::vector<platform::NetNetwork>& networks) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (item.empty()) continue;
    platform::NetNetwork network;
    if (!platform::parse_net_network(item, network)) return false;
    networks.push_back(network);
  }
  return true;
}

bool read_serve_options(const Settings& settings, ServeOptions& options) {
  platform::parse_net_address("127.0.0.1", options.address);
  options.max_clients =
      settings.serve_clients > 0 ? static_cast<size_t>(settings.serve_clients) : 1;
  options.idle_seconds = settings.serve_idle > 0 ? settings.serve_idle : 0;
  options.connection_seconds = settings.serve_time > 0 ? settings.serve_time : 0;
  options.limits.max_queries =
      settings.serve_queries > 0 ? static_cast<size_t>(settings.serve_queries) : 0;
  options.log_addresses = settings.serve_log_hosts;
  if ((settings.serve_allow && !parse_networks(settings.serve_allow, options.allow)) ||
      (settings.serve_deny && !parse_networks(settings.serve_deny, options.deny))) {
    platform::err_write("dic: --serve_allow, --serve_deny: not an address or ADDRESS/BITS\n");
    return false;
  }
  return true;
}

int serve_books(Session& session) {
  const Settings& settings = session.settings;
  ServeOptions options;
  if (!read_serve_options(settings, options)) return 1;
  platform::ignore_broken_pipe();
  // inetd may hand the connection over as standard error too: nothing may
  // be written there then, and the log goes to syslog.
  if (settings.inetd && platform::standard_error_is_connection()) {
    platform::quiet_standard_error();
    platform::log_to_syslog("dic");
  } else if (settings.serve_syslog) {
    platform::log_to_syslog("dic");
  }
  if (session.registry.count == 0) {
    platform::err_write("dic: no book to serve\n");
    return 1;
  }
  if (settings.inetd) {
    // The allow and deny lists hold for a client that inetd hands over.
    platform::NetAddress peer;
    uint16_t peer_port = 0;
    std::string peer_text;
    if (platform::socket_peer(0, peer, peer_port)) {
      if (!address_allowed(options, peer)) {
        platform::write_all(1, "530 access denied\r\n");
        return 0;
      }
      peer_text = platform::net_peer_text(peer, peer_port);
    }
    serve_connection(session, options, 0, 1, peer_text);
    return 0;
  }
  std::string error;
  if (!parse_serve_address(settings.serve, options, error)) {
    platform::err_printf("dic: --serve %s: %s\n", settings.serve, error.c_str());
    return 1;
  }
  // Each connection opens the books in a session of its own: a book file
  // is mapped once for all of them rather than once a connection.
  platform::share_file_mappings(true);
  std::shared_ptr<const ServedBooks> books = load_served_books(settings, error);
  if (!books) {
    platform::err_printf("dic: no book to serve: %s\n", error.c_str());
    return 1;
  }
  int listener = platform::listen_tcp(options.address, options.port, error);
  if (listener < 0) {
    platform::err_printf("dic: cannot listen on %s port %u: %s\n",
                         platform::net_address_text(options.address).c_str(),
                         static_cast<unsigned>(options.port), error.c_str());
    return 1;
  }
  platform::catch_server_signals();
  // The port taken goes to standard error also when the log goes to
  // syslog: who started the server learns it there, as its errors.
  const std::string serving = "dic: serving " + std::to_string(books->registered.registry.count) +
                              " dictionaries on " + platform::net_address_text(options.address) +
                              " port " + std::to_string(platform::bound_port(listener));
  if (settings.serve_syslog) platform::err_write((serving + "\n").c_str());
  platform::log_line(serving);
  auto counters = std::make_shared<ServerCounters>();
  while (!platform::stop_signal_came()) {
    if (platform::take_reload_signal()) {
      // The new registration replaces the old one only when it serves;
      // connections already open keep the books they began with.
      std::string why;
      if (std::shared_ptr<const ServedBooks> fresh = load_served_books(settings, why)) {
        books = std::move(fresh);
        platform::release_unused_file_mappings();
        platform::log_line("dic: configuration reloaded: " +
                           std::to_string(books->registered.registry.count) + " dictionaries");
      } else {
        platform::log_line("dic: reload failed (" + why + "); still serving the " +
                           std::to_string(books->registered.registry.count) +
                           " dictionaries loaded before");
      }
    }
    platform::NetAddress peer;
    uint16_t peer_port = 0;
    int fd = platform::accept_connection(listener, kPollMs, peer, peer_port);
    if (fd < 0) continue;
    if (!address_allowed(options, peer)) {
      platform::write_all(fd, "530 access denied\r\n");
      platform::close_descriptor(fd);
      continue;
    }
    if (counters->active.load() >= options.max_clients) {
      platform::write_all(fd, "420 server temporarily unavailable\r\n");
      platform::close_descriptor(fd);
      continue;
    }
    ++counters->active;
    std::string peer_text = platform::net_peer_text(peer, peer_port);
    std::thread([counters, books, options, fd, peer_text] {
      serve_connection(books->registered, options, fd, fd, peer_text);
      platform::close_connection(fd);
      --counters->active;
    }).detach();
  }
  platform::close_descriptor(listener);
  // The connections see the signal within a poll and close.
  for (int i = 0; i < 100 && counters->active.load() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs / 4));
  platform::log_line("dic: server ended");
  return 0;
}

}  // namespace dic
