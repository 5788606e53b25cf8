#include "kvhttp/net/ProxyUrl.h"

#include <gtest/gtest.h>

namespace kvhttp {
namespace {

TEST(ProxyUrl, KindsUsersAndPasswords) {
  ProxySettings p;
  std::string error;
  ASSERT_TRUE(ParseProxyUrl("http://alice:s3%40cr%3At@proxy.example:3128", p, error)) << error;
  EXPECT_EQ(p.type, proxy_http_pw);
  EXPECT_EQ(p.host, "proxy.example");
  EXPECT_EQ(p.port, 3128);
  EXPECT_EQ(p.username, "alice");
  EXPECT_EQ(p.password, "s3@cr:t");
  // An "@" left unencoded in the password: the host follows the last one.
  ASSERT_TRUE(ParseProxyUrl("socks5://bob:p@ss@127.0.0.1:1080", p, error)) << error;
  EXPECT_EQ(p.type, proxy_socks5_pw);
  EXPECT_EQ(p.password, "p@ss");
  EXPECT_EQ(p.host, "127.0.0.1");
  ASSERT_TRUE(ParseProxyUrl("socks5://[::1]:1080", p, error));
  EXPECT_EQ(p.type, proxy_socks5);
  EXPECT_EQ(p.host, "::1");
  ASSERT_TRUE(ParseProxyUrl("http://h:8080", p, error));
  EXPECT_EQ(p.type, proxy_http);
  ASSERT_TRUE(ParseProxyUrl("", p, error));
  EXPECT_EQ(p.type, proxy_none);
}

TEST(ProxyUrl, RefusesWhatIsNoProxy) {
  ProxySettings p;
  std::string error;
  for (const char* bad :
       {"ftp://h:21", "http://h", "http://h:0", "http://h:65536", "h:3128", "http://a:%zz@h:1"}) {
    EXPECT_FALSE(ParseProxyUrl(bad, p, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace kvhttp
