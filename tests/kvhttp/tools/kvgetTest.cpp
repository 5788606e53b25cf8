// The engine's command line end to end: a real kvget process against nginx.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "kvhttp/download/ResumeRecord.h"
#include "tests/kvhttp/support/DownloadHarness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Kvget() {
  return (kvtest::BinaryDir() / "tools/kvget/kvget").string();
}

class KvgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Kvget())) << Kvget();
    content_ = kvtest::PatternBytes(6 * 1024 * 1024, 5);
    kvtest::WriteFile(www_ / "f.bin", content_);
    fs::permissions(www_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    ASSERT_TRUE(nginx_.Start(www_.path(), "128k"));
  }
  int Run(const std::vector<std::string>& args, std::string& output) {
    kvtest::ChildProcess p;
    const std::string log = (dir_ / ("run" + std::to_string(runs_++) + ".out")).string();
    std::vector<std::string> argv{Kvget()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!p.Start(argv, log, {{"KVGET_LOG_DIR", (dir_ / "log").string()}})) return -1;
    int status = p.Wait(120s);
    output = kvtest::ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  kvtest::TempDir www_;
  kvtest::TempDir dir_;
  kvtest::RangeLoggingNginx nginx_;
  std::string content_;
  int runs_ = 0;
};

TEST_F(KvgetTest, KilledRunIsResumedAndTheFileIsIntact) {
  const fs::path out = dir_ / "f.bin";
  const fs::path cfg = out.string() + ".cfg";
  kvtest::ChildProcess first;
  ASSERT_TRUE(first.Start({Kvget(), "-n", "8", nginx_.Url("/slow/f.bin"), out.string()},
                          (dir_ / "first.out").string(),
                          {{"KVGET_LOG_DIR", (dir_ / "log").string()}}));
  // Wait until the record vouches for some pieces, then kill without warning.
  kvhttp::ResumeRecordContent record;
  std::int64_t claimed = 0;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (claimed < 512 * 1024 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    if (!kvhttp::DecodeResumeRecord(kvtest::ReadFile(cfg), record)) continue;
    claimed = 0;
    for (std::int64_t i = 0; i < record.bitfield.count(); ++i)
      if (record.bitfield.get(i)) claimed += record.pieceSize;
  }
  ASSERT_GE(claimed, 512 * 1024);
  first.Stop(SIGKILL);
  ASSERT_FALSE(fs::exists(out));
  ASSERT_LT(claimed, static_cast<std::int64_t>(content_.size()));
  const std::size_t before = nginx_.Requests().size();

  std::string output;
  EXPECT_EQ(Run({nginx_.Url("/slow/f.bin"), out.string()}, output), 0) << output;
  EXPECT_EQ(kvtest::Sha256Hex(kvtest::ReadFile(out)), kvtest::Sha256Hex(content_));
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  EXPECT_FALSE(fs::exists(cfg));

  // The second run asked only for what the record did not vouch for, plus at most one request
  // window per connection.
  std::int64_t asked = 0;
  const auto requests = nginx_.Requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    long long a = 0, b = -1;
    if (std::sscanf(requests[i].range.c_str(), "bytes=%lld-%lld", &a, &b) == 2) asked += b - a + 1;
  }
  EXPECT_LE(asked, static_cast<std::int64_t>(content_.size()) - claimed + 8 * 128 * 1024);
}

TEST_F(KvgetTest, FailuresEndWithAOneLineReason) {
  std::string output;
  EXPECT_EQ(Run({nginx_.Url("/missing.bin"), (dir_ / "m").string()}, output), 1);
  EXPECT_EQ(output, "kvget: HTTP 404 Not found\n");
  EXPECT_EQ(Run({"--limit", "0", nginx_.Url("/f.bin"), (dir_ / "m").string()}, output), 2);
  EXPECT_NE(output.find("kvget: bad rate limit"), std::string::npos);
  EXPECT_EQ(Run({"ftp://x/y", (dir_ / "m").string()}, output), 2);
  EXPECT_EQ(Run({"--proxy", "gopher://h:1", nginx_.Url("/f.bin"), (dir_ / "m").string()}, output),
            2);
  EXPECT_NE(output.find("unsupported proxy scheme"), std::string::npos);
  // A proxy that is not there.
  EXPECT_EQ(Run({"--proxy", "socks5://127.0.0.1:1", "--timeout", "2", nginx_.Url("/f.bin"),
                 (dir_ / "m").string()},
                output),
            1);
  EXPECT_EQ(output, "kvget: Connection refused\n");
}

TEST_F(KvgetTest, DownloadsThroughASocksProxyWithAPassword) {
  const int port = kvtest::FreePort();
  kvtest::ChildProcess proxy;
  ASSERT_TRUE(proxy.Start(
      {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "kv", "-P", "s3cret"}));
  ASSERT_TRUE(kvtest::WaitForPort(port));
  const fs::path out = dir_ / "p.bin";
  std::string output;
  EXPECT_EQ(Run({"-n", "4", "--proxy", "socks5://kv:s3cret@127.0.0.1:" + std::to_string(port),
                 nginx_.Url("/f.bin"), out.string()},
                output),
            0)
      << output;
  EXPECT_TRUE(kvtest::ReadFile(out) == content_);
  // A wrong password is the proxy's refusal.
  EXPECT_EQ(Run({"--proxy", "socks5://kv:wrong@127.0.0.1:" + std::to_string(port),
                 nginx_.Url("/f.bin"), (dir_ / "q.bin").string()},
                output),
            1);
  EXPECT_EQ(output, "kvget: proxy: SOCKS authentication error\n");
}

// Waits until the record beside `out` vouches for at least `bytes`; false after 30 s.
bool WaitForRecord(const fs::path& out, std::int64_t bytes) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    kvhttp::ResumeRecordContent record;
    if (!kvhttp::DecodeResumeRecord(kvtest::ReadFile(out.string() + ".cfg"), record)) continue;
    std::int64_t claimed = 0;
    for (std::int64_t i = 0; i < record.bitfield.count(); ++i)
      if (record.bitfield.get(i)) claimed += record.pieceSize;
    if (claimed >= bytes) return true;
  }
  return false;
}

TEST_F(KvgetTest, FileReplacedOnTheServerBetweenRunsIsFetchedWhole) {
  const fs::path out = dir_ / "r.bin";
  kvtest::ChildProcess first;
  ASSERT_TRUE(first.Start({Kvget(), nginx_.Url("/slow/f.bin"), out.string()},
                          (dir_ / "first.out").string(),
                          {{"KVGET_LOG_DIR", (dir_ / "log").string()}}));
  ASSERT_TRUE(WaitForRecord(out, 512 * 1024));
  first.Stop(SIGKILL);
  // Another file of the same size under the same name, as a new release would be.
  const std::string replaced = kvtest::PatternBytes(content_.size(), 77);
  kvtest::WriteFile(www_ / "f.bin", replaced);
  fs::last_write_time(www_ / "f.bin", fs::last_write_time(www_ / "f.bin") + 100s);
  std::string output;
  EXPECT_EQ(Run({nginx_.Url("/f.bin"), out.string()}, output), 0) << output;
  EXPECT_EQ(kvtest::Sha256Hex(kvtest::ReadFile(out)), kvtest::Sha256Hex(replaced));
}

TEST_F(KvgetTest, SecondRunOnTheSameOutputIsRefusedAndDescriptorsAreCloseOnExec) {
  const fs::path out = dir_ / "l.bin";
  kvtest::ChildProcess first;
  ASSERT_TRUE(first.Start({Kvget(), nginx_.Url("/slow/f.bin"), out.string()},
                          (dir_ / "first.out").string(),
                          {{"KVGET_LOG_DIR", (dir_ / "log").string()}}));
  ASSERT_TRUE(WaitForRecord(out, 128 * 1024));

  std::string output;
  EXPECT_EQ(Run({nginx_.Url("/f.bin"), out.string()}, output), 1);
  EXPECT_EQ(output, "kvget: another download is writing to " + out.string() + ".tmp\n");

  // Sockets, the data file and the record: none may reach a program the process starts.
  int checked = 0;
  const fs::path fds = "/proc/" + std::to_string(first.pid()) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    const bool ours = target.rfind("socket:", 0) == 0 || target.rfind(out.string(), 0) == 0;
    if (ec || !ours) continue;
    const std::string info = kvtest::ReadFile("/proc/" + std::to_string(first.pid()) + "/fdinfo/" +
                                              entry.path().filename().string());
    const auto at = info.find("flags:");
    ASSERT_NE(at, std::string::npos);
    const unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
    EXPECT_TRUE(flags & 02000000) << target << " is inherited by child processes";
    ++checked;
  }
  EXPECT_GE(checked, 3);
  first.Stop(SIGKILL);
}

TEST_F(KvgetTest, RedirectFromHttpsToPlainHttpIsRefused) {
  kvtest::TempDir certs, www;
  kvtest::TestCertificates tls;
  ASSERT_TRUE(kvtest::MakeTestCertificates(certs.path(), {"127.0.0.1"}, tls));
  fs::permissions(www.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  kvtest::NginxServer secure;
  kvtest::NginxOptions o = kvtest::TlsNginxOptions(www.path(), tls);
  o.extraServerConfig = "    location /away { return 302 " + nginx_.Url("/f.bin") + "; }\n";
  ASSERT_TRUE(secure.Start(o));
  const std::size_t before = nginx_.Requests().size();
  kvtest::ChildProcess p;
  const fs::path out = dir_ / "h.bin";
  ASSERT_TRUE(p.Start(
      {Kvget(), secure.BaseUrl() + "/away", out.string()}, (dir_ / "h.out").string(),
      {{"KVGET_LOG_DIR", (dir_ / "log").string()}, {"SSL_CERT_FILE", tls.caCert.string()}}));
  const int status = p.Wait(30s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(kvtest::ReadFile(dir_ / "h.out"),
            "kvget: refused: the https server redirected to plain http\n");
  EXPECT_EQ(nginx_.Requests().size(), before) << "the plain server was never asked";
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

TEST_F(KvgetTest, InterruptedRunSaysSo) {
  kvtest::ChildProcess p;
  const fs::path out = dir_ / "i.bin";
  ASSERT_TRUE(p.Start({Kvget(), nginx_.Url("/slow/f.bin"), out.string()}, (dir_ / "i.out").string(),
                      {{"KVGET_LOG_DIR", (dir_ / "log").string()}}));
  std::this_thread::sleep_for(1500ms);
  ::kill(p.pid(), SIGINT);
  const int status = p.Wait(20s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(kvtest::ReadFile(dir_ / "i.out"), "kvget: interrupted; run again to resume\n");
  EXPECT_TRUE(fs::exists(out.string() + ".cfg"));
}

}  // namespace
