/*
 * Tests the server from its text parsing up to whole connections. Tables of cases check the serve
 * address, the allow and deny lists and the peer text. The connection tests write a small EDICT
 * book to a temporary directory, register it with load_served_books and hand one end of a socket
 * pair to serve_connection, so no port is listened on. What one connection answers alone is the
 * measure for the answers of many threads at once.
 */
#include "server/dict_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"
#include "authoring/files.h"
#include "platform/sector_source.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

TEST(DictServer, ReadsTheServeAddress) {
  struct AddressCase {
    const char* text;
    bool ok;
    const char* address;
    unsigned port;
  };
  // A port alone, or with nothing before its colon, goes with 127.0.0.1. An IPv6 address needs its
  // brackets and the colon after them, and a host name such as localhost is refused. Ports run
  // from 0 to 65535, so 65536 and a number too long for any integer type both fail.
  const AddressCase cases[] = {
      {"2628", true, "127.0.0.1", 2628},
      {"127.0.0.1:2629", true, "127.0.0.1", 2629},
      {"0.0.0.0:2628", true, "0.0.0.0", 2628},
      {"[::1]:2628", true, "::1", 2628},
      {"[::]:0", true, "::", 0},
      {":2628", true, "127.0.0.1", 2628},
      {"65535", true, "127.0.0.1", 65535},
      {"65536", false, "", 0},
      {"", false, "", 0},
      {"host:", false, "", 0},
      {"localhost:2628", false, "", 0},
      {"1.2.3.4:26a8", false, "", 0},
      {"[::1]2628", false, "", 0},
      {"[::1", false, "", 0},
      {"99999999999999999999", false, "", 0},
  };
  for (const AddressCase& c : cases) {
    // Fresh options for each case, so that an address or port left by the case before cannot pass
    // for a parsed one.
    ServeOptions options;
    std::string error;
    EXPECT_EQ(parse_serve_address(c.text, options, error), c.ok) << c.text;
    // A refused text must also give its reason; the address and port of such a case are fillers
    // and are not compared.
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(platform::net_address_text(options.address), c.address) << c.text;
    EXPECT_EQ(options.port, c.port) << c.text;
  }
}

TEST(DictServer, AllowAndDenyByAddressAndNetwork) {
  struct ListCase {
    const char* allow;
    const char* deny;
    const char* address;
    bool let_in;
  };
  const ListCase cases[] = {
      {"", "", "203.0.113.9", true},
      {"127.0.0.0/8", "", "127.0.0.1", true},
      {"127.0.0.0/8", "", "127.255.1.2", true},
      {"127.0.0.0/8", "", "128.0.0.1", false},
      {"192.168.1.0/24,::1", "", "::1", true},
      {"192.168.1.0/24,::1", "", "192.168.1.77", true},
      {"192.168.1.0/24,::1", "", "192.168.2.77", false},
      {"10.0.0.0/8", "10.1.0.0/16", "10.1.2.3", false},
      {"10.0.0.0/8", "10.1.0.0/16", "10.2.2.3", true},
      {"", "203.0.113.9", "203.0.113.9", false},
      {"", "203.0.113.9", "203.0.113.8", true},
      {"0.0.0.0/0", "", "198.51.100.1", true},
      {"0.0.0.0/0", "", "2001:db8::1", false},
      {"2001:db8::/32", "", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "", "2001:db9::1", false},
      {"10.0.0.1/31", "", "10.0.0.0", true},
      {"10.0.0.1/31", "", "10.0.0.2", false},
      // An IPv4 client of an IPv6 socket, and networks written either way.
      {"127.0.0.0/8", "", "::ffff:127.0.0.1", true},
      {"", "127.0.0.0/8", "::ffff:127.0.0.1", false},
      {"::ffff:0:0/96", "", "10.1.2.3", true},
      {"::ffff:0:0/96", "", "::1", false},
      {"::ffff:127.0.0.0/104", "", "127.9.9.9", true},
      {"::ffff:127.0.0.0/104", "", "128.0.0.1", false},
      {"::ffff:127.0.0.1", "", "127.0.0.1", true},
      {"::1", "", "::ffff:0.0.0.1", false},
  };
  for (const ListCase& c : cases) {
    ServeOptions options;
    // An empty list parses successfully and adds no network. parse_networks appends, so the
    // options are made anew for each case.
    ASSERT_TRUE(parse_networks(c.allow, options.allow)) << c.allow;
    ASSERT_TRUE(parse_networks(c.deny, options.deny)) << c.deny;
    platform::NetAddress address;
    ASSERT_TRUE(platform::parse_net_address(c.address, address)) << c.address;
    EXPECT_EQ(address_allowed(options, address), c.let_in)
        << c.allow << " / " << c.deny << " / " << c.address;
  }
  // A prefix may not be longer than its address, 32 bits for IPv4 and 128 for IPv6, the mapped
  // form included. A missing, negative, zero-padded or trailing-junk length is refused as well,
  // and so is a name.
  for (const char* bad : {"10.0.0.0/33", "::/129", "::ffff:0:0/129", "10.0.0.0/", "10.0.0.0/8x",
                          "name", "10.0.0.0/-1", "1.2.3.4/0008"}) {
    std::vector<platform::NetNetwork> networks;
    EXPECT_FALSE(parse_networks(bad, networks)) << bad;
  }
}

// The peer as a log line names it reads back as the address and port it was.
TEST(DictServer, PeerTextRoundTrips) {
  struct PeerCase {
    const char* address;
    uint16_t port;
    const char* text;
  };
  // The brackets keep the last group of an IPv6 address apart from the port, as in
  // [2001:db8::1:0]:65535. A mapped address is written as plain IPv4, without brackets.
  const PeerCase cases[] = {
      {"127.0.0.1", 40000, "127.0.0.1:40000"},
      {"::1", 2628, "[::1]:2628"},
      {"::ffff:127.0.0.1", 1, "127.0.0.1:1"},
      {"2001:db8::1:0", 65535, "[2001:db8::1:0]:65535"},
      {"::", 0, "[::]:0"},
  };
  for (const PeerCase& c : cases) {
    platform::NetAddress address;
    ASSERT_TRUE(platform::parse_net_address(c.address, address)) << c.address;
    const std::string text = platform::net_peer_text(address, c.port);
    EXPECT_EQ(text, c.text);
    ServeOptions back;
    std::string error;
    ASSERT_TRUE(parse_serve_address(text, back, error)) << text << ": " << error;
    EXPECT_EQ(std::memcmp(back.address.bytes, address.bytes, 16), 0) << text;
    EXPECT_EQ(back.address.v4, address.v4) << text;
    EXPECT_EQ(back.port, c.port) << text;
  }
}

// The first line is the header of an EDICT file. Each line after it is an entry: the written form,
// its reading in brackets, then the glosses between slashes.
const char kServedEdict[] =
    "？？？ /EDICT, server test/\n"
    "水 [みず] /(n) water/\n"
    "水着 [みずぎ] /(n) swimsuit/\n"
    "犬 [いぬ] /(n) dog/\n"
    "猫 [ねこ] /(n) cat/\n"
    "食べる [たべる] /(v1,vt) to eat/\n";

// The answers of one connection to the commands, without the banner (whose
// msg-id differs a connection).
std::string converse(const Session& registered, const std::string& commands) {
  // ends[0] is the client's end; ends[1] is the server's, used for both input and output.
  int ends[2];
  // A failure comes back as text, since a fatal gtest assertion cannot be used in a function that
  // returns a value.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return "no socket pair";
  // The commands and their answers fit in the socket's buffers.
  if (write(ends[0], commands.data(), commands.size()) != static_cast<ssize_t>(commands.size()))
    return "short write";
  // The server meets the end of its input after the last command instead of waiting for more,
  // while this end can still read.
  shutdown(ends[0], SHUT_WR);
  ServeOptions options;
  // Runs to its end in this same thread before any answer is read, so answers larger than the
  // buffers would block here for good.
  serve_connection(registered, options, ends[1], ends[1], "");
  // Must come before the reading loop, which ends only when the other end is closed.
  close(ends[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  const size_t banner = got.find("\r\n");
  return banner == std::string::npos ? got : got.substr(banner + 2);
}

// Connections in threads of their own, each a session copied from one
// registration over one shared mapping of the book, answer as one alone.
TEST(DictServerThreads, ConnectionsShareOneRegistration) {
  testing_support::TestDir dir;
  const std::string path = dir.file("served.book");
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  ASSERT_EQ(authoring::add_edict_to_book(kServedEdict, book, stats, error), 0) << error;
  ASSERT_TRUE(authoring::write_file(path, book.build()));
  // Turned on before the book is loaded, and off again only after the registration is released at
  // the end.
  platform::share_file_mappings(true);
  Settings settings;
  settings.file = path.c_str();
  std::shared_ptr<const ServedBooks> books = load_served_books(settings, error);
  ASSERT_NE(books, nullptr) << error;

  // The database is called served after the file name served.book. The words cover a written form,
  // a gloss, readings, an inflected form (食べた) and a word without an entry, which brings the 552
  // answer.
  std::string commands;
  for (const char* word : {"水", "water", "いぬ", "食べた", "ねこ", "nothing"})
    commands += std::string("DEFINE served ") + word + "\r\nMATCH * prefix " + word + "\r\n";
  commands += "SHOW DB\r\nQUIT\r\n";
  // Checked by itself first: otherwise threads that all gave the same wrong answer would still
  // agree with it.
  const std::string alone = converse(books->registered, commands);
  EXPECT_NE(alone.find("みず【水】\r\n(n) water\r\n.\r\n250 ok"), std::string::npos) << alone;
  EXPECT_NE(alone.find("たべる【食べる】"), std::string::npos) << alone;
  EXPECT_NE(alone.find("552 no match"), std::string::npos) << alone;
  ASSERT_TRUE(alone.size() > 2 && alone.compare(alone.size() - 9, 9, "221 bye\r\n") == 0) << alone;

  constexpr int kThreads = 6;
  constexpr int kRounds = 5;
  // Sized in full before the threads start and not resized after, so each thread writes slots of
  // its own without a lock: thread 2 in round 3 writes slot 2 * 5 + 3 = 13.
  std::vector<std::string> got(kThreads * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r)
        got[t * kRounds + r] = converse(books->registered, commands);
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& answer : got) EXPECT_EQ(answer, alone);
  books.reset();
  platform::share_file_mappings(false);
}

// A registration none of whose books opens is refused; a connection over
// books that cannot be opened any more is answered 420 without a banner.
TEST(DictServerThreads, BooksThatDoNotOpen) {
  testing_support::TestDir dir;
  const std::string path = dir.file("gone.book");
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  ASSERT_EQ(authoring::add_edict_to_book(kServedEdict, book, stats, error), 0) << error;
  ASSERT_TRUE(authoring::write_file(path, book.build()));
  Settings settings;
  settings.file = path.c_str();
  std::shared_ptr<const ServedBooks> books = load_served_books(settings, error);
  ASSERT_NE(books, nullptr) << error;
  // Removed after the registration succeeded: a connection copies the registration without reading
  // the source, so the loss shows only when it opens the book.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // A string of its own, so that text left in error cannot pass for the reason of this failure.
  std::string missing;
  EXPECT_EQ(load_served_books(settings, missing), nullptr);
  EXPECT_FALSE(missing.empty());

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_EQ(write(ends[0], "SHOW DB\r\n", 9), 9);
  serve_connection(books->registered, ServeOptions(), ends[1], ends[1], "");
  close(ends[1]);
  char buffer[256] = {};
  const ssize_t n = read(ends[0], buffer, sizeof buffer - 1);
  close(ends[0]);
  // The whole output is compared, which also proves that neither a banner nor an answer to the
  // waiting SHOW DB was sent. A failed read counts as an empty answer.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0),
            "420 server temporarily unavailable\r\n");
}

}  // namespace
}  // namespace dic
