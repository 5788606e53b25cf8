#include "platform/web/SystemProxy.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <optional>

#include "tests/support/TestSupport.h"

using platform::SystemProxyFor;

namespace {

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Clears the proxy variables for one test and puts the old values back after it.
class ProxyVariables {
 public:
  ProxyVariables() {
    for (const char* name : kProxyVariables) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
  }
  ~ProxyVariables() {
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(SystemProxyTest, VariablesChooseByScheme) {
  ProxyVariables env;
  EXPECT_EQ("", SystemProxyFor("http://example.com/file"));

  env.Set("http_proxy", "http://us%3Aer:p%40ss@127.0.0.1:3128");
  EXPECT_EQ("http://us%3Aer:p%40ss@127.0.0.1:3128", SystemProxyFor("http://example.com/file"));
  // http_proxy is for http only.
  EXPECT_EQ("", SystemProxyFor("https://example.com/file"));

  env.Set("https_proxy", "socks5h://u:p@10.1.2.3:1080");
  EXPECT_EQ("socks5://u:p@10.1.2.3:1080", SystemProxyFor("https://example.com/file"));
  EXPECT_EQ("http://us%3Aer:p%40ss@127.0.0.1:3128", SystemProxyFor("http://example.com/"));

  // A host and port alone is an HTTP proxy; a missing port is 1080.
  env.Set("https_proxy", "10.9.9.9:8080");
  EXPECT_EQ("http://10.9.9.9:8080", SystemProxyFor("https://example.com/"));
  env.Set("https_proxy", "http://[::1]");
  EXPECT_EQ("http://[::1]:1080", SystemProxyFor("https://example.com/"));

  // Nothing but web addresses goes through a proxy.
  EXPECT_EQ("", SystemProxyFor("ftp://example.com/"));
  EXPECT_EQ("", SystemProxyFor("not a url"));
}

TEST(SystemProxyTest, UpperCaseAndAllProxy) {
  ProxyVariables env;
  // A web server's CGI environment can set HTTP_PROXY from a request field: never used.
  env.Set("HTTP_PROXY", "http://10.0.0.1:1");
  EXPECT_EQ("", SystemProxyFor("http://example.com/"));
  env.Set("HTTPS_PROXY", "http://10.0.0.2:2");
  EXPECT_EQ("http://10.0.0.2:2", SystemProxyFor("https://example.com/"));
  env.Set("ALL_PROXY", "socks5://10.0.0.3:3");
  EXPECT_EQ("socks5://10.0.0.3:3", SystemProxyFor("http://example.com/"));
  EXPECT_EQ("http://10.0.0.2:2", SystemProxyFor("https://example.com/"));
  // Lower case wins over upper case.
  env.Set("all_proxy", "socks4a://10.0.0.4:4");
  EXPECT_EQ("socks4a://10.0.0.4:4", SystemProxyFor("http://example.com/"));
  // A kind no caller can use is no proxy at all.
  env.Set("all_proxy", "https://10.0.0.5:5");
  EXPECT_EQ("", SystemProxyFor("http://example.com/"));
}

TEST(SystemProxyTest, NoProxyNamesHostsDomainsAndRanges) {
  ProxyVariables env;
  env.Set("http_proxy", "http://10.0.0.1:3128");
  env.Set("https_proxy", "http://10.0.0.1:3128");
  env.Set("no_proxy", " localhost, .inner.test,example.com ,10.0.0.0/8,[::1]");
  for (const char* direct :
       {"http://localhost:8080/x", "https://a.inner.test/", "http://example.com/",
        "https://www.example.com/x", "http://10.20.30.40/", "http://[::1]:99/"}) {
    EXPECT_EQ("", SystemProxyFor(direct)) << direct;
  }
  for (const char* proxied : {"http://inner.test.org/", "https://notexample.com/",
                              "http://11.0.0.1/", "https://127.0.0.1/"}) {
    EXPECT_EQ("http://10.0.0.1:3128", SystemProxyFor(proxied)) << proxied;
  }
  env.Set("NO_PROXY", "*");
  EXPECT_EQ("http://10.0.0.1:3128", SystemProxyFor("http://11.0.0.1/"));
  unsetenv("no_proxy");
  EXPECT_EQ("", SystemProxyFor("http://11.0.0.1/"));
}

// Runs the named DISABLED_ case of DesktopSettings in a process of its own (GIO chooses its
// resolver once per process) with the desktop's settings in memory.
void RunDesktopCase(const std::string& name) {
  kvtest::TempDir dir;
  const std::string out = (dir / "child.txt").string();
  kvtest::ChildProcess child;
  ASSERT_TRUE(child.Start(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
       "--gtest_filter=DesktopSettings.DISABLED_" + name},
      out, {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "memory"}}));
  const int status = child.Wait(std::chrono::seconds(60));
  const std::string log = kvtest::ReadFile(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(std::string::npos, log.find("[  PASSED  ] 1 test.")) << log;
}

// The desktop's proxy settings, as the settings dialog writes them.
void SetDesktopProxy(const char* mode, const char* host, int port, const char* user,
                     const char* password) {
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GSettings* http = g_settings_new("org.gnome.system.proxy.http");
  const char* const none[] = {nullptr};
  g_settings_set_strv(proxy, "ignore-hosts", none);
  g_settings_set_string(http, "host", host);
  g_settings_set_int(http, "port", port);
  g_settings_set_boolean(http, "use-authentication", user != nullptr);
  g_settings_set_string(http, "authentication-user", user ? user : "");
  g_settings_set_string(http, "authentication-password", password ? password : "");
  g_settings_set_string(proxy, "mode", mode);
  g_settings_sync();
  // The resolver learns of the change through the settings' signals.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_object_unref(http);
  g_object_unref(proxy);
}

TEST(DesktopSettings, DISABLED_ManualProxyWithCredentials) {
  ProxyVariables env;
  SetDesktopProxy("manual", "127.0.0.1", 3128, "al:ice", "s@cret");
  EXPECT_EQ("http://al%3Aice:s%40cret@127.0.0.1:3128", SystemProxyFor("http://example.com/"));
  EXPECT_EQ("http://al%3Aice:s%40cret@127.0.0.1:3128", SystemProxyFor("https://example.com/"));
  // Set variables decide, as for every command-line tool.
  env.Set("https_proxy", "http://10.0.0.1:1");
  EXPECT_EQ("http://10.0.0.1:1", SystemProxyFor("https://example.com/"));
  EXPECT_EQ("", SystemProxyFor("http://example.com/"));
}

TEST(DesktopSettings, DISABLED_VariablesCountWhenTheDesktopSaysNone) {
  ProxyVariables env;
  SetDesktopProxy("none", "127.0.0.1", 3128, nullptr, nullptr);
  EXPECT_EQ("", SystemProxyFor("http://example.com/"));
  env.Set("http_proxy", "http://u:p@10.0.0.1:8080");
  EXPECT_EQ("http://u:p@10.0.0.1:8080", SystemProxyFor("http://example.com/"));
}

TEST(SystemProxyTest, DesktopSettings) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
  ASSERT_NE(nullptr, schema) << "gsettings-desktop-schemas is not installed";
  g_settings_schema_unref(schema);
  RunDesktopCase("ManualProxyWithCredentials");
  RunDesktopCase("VariablesCountWhenTheDesktopSaysNone");
}

}  // namespace
