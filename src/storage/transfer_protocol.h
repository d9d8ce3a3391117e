// The router's transfer protocol, shared by the manual queue and automatic
// backup: the header fields of a transfer, the preflight "webupload" with its
// clearing of a partial earlier upload, the multipart POST to
// "upload_file.cgi" (the file in memory below 50 MiB, streamed from a cache
// file at and above), the reply's error number and its text, and the cache
// files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/net/http_client.h"
#include "platform/photo_library.h"

namespace velk::storage {

inline constexpr std::int64_t kLargeFileBytes = 52428800;  // 50 MiB: from here on streamed from a file
inline constexpr std::int64_t kExportPieceBytes = 1048576;  // the export's pieces
// A router that keeps answering a partial upload after this many clear
// requests fails the upload instead of being asked for ever.
inline constexpr int kMaxClearRequests = 5;
inline constexpr std::int64_t kPresentErrorNumber = 67;  // preflight: the file is already there
inline constexpr const char* kTransferCacheFolder = "storagedownloadCahce";
inline constexpr const char* kAutoUploadCacheFolder = "storageautouploadCache";
inline constexpr const char* kUploadFailedText = "上传失败";
inline constexpr const char* kDownloadFailedText = "下载失败";

// The time bounds of the router's file transfers (uploads, automatic ones
// too, and the queue's downloads): `timeoutSeconds` bounds a silence, and an
// upload's reply once the router has its body; `lowSpeedTime` is the window
// of their floor (HttpRequest::lowSpeedLimit), so that a transfer that barely
// moves fails and the queue goes on. Tests shorten them.
struct TransferBounds {
  double timeoutSeconds = 30;
  double lowSpeedTime = velk::net::kLowSpeedTime;
};
TransferBounds& transferBounds();
// Makes a request a long transfer with those bounds.
void boundTransfer(velk::net::HttpRequest& request);

// "http://<management host>" and the address of a path under it.
std::string managementBase();
// Referer (the base + "/new_index.htm"), token_id and Cookie (the router's
// ticket), each "" when there is none.
std::vector<std::pair<std::string, std::string>> routerTransferHeaders();
// Whether an address is on the router's management host (scheme, host and
// port): only such requests carry the router's token and ticket.
bool isManagementAddress(const std::string& url);
// The reply content types a transfer accepts.
std::vector<std::string> transferContentTypes();

// The failure text of a router error number (63, 65, 66, 72, 73); nothing for another.
std::optional<std::string> transferErrMsg(std::int64_t code);
// A router error (type 1) with that number and its text.
VELKErrorRef routerError(std::int64_t code, const velk::SourceErrorRef& source = nullptr);
// A router error of a transport failure: its code, the table's text, the failure as source.
VELKErrorRef transportFailure(const velk::net::HttpError& error);
bool isLoginError(const VELKErrorRef& error);
// Whether a reply came from one of the router's login pages (a lost session
// is sent there).
bool isLoginPage(const std::string& url);

// One file to send: the folder on the router's disk, the name, its size and date.
struct UploadTarget {
  std::string folder;
  std::string filename;
  std::int64_t size = 0;
  std::string createTime;
  std::string path() const { return folder + "/" + filename; }
};

enum class PreflightOutcome { Send, Present, Failed };

// Asks the router whether the file may come ("webupload"); a partial earlier
// upload of the path is cleared ("iscancel" 1, repeated while the router
// still reports one, at most kMaxClearRequests times) and the question asked
// again. `done` runs once on the main queue; `alive` is asked before each
// step and ends the exchange quietly when false.
void runPreflight(const UploadTarget& target, std::function<bool()> alive,
                  std::function<void(PreflightOutcome, VELKErrorRef)> done);
// Sends "webupload" with "iscancel" 1 until the router reports no partial file
// (at most kMaxClearRequests times); `done` gets the failure, or null.
void clearPartialUpload(const UploadTarget& target, std::function<bool()> alive, std::function<void(VELKErrorRef)> done);

// The POST of one file: its bytes in memory (below kLargeFileBytes), or a
// part streamed from `cacheFile` with the declared length target.size; with
// neither, a body without a part. Nothing when a name, the path or the qid
// holds a double quote, CR, LF or NUL (they would break the part's header).
// A cache file still being exported is sent as its pieces come (`growing`).
std::optional<velk::net::HttpRequest> uploadRequest(const UploadTarget& target, const std::string& qid,
                                                    std::optional<std::string> data,
                                                    const std::optional<std::string>& cacheFile,
                                                    std::shared_ptr<velk::net::GrowingFile> growing = nullptr);
// The outcome of the POST's reply: null on "err_no" 0.
VELKErrorRef uploadReplyError(const velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error);

// A file name that stays inside its folder ("/" and NUL replaced; "", "." and
// ".." become "file").
std::string cacheFileName(const std::string& name);
// A new empty file of that name in the cache folder (the folder made when
// missing, an old file replaced); nothing when it cannot be made.
std::optional<std::string> createCacheFile(const char* folder, const std::string& name);
void deleteCacheFile(const std::string& path);
// Writes the asset's bytes into the file in pieces of kExportPieceBytes,
// telling `written` (when given) the bytes in the file after each piece;
// false when the file cannot be opened or the asset read.
bool exportAssetToFile(const std::string& path, const velk::photos::Asset& asset, std::string* error,
                       const std::function<void(std::int64_t)>& written = {});
// Exports the asset on a background queue into a file the upload streams as
// it grows: the POST need not wait for the whole copy.
std::shared_ptr<velk::net::GrowingFile> startExport(const std::string& path, velk::photos::AssetRef asset);

}  // namespace velk::storage
