#include "server/dict_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dic {
namespace {

TEST(DictServer, ReadsTheServeAddress) {
  struct AddressCase {
    const char* text;
    bool ok;
    const char* address;
    unsigned port;
  };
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
    ServeOptions options;
    std::string error;
    EXPECT_EQ(parse_serve_address(c.text, options, error), c.ok) << c.text;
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
    ASSERT_TRUE(parse_networks(c.allow, options.allow)) << c.allow;
    ASSERT_TRUE(parse_networks(c.deny, options.deny)) << c.deny;
    platform::NetAddress address;
    ASSERT_TRUE(platform::parse_net_address(c.address, address)) << c.address;
    EXPECT_EQ(address_allowed(options, address), c.let_in)
        << c.allow << " / " << c.deny << " / " << c.address;
  }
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

}  // namespace
}  // namespace dic
