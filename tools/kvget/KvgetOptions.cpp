#include "tools/kvget/KvgetOptions.h"

#include <charconv>
#include <cstdint>

#include "kvhttp/net/ParsedUrl.h"
#include "kvhttp/net/ProxyUrl.h"

namespace kvget {

const char* const kUsage =
    "usage: kvget [-n CONNECTIONS] [--proxy socks5://user:pass@host:port | "
    "http://user:pass@host:port]\n"
    "             [--limit BYTES_PER_S] [--timeout S] [--size BYTES] [--insecure] URL OUTPUT\n";

namespace {

bool Number(const std::string& text, long long low, long long high, long long& out) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  Options o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "-n" || a == "--connections") {
      if (!value(v)) return false;
      if (!Number(v, 1, 64, n)) {
        error = "bad connection count \"" + v + "\" (1 to 64)";
        return false;
      }
      o.connections = static_cast<int>(n);
    } else if (a == "--proxy") {
      if (!value(v) || !kvhttp::ParseProxyUrl(v, o.proxy, error)) return false;
      o.proxyText = v;
    } else if (a == "--limit") {
      if (!value(v)) return false;
      if (!Number(v, 1, INT32_MAX, n)) {
        error = "bad rate limit \"" + v + "\" (bytes per second, at least 1)";
        return false;
      }
      o.limit = static_cast<std::int32_t>(n);
    } else if (a == "--timeout") {
      if (!value(v)) return false;
      if (!Number(v, 1, 86400, n)) {
        error = "bad time-out \"" + v + "\" (seconds, 1 to 86400)";
        return false;
      }
      o.timeout = static_cast<std::int32_t>(n);
    } else if (a == "--size") {
      if (!value(v)) return false;
      if (!Number(v, 0, INT64_MAX, n)) {
        error = "bad size \"" + v + "\" (bytes)";
        return false;
      }
      o.expectedSize = n;
    } else if (a == "--insecure") {
      o.insecure = true;
    } else if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    error = "expected URL and OUTPUT";
    return false;
  }
  o.url = positional[0];
  o.output = positional[1];
  boost::system::error_code ec;
  kvhttp::ParsedUrl url = kvhttp::ParseUrl(o.url, ec);
  if (ec || (url.protocol != "http" && url.protocol != "https")) {
    error = "not an http or https URL: " + o.url;
    return false;
  }
  if (o.output.empty()) {
    error = "empty OUTPUT";
    return false;
  }
  out = o;
  return true;
}

}  // namespace kvget
