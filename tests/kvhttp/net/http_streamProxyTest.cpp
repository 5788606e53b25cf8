#include <gtest/gtest.h>

#include <thread>

#include "kvhttp/net/http_stream.h"
#include "tests/kvhttp/support/FaultServer.h"
#include "tests/kvhttp/support/ProxyServers.h"

namespace kvhttp {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

class HttpStreamProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // Fetches `url` through `proxy`; the body, or empty with `ec` set.
  std::string Fetch(const ProxySettings& proxy, const std::string& url, error_code& ec,
                    const std::string& ca_file = "",
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    stream_ = std::make_unique<http_stream>(io_);
    stream_->SetProxy(proxy);
    stream_->SetOpenTimeout(timeout);
    if (!ca_file.empty()) stream_->SetCaFile(ca_file);
    const ParsedUrl u = ParseUrl(url, ec);
    if (ec) return {};
    stream_->Open(u, ec);
    if (ec) return {};
    std::string body;
    char buf[4096];
    for (;;) {
      const std::size_t n = stream_->ReadSome(asio::buffer(buf), ec);
      body.append(buf, n);
      if (ec || n == 0) break;
    }
    if (ec == asio::error::eof) ec.clear();
    return body;
  }

  static ProxySettings Proxy(int type, int port, const std::string& user = "",
                             const std::string& password = "") {
    ProxySettings p;
    p.type = type;
    p.host = "127.0.0.1";
    p.port = port;
    p.username = user;
    p.password = password;
    return p;
  }

  // An https server with a certificate for 127.0.0.1, for tunnels.
  void StartTls() {
    ASSERT_TRUE(kvtest::MakeTestCertificates(tls_dir_ / "certs", {"127.0.0.1"}, certs_));
    std::filesystem::create_directories(tls_dir_ / "www");
    kvtest::WriteFile(tls_dir_ / "www/t.txt", "through the tunnel");
    for (const auto& d : {tls_dir_.path(), tls_dir_ / "www"})
      std::filesystem::permissions(d, std::filesystem::perms::all);
    kvtest::NginxOptions o;
    o.root = tls_dir_ / "www";
    o.tls = true;
    o.certFile = certs_.serverCert;
    o.keyFile = certs_.serverKey;
    ASSERT_TRUE(nginx_.Start(o));
  }

  kvtest::FaultServer server_;
  kvtest::TempDir tls_dir_;
  kvtest::TestCertificates certs_;
  kvtest::NginxServer nginx_;
  asio::io_context io_;
  std::unique_ptr<http_stream> stream_;
};

TEST_F(HttpStreamProxyTest, HttpProxyPlainAndTunnel) {
  kvtest::SquidProxy squid;
  ASSERT_TRUE(squid.Start()) << squid.Log();
  error_code ec;
  const std::string url = server_.Url("/file?size=50000");
  EXPECT_EQ(Fetch(Proxy(proxy_http, squid.port()), url, ec),
            kvtest::FaultServer::FileBytes(0, 50000));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(stream_->RequestOptionsSent().find(kPath), url) << "a proxy gets the absolute URL";
  EXPECT_EQ(stream_->RequestOptionsSent().find("Proxy-Connection"), "close");

  StartTls();
  EXPECT_EQ(Fetch(Proxy(proxy_http, squid.port()), nginx_.BaseUrl() + "/t.txt", ec,
                  certs_.caCert.string()),
            "through the tunnel");
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(stream_->RequestOptionsSent().find(kPath), "/t.txt");
  stream_.reset();  // squid logs a tunnel when it closes
  std::string log;
  for (int i = 0; i < 100 && log.find("CONNECT") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = squid.AccessLog();
  }
  EXPECT_NE(log.find("GET " + server_.Url("/file")), std::string::npos) << log;
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(nginx_.port())), std::string::npos)
      << log;
}

TEST_F(HttpStreamProxyTest, HttpProxyWithBasicAuthorisation) {
  kvtest::SquidProxy squid;
  ASSERT_TRUE(squid.Start("alice", "s3cret")) << squid.Log();
  error_code ec;
  const std::string url = server_.Url("/file?size=1000");
  EXPECT_EQ(Fetch(Proxy(proxy_http_pw, squid.port(), "alice", "s3cret"), url, ec),
            kvtest::FaultServer::FileBytes(0, 1000));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(stream_->RequestOptionsSent().find("Proxy-Authorization"), "Basic YWxpY2U6czNjcmV0");

  Fetch(Proxy(proxy_http_pw, squid.port(), "alice", "wrong"), url, ec);
  EXPECT_EQ(ec, make_status_error(407));

  // Without a password in the settings, the URL's user information is the credential.
  EXPECT_EQ(
      Fetch(Proxy(proxy_http, squid.port()),
            "http://alice:s3cret@127.0.0.1:" + std::to_string(server_.port()) + "/file?size=10",
            ec),
      kvtest::FaultServer::FileBytes(0, 10));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(stream_->RequestOptionsSent().find(kPath).find("alice"), std::string::npos)
      << "credentials stay out of the request line";

  StartTls();
  EXPECT_EQ(Fetch(Proxy(proxy_http_pw, squid.port(), "alice", "s3cret"),
                  nginx_.BaseUrl() + "/t.txt", ec, certs_.caCert.string()),
            "through the tunnel");
  EXPECT_FALSE(ec) << ec.message();
  Fetch(Proxy(proxy_http, squid.port()), nginx_.BaseUrl() + "/t.txt", ec, certs_.caCert.string());
  EXPECT_EQ(ec, make_status_error(407)) << "a tunnel without credentials is refused";
}

TEST_F(HttpStreamProxyTest, SocksFourAndFiveWithoutAuthentication) {
  kvtest::DanteProxy dante;
  ASSERT_TRUE(dante.Start()) << dante.Log();
  error_code ec;
  const std::string url = server_.Url("/file?size=30000");
  EXPECT_EQ(Fetch(Proxy(proxy_socks5, dante.port()), url, ec),
            kvtest::FaultServer::FileBytes(0, 30000));
  EXPECT_FALSE(ec) << ec.message() << dante.Log();
  EXPECT_EQ(Fetch(Proxy(proxy_socks4, dante.port()), url, ec),
            kvtest::FaultServer::FileBytes(0, 30000));
  EXPECT_FALSE(ec) << ec.message() << dante.Log();

  StartTls();
  EXPECT_EQ(Fetch(Proxy(proxy_socks5, dante.port()), nginx_.BaseUrl() + "/t.txt", ec,
                  certs_.caCert.string()),
            "through the tunnel");
  EXPECT_FALSE(ec) << ec.message();
  const std::string log = dante.Log();
  EXPECT_NE(log.find(std::to_string(server_.port())), std::string::npos) << log;
  EXPECT_NE(log.find(std::to_string(nginx_.port())), std::string::npos) << log;
}

TEST_F(HttpStreamProxyTest, SocksFiveWithUserNameAndPassword) {
  kvtest::MicrosocksProxy socks;
  ASSERT_TRUE(socks.Start("bob", "pw")) << socks.Log();
  error_code ec;
  const std::string url = server_.Url("/file?size=20000");
  EXPECT_EQ(Fetch(Proxy(proxy_socks5_pw, socks.port(), "bob", "pw"), url, ec),
            kvtest::FaultServer::FileBytes(0, 20000));
  EXPECT_FALSE(ec) << ec.message();
  Fetch(Proxy(proxy_socks5_pw, socks.port(), "bob", "nope"), url, ec);
  EXPECT_EQ(ec, make_error_code(errc::socks_authentication_error));
  Fetch(Proxy(proxy_socks5, socks.port()), url, ec);
  EXPECT_EQ(ec, make_error_code(errc::socks_username_required));

  // A "proxy" that is an HTTP server waits for more of a request: the bound open ends it.
  Fetch(Proxy(proxy_socks5, server_.port()), url, ec, "", std::chrono::milliseconds(500));
  EXPECT_EQ(ec, asio::error::timed_out);
}

// Each SOCKS failure a proxy can answer maps to its own error.
TEST(HttpStreamSocksFaultTest, ScriptedProxyAnswers) {
  struct Case {
    int type;
    const char* user;
    const char* script;
    errc::http_errors expected;
  };
  const Case cases[] = {
      {proxy_socks5, "", "0400", errc::socks_unsupported_version},
      {proxy_socks5, "", "0502", errc::socks_username_required},
      {proxy_socks5, "", "05ff", errc::socks_username_required},
      {proxy_socks5_pw, "u", "0502,0200", errc::socks_unsupported_authentication_version},
      {proxy_socks5_pw, "u", "0502,0101", errc::socks_authentication_error},
      {proxy_socks5, "", "0500,04000001", errc::socks_unsupported_version},
      {proxy_socks5, "", "0500,05070001", errc::socks_command_not_supported},
      {proxy_socks5, "", "0500,05010001", errc::socks_general_failure},
      {proxy_socks4, "", "005b000000000000", errc::socks_authentication_error},
      {proxy_socks4, "ident", "005c000000000000", errc::socks_no_identd},
      {proxy_socks4, "", "005d000000000000", errc::socks_identd_error},
      {proxy_socks4, "", "0060000000000000", errc::socks_general_failure},
  };
  for (const Case& c : cases) {
    kvtest::FaultServer peer;
    ASSERT_TRUE(peer.Start({"--script", c.script}));
    asio::io_context io;
    http_stream s(io);
    ProxySettings p;
    p.type = c.type;
    p.host = "127.0.0.1";
    p.port = peer.port();
    p.username = c.user;
    p.password = "pw";
    s.SetProxy(p);
    s.SetOpenTimeout(std::chrono::seconds(10));
    error_code ec;
    s.Open(ParseUrl("http://127.0.0.1:1/x", ec), ec);
    EXPECT_EQ(ec, make_error_code(c.expected)) << c.script << ": " << ec.message();
  }
}

}  // namespace
}  // namespace kvhttp
