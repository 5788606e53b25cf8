#include "kvhttp/download/HttpDownload.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kvhttp/download/DownloadTaskManager.h"
#include "kvhttp/download/ResumeRecord.h"
#include "kvhttp/download/detail/OutputLock.h"
#include "kvhttp/net/Error.h"
#include "tests/kvhttp/support/DownloadHarness.h"
#include "tests/kvhttp/support/FaultServer.h"
#include "tests/kvhttp/support/ProxyServers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvtest::WidePath;

struct Events {
  std::mutex mutex;
  std::vector<std::array<int, 3>> list;
  std::vector<std::array<int, 3>> Copy() {
    std::lock_guard lock(mutex);
    return list;
  }
  bool SawProgress() {
    for (const auto& e : Copy())
      if (e[0] == kDownloadEventProgress) return true;
    return false;
  }
};

int Record(int event, int v1, int v2, void* user) {
  auto* e = static_cast<Events*>(user);
  std::lock_guard lock(e->mutex);
  e->list.push_back({event, v1, v2});
  return 0;
}

DownloadRequest Request(const std::string& url, const fs::path& save, Events& events) {
  DownloadRequest r;
  r.connections = 8;
  r.userData = &events;
  r.url = WidePath(url);
  r.savePath = WidePath(save);
  return r;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvhttp::DownloadTaskDefaults d;
    d.time_out = 2;
    kvhttp::SetDownloadTaskDefaults(d);
    content_ = kvtest::PatternBytes(3 * 1024 * 1024, 11);
    kvtest::WriteFile(www_ / "a.bin", content_);
    kvtest::WriteFile(www_ / "b.bin", content_);
    fs::permissions(www_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    ASSERT_TRUE(nginx_.Start(www_.path(), "256k"));
  }
  kvtest::TempDir www_;
  kvtest::TempDir dir_;
  kvtest::RangeLoggingNginx nginx_;
  std::string content_;
};

TEST_F(DriverTest, FinishedDownloadIsMovedToTheSavePath) {
  Events events;
  const fs::path save = dir_ / "setup.exe";
  DownloadRequest request = Request(nginx_.Url("/a.bin"), save, events);
  EXPECT_TRUE(RunHttpDownload(request, Record, nullptr));
  EXPECT_TRUE(kvtest::ReadFile(save) == content_);
  EXPECT_FALSE(fs::exists(save.string() + ".tmp"));
  EXPECT_FALSE(fs::exists(save.string() + ".cfg"));
  auto list = events.Copy();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front(), (std::array<int, 3>{kDownloadEventStarted, 0, 0}));
  EXPECT_EQ(list.back()[0], kDownloadEventFinished);
  EXPECT_EQ(list.back()[1], kDownloadResultOk);
  for (const auto& e : list) {
    if (e[0] != kDownloadEventProgress) continue;
    EXPECT_GE(e[1], 0);
    EXPECT_LE(e[1], 100);
  }
}

// Descriptors of this process open for writing on `file` (under either of its names).
int WritableDescriptorsOn(const fs::path& file) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec || (target != file && target.string() != file.string() + ".tmp")) continue;
    const std::string info =
        kvtest::ReadFile(fs::path("/proc/self/fdinfo") / entry.path().filename());
    const std::size_t at = info.find("flags:");
    if (at == std::string::npos) continue;
    const long flags = std::strtol(info.c_str() + at + 6, nullptr, 8);
    if ((flags & O_ACCMODE) != O_RDONLY) ++count;
  }
  return count;
}

// The finished installer is started at once: no descriptor may still hold it open for writing
// (the start would fail with ETXTBSY), and while it downloads only its writer does.
TEST_F(DriverTest, OnlyTheWriterHoldsTheFileOpenForWriting) {
  Events events;
  const fs::path save = dir_ / "run.exe";
  DownloadRequest request = Request(nginx_.Url("/slow/a.bin"), save, events);
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread worker([&] {
    ok = RunHttpDownload(request, Record, nullptr);
    done = true;
  });
  int most = 0;
  while (!done) {
    most = std::max(most, WritableDescriptorsOn(save));
    std::this_thread::sleep_for(5ms);
  }
  worker.join();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(events.SawProgress());
  EXPECT_EQ(most, 1);
  EXPECT_EQ(WritableDescriptorsOn(save), 0);
}

TEST_F(DriverTest, CancelWhileDownloadingEndsInTheCancelPathAndAResumeFinishes) {
  Events events;
  const fs::path save = dir_ / "slow.exe";
  DownloadRequest request = Request(nginx_.Url("/slow/b.bin"), save, events);
  bool ok = true;
  std::thread worker([&] { ok = RunHttpDownload(request, Record, nullptr); });
  ASSERT_TRUE(WaitFor([&] { return events.SawProgress(); }, 20s));
  CancelHttpDownload();
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(events.Copy().back()[0], kDownloadEventFinished);
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultCancelled);
  EXPECT_FALSE(fs::exists(save));
  EXPECT_TRUE(fs::exists(save.string() + ".cfg"));

  // The same URL again: the same task carries on from its record.
  Events again;
  DownloadRequest second = Request(nginx_.Url("/slow/b.bin"), save, again);
  EXPECT_TRUE(RunHttpDownload(second, Record, nullptr));
  EXPECT_TRUE(kvtest::ReadFile(save) == content_);
}

TEST_F(DriverTest, ErrorsAndRefusals) {
  Events events;
  DownloadRequest missing = Request(nginx_.Url("/none.bin"), dir_ / "none.exe", events);
  EXPECT_FALSE(RunHttpDownload(missing, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultError);
  // A finished file that cannot be put at the save path is no success.
  fs::create_directories(dir_ / "taken.exe" / "inside");
  DownloadRequest blocked = Request(nginx_.Url("/b.bin?blocked"), dir_ / "taken.exe", events);
  EXPECT_FALSE(RunHttpDownload(blocked, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultError);
  EXPECT_TRUE(kvtest::ReadFile(dir_ / "taken.exe.tmp") == content_);
  // A driver without a callback sends nothing and still works.
  DownloadRequest quiet = Request(nginx_.Url("/a.bin"), dir_ / "quiet.exe", events);
  const auto before = events.Copy().size();
  EXPECT_TRUE(RunHttpDownload(quiet, nullptr, nullptr));
  EXPECT_EQ(events.Copy().size(), before);
}

TEST_F(DriverTest, TwoDownloadsOfOneUrlShareATask) {
  const std::string url = nginx_.Url("/a.bin?shared");
  auto first = kvhttp::CreateDownloadTask(url, WidePath(dir_ / "one.exe"), 8, 20);
  auto second = kvhttp::CreateDownloadTask(url, WidePath(dir_ / "two.exe"), 2, 5);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  EXPECT_NE(kvhttp::CreateDownloadTask(url + "x", WidePath(dir_ / "two.exe"), 2, 5), first);
  // The first save path and settings stay.
  Events events;
  DownloadRequest request = Request(url, dir_ / "two.exe", events);
  EXPECT_TRUE(RunHttpDownload(request, Record, nullptr));
  EXPECT_TRUE(fs::exists(dir_ / "one.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "two.exe"));
  kvhttp::DownloadTaskStatus status;
  ASSERT_TRUE(kvhttp::QueryDownloadTask(first, status));
  EXPECT_EQ(status.state, kvhttp::kTaskFinished);
  EXPECT_EQ(status.text, WidePath(dir_ / "one.exe"));
  EXPECT_EQ(status.file_size, static_cast<std::int64_t>(content_.size()));
  EXPECT_FLOAT_EQ(status.ratio, 1.0f);
  EXPECT_FALSE(kvhttp::QueryDownloadTask(987654321, status));
}

TEST(DriverKeys, TaskKeyIsTheCrc32InLowercaseHex) {
  EXPECT_EQ(kvhttp::DownloadTaskKey("123456789"), "cbf43926");
  EXPECT_EQ(kvhttp::DownloadTaskKey(""), "0");
  EXPECT_EQ(kvhttp::DownloadTaskKey("a"), "e8b7be43");
}

class FaultDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvhttp::DownloadTaskDefaults d;
    d.time_out = 3;
    kvhttp::SetDownloadTaskDefaults(d);
    ASSERT_TRUE(server_.Start());
  }
  kvtest::FaultServer server_;
  kvtest::TempDir dir_;
};

TEST_F(FaultDriverTest, CancelWhileStartingCutsTheFirstOpenShort) {
  Events events;
  const std::string url = server_.Url("/silent?starting");
  DownloadRequest request = Request(url, dir_ / "s.exe", events);
  bool ok = true;
  const auto t0 = std::chrono::steady_clock::now();
  std::thread worker([&] { ok = RunHttpDownload(request, Record, nullptr); });
  std::this_thread::sleep_for(300ms);
  CancelHttpDownload();
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultCancelled);
  // The open that never gets an answer ends with the cancel, not with its time-out.
  const auto handle = kvhttp::CreateDownloadTask(url, WidePath(dir_ / "s.exe"), 8, 3);
  kvhttp::DownloadTaskStatus status;
  EXPECT_TRUE(WaitFor(
      [&] {
        return kvhttp::QueryDownloadTask(handle, status) && status.state == kvhttp::kTaskStopped;
      },
      1s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);

  // A restart is a new run of the same task: it asks again, and this time the open times out.
  Events again;
  DownloadRequest second = Request(url, dir_ / "s.exe", again);
  EXPECT_FALSE(RunHttpDownload(second, Record, nullptr));
  EXPECT_EQ(again.Copy().back()[1], kDownloadResultError);
  const std::string log = server_.Log();
  EXPECT_NE(log.find("GET "), log.rfind("GET ")) << log;
}

// A final state is shown only once the run is over: a new run can be configured and started
// at once, after a failed start as after a stop in the middle of the body.
TEST_F(FaultDriverTest, AFinalStateMeansTheNextRunCanStartAtOnce) {
  const std::string url = server_.Url("/file?size=4000000&rate=200000&final_state");
  const auto handle = kvhttp::CreateDownloadTask(url, WidePath(dir_ / "f.exe"), 4, 3);
  const kvhttp::ProxySettings direct;
  kvhttp::DownloadTaskStatus status;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(kvhttp::ConfigureDownloadTask(handle, direct, 4000001)) << round;
    ASSERT_TRUE(kvhttp::StartDownloadTask(handle)) << round;
    ASSERT_TRUE(kvhttp::WaitDownloadTask(handle, 10s)) << round;
    ASSERT_TRUE(kvhttp::QueryDownloadTask(handle, status));
    EXPECT_EQ(status.state, kvhttp::kTaskFailed);

    ASSERT_TRUE(kvhttp::ConfigureDownloadTask(handle, direct, 4000000)) << round;
    ASSERT_TRUE(kvhttp::StartDownloadTask(handle)) << round;
    ASSERT_TRUE(WaitFor(
        [&] { return kvhttp::QueryDownloadTask(handle, status) && status.bytes_downloaded > 0; },
        10s));
    kvhttp::StopDownloadTask(handle);
    ASSERT_TRUE(kvhttp::WaitDownloadTask(handle, 10s)) << round;
    ASSERT_TRUE(kvhttp::QueryDownloadTask(handle, status));
    EXPECT_EQ(status.state, kvhttp::kTaskStopped);
    EXPECT_TRUE(kvhttp::WaitEndingDownloadTaskRun(handle, 0ms)) << round;
  }
  EXPECT_FALSE(fs::exists(dir_ / "f.exe"));
}

TEST_F(FaultDriverTest, BodyWithoutLengthEndsIncompleteAndChunkedCompletes) {
  Events events;
  DownloadRequest noLength =
      Request(server_.Url("/file?size=20000&ignore_range&no_length"), dir_ / "n.exe", events);
  EXPECT_FALSE(RunHttpDownload(noLength, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultIncomplete);
  EXPECT_FALSE(fs::exists(dir_ / "n.exe"));

  DownloadRequest chunked =
      Request(server_.Url("/file?size=20000&ignore_range&chunked"), dir_ / "c.exe", events);
  EXPECT_TRUE(RunHttpDownload(chunked, Record, nullptr));
  EXPECT_EQ(kvtest::ReadFile(dir_ / "c.exe"), kvtest::FaultServer::FileBytes(0, 20000));
}

TEST(DriverTls, ServerCertificateIsVerified) {
  kvtest::TempDir www, dir, certs;
  kvtest::TestCertificates tls;
  ASSERT_TRUE(kvtest::MakeTestCertificates(certs.path(), {"127.0.0.1"}, tls));
  const std::string content = kvtest::PatternBytes(300000, 3);
  kvtest::WriteFile(www / "t.bin", content);
  fs::permissions(www.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  kvtest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(kvtest::TlsNginxOptions(www.path(), tls)));
  kvhttp::SetDownloadTaskDefaults(kvhttp::DownloadTaskDefaults{});

  // Signed by nobody the system trusts: the start fails.
  ::unsetenv("SSL_CERT_FILE");
  Events events;
  DownloadRequest untrusted = Request(nginx.BaseUrl() + "/t.bin", dir / "u.exe", events);
  EXPECT_FALSE(RunHttpDownload(untrusted, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultError);
  kvhttp::DownloadTaskStatus status;
  ASSERT_TRUE(kvhttp::QueryDownloadTask(
      kvhttp::CreateDownloadTask(nginx.BaseUrl() + "/t.bin", L"", 8, 20), status));
  EXPECT_TRUE(status.error);
  EXPECT_FALSE(fs::exists(dir / "u.exe"));

  // Trusting the test authority, the same server is fine.
  ::setenv("SSL_CERT_FILE", tls.caCert.c_str(), 1);
  DownloadRequest trusted = Request(nginx.BaseUrl() + "/t.bin?trusted", dir / "t.exe", events);
  EXPECT_TRUE(RunHttpDownload(trusted, Record, nullptr));
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(kvtest::ReadFile(dir / "t.exe") == content);
}

class JudgeTest : public ::testing::Test {
 protected:
  std::wstring File() const { return WidePath(dir_ / "korvana-download.exe"); }
  fs::path Tmp() const { return dir_ / "korvana-download.exe.tmp"; }
  fs::path Cfg() const { return dir_ / "korvana-download.exe.cfg"; }
  void Record(const std::string& url, std::int64_t size) {
    kvhttp::ResumeRecordContent c;
    c.finalUrl = url;
    c.fileSize = size;
    c.pieceSize = 16384;
    c.bitfield = kvhttp::PieceBitfield((size + 16383) / 16384);
    kvtest::WriteFile(Cfg(), kvhttp::EncodeResumeRecord(c));
    kvtest::WriteFile(Tmp(), "partial");
  }
  kvtest::TempDir dir_;
};

TEST_F(JudgeTest, KeepsMatchingAndUnreadableRecordsRemovesOthers) {
  const std::wstring url = L"http://127.0.0.1:1/x.exe";
  // No record: an orphaned data file stays.
  kvtest::WriteFile(Tmp(), "orphan");
  EXPECT_FALSE(JudgeDeleteHistoryFile(url, 1000, File()));
  EXPECT_TRUE(fs::exists(Tmp()));

  // A matching record lets the next download resume.
  Record("http://127.0.0.1:1/x.exe", 1000);
  EXPECT_FALSE(JudgeDeleteHistoryFile(url, 1000, File()));
  EXPECT_TRUE(fs::exists(Tmp()) && fs::exists(Cfg()));

  // Another size or another URL: both go.
  EXPECT_TRUE(JudgeDeleteHistoryFile(url, 999, File()));
  EXPECT_FALSE(fs::exists(Tmp()) || fs::exists(Cfg()));
  Record("http://127.0.0.1:1/y.exe", 1000);
  EXPECT_TRUE(JudgeDeleteHistoryFile(url, 1000, File()));
  EXPECT_FALSE(fs::exists(Tmp()) || fs::exists(Cfg()));

  // An empty record reads as an empty URL and size 0.
  kvtest::WriteFile(Cfg(), "");
  kvtest::WriteFile(Tmp(), "partial");
  EXPECT_FALSE(JudgeDeleteHistoryFile(L"", 0, File()));
  EXPECT_TRUE(JudgeDeleteHistoryFile(url, 0, File()));
  EXPECT_FALSE(fs::exists(Tmp()) || fs::exists(Cfg()));

  // Sizes past 2 GiB compare whole.
  const std::int64_t big = 3LL << 30;
  Record("http://127.0.0.1:1/x.exe", big);
  EXPECT_FALSE(JudgeDeleteHistoryFile(url, big, File()));
  EXPECT_TRUE(JudgeDeleteHistoryFile(url, big + 1, File()));

  // A record a crash cut short cannot be read: everything stays for the downloader to judge.
  Record("http://127.0.0.1:1/x.exe", 1000);
  const std::string whole = kvtest::ReadFile(Cfg());
  kvtest::WriteFile(Cfg(), whole.substr(0, 20));
  EXPECT_FALSE(JudgeDeleteHistoryFile(url, 1000, File()));
  EXPECT_TRUE(fs::exists(Tmp()) && fs::exists(Cfg()));
}

TEST_F(JudgeTest, RemoveTemporaryFiles) {
  EXPECT_TRUE(RemoveTemporaryFileWrap(File()));  // nothing there
  kvtest::WriteFile(Cfg(), "x");
  EXPECT_TRUE(RemoveTemporaryFileWrap(File()));
  EXPECT_FALSE(fs::exists(Cfg()));
  // A data file that cannot be removed keeps the record too.
  fs::create_directory(Tmp());
  kvtest::WriteFile(Tmp() / "inside", "x");
  kvtest::WriteFile(Cfg(), "x");
  EXPECT_FALSE(RemoveTemporaryFileWrap(File()));
  EXPECT_TRUE(fs::exists(Cfg()));
  fs::remove_all(Tmp());

  // Files a running download holds are its own.
  Record("http://127.0.0.1:1/x.exe", 1000);
  {
    kvhttp::detail::OutputLock lock;
    boost::system::error_code ec;
    ASSERT_TRUE(lock.Acquire(WidePath(Tmp()), ec)) << ec.message();
    EXPECT_FALSE(RemoveTemporaryFileWrap(File()));
    EXPECT_FALSE(JudgeDeleteHistoryFile(L"http://127.0.0.1:1/other.exe", 1000, File()));
    EXPECT_TRUE(fs::exists(Tmp()) && fs::exists(Cfg()));
    kvhttp::detail::OutputLock second;
    EXPECT_FALSE(second.Acquire(WidePath(Tmp()), ec));
    EXPECT_EQ(ec, make_error_code(kvhttp::errc::output_locked));
  }
  EXPECT_TRUE(RemoveTemporaryFileWrap(File()));
  EXPECT_FALSE(fs::exists(Tmp()) || fs::exists(Cfg()));
}

TEST(DriverProxy, HttpProxyWithBasicAuthorisationCarriesPlainAndTunnelledDownloads) {
  kvtest::TempDir www, dir, certs;
  const std::string content = kvtest::PatternBytes(2 * 1024 * 1024, 9);
  kvtest::WriteFile(www / "p.bin", content);
  fs::permissions(www.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  kvtest::RangeLoggingNginx plain;
  ASSERT_TRUE(plain.Start(www.path()));
  kvtest::TestCertificates tls;
  ASSERT_TRUE(kvtest::MakeTestCertificates(certs.path(), {"127.0.0.1"}, tls));
  kvtest::NginxServer secure;
  ASSERT_TRUE(secure.Start(kvtest::TlsNginxOptions(www.path(), tls)));
  kvtest::SquidProxy squid;
  ASSERT_TRUE(squid.Start("alice", "s3 cret")) << squid.Log();
  kvhttp::SetDownloadTaskDefaults(kvhttp::DownloadTaskDefaults{});
  const std::string proxy = "http://alice:s3%20cret@127.0.0.1:" + std::to_string(squid.port());

  Events events;
  DownloadRequest viaProxy = Request(plain.Url("/p.bin?proxied"), dir / "a.exe", events);
  viaProxy.proxy = proxy;
  EXPECT_TRUE(RunHttpDownload(viaProxy, Record, nullptr));
  EXPECT_TRUE(kvtest::ReadFile(dir / "a.exe") == content);
  // Every range went through the proxy.
  EXPECT_GT(plain.Requests().size(), 8u);

  ::setenv("SSL_CERT_FILE", tls.caCert.c_str(), 1);
  DownloadRequest tunnel = Request(secure.BaseUrl() + "/p.bin?tunnel", dir / "b.exe", events);
  tunnel.proxy = proxy;
  EXPECT_TRUE(RunHttpDownload(tunnel, Record, nullptr));
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(kvtest::ReadFile(dir / "b.exe") == content);
  const std::string log = squid.AccessLog();
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(secure.port())), std::string::npos)
      << log;

  // Wrong credentials, and a proxy text that is no proxy: errors, nothing written.
  DownloadRequest refused = Request(plain.Url("/p.bin?refused"), dir / "c.exe", events);
  refused.proxy = "http://alice:wrong@127.0.0.1:" + std::to_string(squid.port());
  EXPECT_FALSE(RunHttpDownload(refused, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultError);
  DownloadRequest garbled = Request(plain.Url("/p.bin?garbled"), dir / "d.exe", events);
  garbled.proxy = "ftp://127.0.0.1:21";
  EXPECT_FALSE(RunHttpDownload(garbled, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultError);
  EXPECT_FALSE(fs::exists(dir / "c.exe") || fs::exists(dir / "d.exe"));
}

TEST(DriverSize, ExpectedSizeThatDiffersIsAnError) {
  kvtest::FaultServer server;
  ASSERT_TRUE(server.Start());
  kvtest::TempDir dir;
  kvhttp::SetDownloadTaskDefaults(kvhttp::DownloadTaskDefaults{});
  Events events;
  DownloadRequest request = Request(server.Url("/file?size=40000&sized"), dir / "s.exe", events);
  request.expectedSize = 40001;
  EXPECT_FALSE(RunHttpDownload(request, Record, nullptr));
  EXPECT_EQ(events.Copy().back()[1], kDownloadResultError);
  // The same task with the right size.
  request.expectedSize = 40000;
  EXPECT_TRUE(RunHttpDownload(request, Record, nullptr));
  EXPECT_EQ(kvtest::ReadFile(dir / "s.exe"), kvtest::FaultServer::FileBytes(0, 40000));
}

}  // namespace
