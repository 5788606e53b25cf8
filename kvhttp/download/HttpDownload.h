// The installer download driver: one blocking call that runs a download task, reports progress
// and the outcome through a callback and can be cancelled from another thread, plus the
// clean-up of stale partial downloads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kvhttp/download/DownloadObj.h"

struct DownloadRequest {
  std::int32_t connections = 8;
  void* userData = nullptr;  // handed back as the last argument of every callback
  std::wstring url;
  std::wstring savePath;  // full path of the finished file
  // Proxy for this download: "http://user:pass@host:port", "socks5://user:pass@host:port" (user
  // and password optional and percent-encoded), or empty for the task defaults (direct).
  std::string proxy;
  // The size the file must have, -1 when unknown: a server that states another size, or a
  // body that runs past it, ends the download with kDownloadResultError.
  std::int64_t expectedSize = -1;
};

// (event, value1, value2, user data); the return value is ignored.
using DownloadEventCallback = int (*)(int event, int value1, int value2, void* userData);

enum DownloadEvent : int {
  kDownloadEventStarted = 0,   // 0, 0
  kDownloadEventProgress = 3,  // percent done, 0
  kDownloadEventFinished = 4,  // result code, elapsed whole seconds
};

enum DownloadResult : int {
  kDownloadResultOk = 0,
  kDownloadResultIncomplete = -2,
  kDownloadResultError = -4,
  kDownloadResultCancelled = -5,
};

class CKVDownload {
 public:
  CKVDownload(const DownloadRequest* request, DownloadEventCallback callback, void* callerData);

  // Runs the download on the calling thread, polling every 800 ms or as soon as the task ends;
  // every callback comes from here. Returns a DownloadResult.
  int Download();
  // Stops the task and makes the running Download end in the cancel path. Any thread.
  void Cancel();

 private:
  void Notify(int event, int value1, int value2);

  const DownloadRequest* request_;
  DownloadEventCallback callback_;
  void* caller_data_;
  std::mutex cancel_mutex_;
  std::atomic<kvhttp::DownloadTaskHandle> current_{0};
  std::atomic<kvhttp::DownloadTaskHandle> cancelled_{0};
};

// Makes a new current driver and runs its Download on the calling thread; true when the result
// is kDownloadResultOk. `request` must outlive the call.
bool RunHttpDownload(const DownloadRequest& request, DownloadEventCallback callback,
                     void* callerData);
// Cancels the current driver's download, if any. Any thread.
void CancelHttpDownload();
// Removes fileName + ".tmp" and fileName + ".cfg" when the record beside them names another URL
// or size; true when they were found stale and removed. Keeps both when the record is missing
// or unreadable, and while a download runs on them.
bool JudgeDeleteHistoryFile(const std::wstring& url, std::int64_t totalBytes,
                            const std::wstring& fileName);
// Removes fileName + ".tmp" and then fileName + ".cfg"; a missing file counts as removed. The
// record is kept when the data file could not be removed. False, removing nothing, while a
// download runs on them.
bool RemoveTemporaryFileWrap(const std::wstring& fileName);
