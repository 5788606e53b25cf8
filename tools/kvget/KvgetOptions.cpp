#include "tools/kvget/KvgetOptions.h"

#include <charconv>

#include "kvhttp/net/ParsedUrl.h"

namespace kvget {

const char* const kUsage =
    "usage: kvget [-n CONNECTIONS] [--proxy socks5://user:pass@host:port | http://host:port]\n"
    "             [--limit BYTES_PER_S] [--timeout S] [--insecure] URL OUTPUT\n";

namespace {

bool Number(const std::string& text, long long low, long long high, long long& out) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseProxy(const std::string& text, kvhttp::ProxySettings& out, std::string& error) {
  boost::system::error_code ec;
  kvhttp::ParsedUrl url = kvhttp::ParseUrl(text, ec);
  if (ec || url.host.empty() || url.port.empty()) {
    error = "bad proxy \"" + text + "\": expected SCHEME://[user:pass@]host:port";
    return false;
  }
  long long port = 0;
  if (!Number(url.port, 1, 65535, port)) {
    error = "bad proxy port \"" + url.port + "\"";
    return false;
  }
  kvhttp::ProxySettings p;
  p.host = url.host;
  p.port = static_cast<std::int32_t>(port);
  const bool withUser = !url.user_info.empty();
  if (withUser) {
    auto colon = url.user_info.find(':');
    p.username = url.user_info.substr(0, colon);
    if (colon != std::string::npos) p.password = url.user_info.substr(colon + 1);
  }
  if (url.protocol == "socks5" || url.protocol == "socks5h") {
    p.type = withUser ? kvhttp::proxy_socks5_pw : kvhttp::proxy_socks5;
  } else if (url.protocol == "socks4" || url.protocol == "socks4a") {
    p.type = kvhttp::proxy_socks4;
  } else if (url.protocol == "http") {
    p.type = withUser ? kvhttp::proxy_http_pw : kvhttp::proxy_http;
  } else {
    error = "unsupported proxy scheme \"" + url.protocol + "\" (socks4, socks5 or http)";
    return false;
  }
  out = p;
  return true;
}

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
      if (!value(v) || !ParseProxy(v, o.proxy, error)) return false;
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
