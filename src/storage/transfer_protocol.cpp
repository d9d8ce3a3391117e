/*
 * Carries one file to the router's disk in three stages: runPreflight asks whether the path may
 * come, uploadRequest builds the POST, and uploadReplyError turns its reply into null or an error.
 * A partial upload found by the preflight is cleared through clearStep, after which the question
 * is asked again from the start. For a streamed body, startExport fills the cache file in the
 * background while a shared GrowingFile tells the HTTP client how far it has come. Callbacks ask
 * `alive` again before they act, so a dropped transfer ends without `done`. TransferBounds is the
 * one piece of state kept here.
 */
#include "storage/transfer_protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "api/command_table.h"
#include "api/storage_commands.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/file_manager.h"
#include "core/json_value.h"
#include "core/weborb_family.h"
#include "platform/runloop.h"
#include "session/current_router.h"

namespace velk::storage {

namespace fs = std::filesystem;

namespace {

// any_cast on a pointer gives null instead of throwing when the result holds another type. That
// case reads as offset 0, which the callers take for "no partial file".
std::int64_t fileOffsetOf(const VELKResult& result) {
  const auto* data = std::any_cast<nlohmann::json>(&result);
  if (!data) return 0;
  return velk::jsonv::integer(velk::jsonv::member(*data, "fileoffset"));
}

// The question and the clearing are one command with the same path, size and creation time; only
// "iscancel" tells them apart. Folder "/a" and name "b.jpg" ask about "/a/b.jpg".
std::shared_ptr<VELKStorageManageLocalOnlylCommand> webupload(const UploadTarget& target, bool cancel) {
  auto command = velk::api::newCommand<VELKStorageManageLocalOnlylCommand>();
  command->actionType = 8;
  command->parameters = {{"path", target.path()}, {"filesize", target.size}, {"filecreatetime", target.createTime}};
  if (cancel) command->parameters["iscancel"] = 1;
  return command;
}

// A storage action refused with one of the transfer's router error numbers
// carries that number's text (the router error map has no text of its own for them).
VELKErrorRef withTransferText(const VELKErrorRef& error) {
  // The text is put into the error object passed in, not into a copy. An error without a source,
  // or with a number outside the table, keeps the text it had.
  if (!error || !error->sourceError) return error;
  if (auto text = transferErrMsg(error->sourceError->code)) error->errorMsg = *text;
  return error;
}

// The explicit length 4 brings the NUL into the set; read as a plain C string, the set would end
// before it and a NUL would pass.
bool safeHeaderValue(const std::string& v) {
  return v.find_first_of(std::string("\"\r\n\0", 4)) == std::string::npos;
}

// `asked` is the number of clear requests already sent. Starting from 0, requests go out at 0, 1,
// 2, 3 and 4; if the fifth reply still reports an offset, the next call sees 5, sends nothing and
// fails with the upload text.
void clearStep(const UploadTarget& target, std::function<bool()> alive, std::function<void(VELKErrorRef)> done,
               int asked) {
  if (alive && !alive()) return;
  if (asked >= kMaxClearRequests) {
    done(VELKError::errWithType(VELKError::kTypeSystem, 0, kUploadFailedText, nullptr));
    return;
  }
  velk::api::sendStorageCommand(
      webupload(target, true), std::make_shared<VELKWebOrbParser>(),
      [target, alive, done, asked](const VELKResult& result) {
        // The reply comes later, and the transfer may have been dropped meanwhile; without this
        // second question a stale reply would send another clear request or call `done`.
        if (alive && !alive()) return;
        if (fileOffsetOf(result) != 0) {
          clearStep(target, alive, done, asked + 1);
        } else {
          done(nullptr);
        }
      },
      [alive, done](const VELKErrorRef& error) {
        if (alive && !alive()) return;
        done(withTransferText(error));
      });
}

}  // namespace

// Returned by reference, so a change reaches the requests that boundTransfer handles afterwards;
// one already prepared keeps its own copies of the numbers.
TransferBounds& transferBounds() {
  static TransferBounds bounds;
  return bounds;
}

void boundTransfer(velk::net::HttpRequest& request) {
  const TransferBounds& bounds = transferBounds();
  request.timeoutSeconds = bounds.timeoutSeconds;
  // A file of any size: it may take long, as long as its bytes keep moving
  // above the floor.
  request.longTransfer = true;
  request.lowSpeedTime = bounds.lowSpeedTime;
}

std::string managementBase() { return "http://" + velk::config::routerHost(); }

// Token and ticket are read at each call, so headers belong to the session of that moment and
// should not be kept for a later request.
std::vector<std::pair<std::string, std::string>> routerTransferHeaders() {
  std::string ticket;
  if (auto router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter; router && router->routerBindInfo)
    ticket = router->routerBindInfo->ticket;
  return {{"Referer", managementBase() + "/new_index.htm"},
          {"token_id", VELKDataPersister::sharedInstance().getTokenId()},
          {"Cookie", ticket}};
}

bool isManagementAddress(const std::string& url) {
  // A shared beginning is not enough: when the base ends in host "router", addresses on "router2"
  // or "router:81" begin the same way and are turned down by the character that follows.
  const std::string base = managementBase();
  if (url.size() < base.size() || url.compare(0, base.size(), base) != 0) return false;
  // Exactly that host and port: the next character ends the authority.
  return url.size() == base.size() || url[base.size()] == '/' || url[base.size()] == '?';
}

std::vector<std::string> transferContentTypes() {
  return {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};
}

// Nothing, rather than an empty text, lets withTransferText keep the error's present text, while
// routerError puts "" in its place.
std::optional<std::string> transferErrMsg(std::int64_t code) {
  switch (code) {
    case 63: return "空间不足";
    case 65: return "目录不存在";
    case 66: return "目标不存在";
    case 72: return "外设不存在";
    case 73: return "外设不可用";
    default: return std::nullopt;
  }
}

VELKErrorRef routerError(std::int64_t code, const velk::SourceErrorRef& source) {
  return VELKError::errWithType(VELKError::kTypeRouter, code, transferErrMsg(code).value_or(""), source);
}

VELKErrorRef transportFailure(const velk::net::HttpError& error) {
  return routerError(error.code, velk::makeSourceError(error.domain, error.code, nullptr, error.message));
}

// 110002 is also what uploadReplyError gives for a login page, so being sent there and a login
// error number are one case to a caller.
bool isLoginError(const VELKErrorRef& error) {
  return error && (error->errorCode == 110001 || error->errorCode == 110002);
}

bool isLoginPage(const std::string& url) {
  for (const char* page : {"/login.htm", "/login_judge.htm", "/login_pc.htm", "/login_mobile.htm"}) {
    if (url.find(page) != std::string::npos) return true;
  }
  return false;
}

void clearPartialUpload(const UploadTarget& target, std::function<bool()> alive, std::function<void(VELKErrorRef)> done) {
  clearStep(target, std::move(alive), std::move(done), 0);
}

void runPreflight(const UploadTarget& target, std::function<bool()> alive,
                  std::function<void(PreflightOutcome, VELKErrorRef)> done) {
  if (alive && !alive()) return;
  velk::api::sendStorageCommand(
      webupload(target, false), std::make_shared<VELKWebOrbParser>(),
      [target, alive, done](const VELKResult& result) {
        if (alive && !alive()) return;
        // A partial file is not resumed: an offset other than 0 leads to clearing, and only a
        // fresh answer of 0 gives Send, so the POST carries the file from its first byte.
        if (fileOffsetOf(result) == 0) {
          done(PreflightOutcome::Send, nullptr);
          return;
        }
        // A partial earlier upload of the path: cleared, then asked again.
        clearPartialUpload(target, alive, [target, alive, done](VELKErrorRef error) {
          if (error) {
            done(PreflightOutcome::Failed, error);
          } else {
            runPreflight(target, alive, done);
          }
        });
      },
      [alive, done](const VELKErrorRef& error) {
        if (alive && !alive()) return;
        // The router reports a file it already has as error 67. It is told apart by the source
        // error's number and passed on as Present, with no error object.
        if (error && error->sourceError && error->sourceError->code == kPresentErrorNumber) {
          done(PreflightOutcome::Present, nullptr);
        } else {
          done(PreflightOutcome::Failed, withTransferText(error));
        }
      });
}

std::optional<velk::net::HttpRequest> uploadRequest(const UploadTarget& target, const std::string& qid,
                                                    std::optional<std::string> data,
                                                    const std::optional<std::string>& cacheFile,
                                                    std::shared_ptr<velk::net::GrowingFile> growing) {
  const std::string path = target.path();
  // These texts are pasted into the part's header line, so they are checked before anything of the
  // request is built.
  if (!safeHeaderValue(target.filename) || !safeHeaderValue(path) || !safeHeaderValue(qid)) return std::nullopt;
  velk::net::HttpRequest request;
  request.url = managementBase() + "/upload_file.cgi";
  request.method = velk::net::HttpMethod::Post;
  request.headers = routerTransferHeaders();
  request.acceptableContentTypes = transferContentTypes();
  request.decodeJson = true;
  request.direct = true;
  boundTransfer(request);
  velk::net::MultipartFile part;
  part.mimeType.clear();
  // The optional is tested, not its size: an empty file held in memory still sends a part. When
  // both sources are given, the bytes in memory win.
  if (data) {
    part.headers = {"Content-Disposition: form-data; name=\"" + target.filename + "\"; filename=\"" + path +
                    "\"; qid=\"" + qid + "\""};
    part.data = std::move(data);
    request.files.push_back(std::move(part));
  } else if (cacheFile) {
    // The name value carries the qid parameter: form-data; name=""; qid="..."; filename="...".
    part.headers = {"Content-Type: ", "Content-Disposition: form-data; name=\"\"; qid=\"" + qid + "\"; filename=\"" +
                                          path + "\""};
    part.path = *cacheFile;
    // The length is declared from the target, not measured on the file, which may still be growing
    // when the request starts.
    part.length = target.size;
    part.growing = std::move(growing);
    request.files.push_back(std::move(part));
  } else {
    // A body without a part: an empty multipart body of the client's framing.
    request.setHeader("Content-Type", "multipart/form-data; boundary=------------------------velkempty");
    // The closing delimiter must be the boundary named in the header with two dashes before and
    // two after, so both texts change together.
    request.rawBody = "--------------------------velkempty--\r\n";
  }
  return request;
}

VELKErrorRef uploadReplyError(const velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error) {
  // Tested before `error`: a login page is HTML and may have failed the JSON decoding too, and the
  // lost session would then be reported as a transport failure.
  if (isLoginPage(response.url)) {
    // Sent to the login page: the router wants a new login.
    return VELKError::errWithType(VELKError::kTypeRouter, 110002, "", nullptr);
  }
  if (error) return transportFailure(*error);
  if (!velk::jsonv::has(response.json, "err_no")) return routerError(-1, nullptr);
  // Read as every router reply's error number is: a fraction, a number past
  // 64 bits or other text is no number at all, and never a success.
  const auto code = velk::jsonv::code(velk::jsonv::member(response.json, "err_no"));
  if (!code) {
    return routerError(-1, velk::makeSourceError(velk::net::kJsonDomain, velk::net::HttpErrorCode::JsonInvalid, nullptr,
                                                 "upload reply: err_no is no whole number"));
  }
  if (*code == 0) return nullptr;
  // With "err_no" 63 the error has number 63 and the text "空间不足"; the router's own "err_des" goes
  // into the source error.
  return routerError(*code, velk::makeSourceError("router", *code, nullptr,
                                                  velk::jsonv::text(velk::jsonv::member(response.json, "err_des"))));
}

std::string cacheFileName(const std::string& name) {
  std::string out;
  for (char c : name) out += (c == '/' || c == '\0') ? '_' : c;
  if (out.empty() || out == "." || out == "..") out = "file";
  return out;
}

std::optional<std::string> createCacheFile(const char* folder, const std::string& name) {
  auto dir = VELKFileManager::shareInstance().getFilePathInCache(folder);
  if (!dir) return std::nullopt;
  // Failures of making the folder and removing the old file are only collected here; whether the
  // stream opens decides the result.
  std::error_code ec;
  fs::create_directories(*dir, ec);
  const fs::path file = fs::path(*dir) / cacheFileName(name);
  fs::remove(file, ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::nullopt;
  return file.string();
}

void deleteCacheFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

// The kernel copy is tried first. If it fails before its first byte, or a file cannot be opened
// for it, the asset's bytes are read through getBytes and written with stdio instead.
bool exportAssetToFile(const std::string& path, const velk::photos::Asset& asset, std::string* error,
                       const std::function<void(std::int64_t)>& written) {
  // The library's file is copied by the kernel, piece by piece, where it can be.
  const int in = ::open(asset.path.c_str(), O_RDONLY | O_CLOEXEC);
  const int outFd = in >= 0 ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  if (in >= 0 && outFd >= 0) {
    bool ok = true;
    std::int64_t total = 0;
    for (;;) {
      // Null offsets make the call use and advance each descriptor's own position, so every round
      // goes on where the last ended. It may copy less than a piece, hence the sum of what was
      // really copied.
      const ssize_t n = ::copy_file_range(in, nullptr, outFd, nullptr, static_cast<size_t>(kExportPieceBytes), 0);
      if (n == 0) break;
      if (n < 0) {
        ok = false;
        break;
      }
      total += n;
      if (written) written(total);
    }
    ::close(in);
    if (::close(outFd) != 0) ok = false;
    if (ok) return true;
    // Once bytes have been reported, the upload may have sent them; starting over would truncate
    // the file under its reader and take the count back to the beginning.
    if (total > 0) {
      if (error) *error = "the cache file cannot be written";
      return false;
    }
  } else if (in >= 0) {
    ::close(in);
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    if (error) *error = "the cache file cannot be opened";
    return false;
  }
  // On the heap, since a 1 MiB piece is large for a background thread's stack.
  std::unique_ptr<char[]> piece(new char[kExportPieceBytes]);
  std::int64_t offset = 0;
  bool ok = true;
  for (;;) {
    velk::photos::LibraryError readError;
    // Negative is a failure, 0 the end, and anything else the bytes read, by which the offset
    // moves. With full pieces, 2.5 MiB takes reads of 1048576, 1048576 and 524288 bytes, then one
    // that gives 0.
    const std::int64_t n = asset.getBytes(piece.get(), offset, kExportPieceBytes, &readError);
    if (n < 0) {
      if (error) *error = readError.message;
      ok = false;
      break;
    }
    if (n == 0) break;
    // Flushed before `written` is told, because a reader with its own handle cannot see bytes
    // still in stdio's buffer.
    if (std::fwrite(piece.get(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n) ||
        std::fflush(out) != 0) {
      if (error) *error = "the cache file cannot be written";
      ok = false;
      break;
    }
    offset += n;
    if (written) written(offset);
  }
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

std::shared_ptr<velk::net::GrowingFile> startExport(const std::string& path, velk::photos::AssetRef asset) {
  auto growing = std::make_shared<velk::net::GrowingFile>();
  velk::DispatchQueue::global().async([path, asset, growing] {
    const bool whole = asset && exportAssetToFile(path, *asset, nullptr, [&](std::int64_t n) { growing->grew(n); });
    // Called on failure and for a null asset too, so that the end of the export is told in each
    // case; false marks the file as not whole.
    growing->finish(whole);
  });
  return growing;
}

}  // namespace velk::storage
