// The router's USB disk as a real folder: every path of the storage actions
// ("/我的相册/a b.jpg") is a file or folder under the disk's root, uploads
// ("upload_file.cgi", a multipart POST) land there as files with the bytes
// sent, and downloads ("/sdownload/<qid><path>") are read from there. Both
// stream: no file is held in memory.
//
// The disk's state lives in router.groups["storage"]: "usb" is "in", "out"
// (unplugged: the storage actions, uploads and downloads answer 72) or "full"
// (uploads answer 63); "uploads" holds the partial uploads by path
// ({"filesize", "filecreatetime", "fileoffset"}), whose bytes wait beside the
// file as "<name>.ul".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "sim/state.h"
#include "sim/wire.h"

namespace velk::sim::disk {

inline constexpr int kErrNoSpace = 63;
inline constexpr int kErrNoFolder = 65;
inline constexpr int kErrNoTarget = 66;
inline constexpr int kErrPresent = 67;
inline constexpr int kErrNoDevice = 72;
inline constexpr const char* kPartialSuffix = ".ul";

// The disk's root folder (made, with the seed files, on first use).
std::filesystem::path root(RouterState& router);
// The folder or file of a disk path; nothing for a path that would leave the
// disk ("..", ".") or names nothing.
std::optional<std::filesystem::path> resolve(RouterState& router, const std::string& diskPath);
// "in", "out" or "full".
std::string usbState(RouterState& router);
// Plugs, unplugs or fills the disk; false for another word.
bool setUsbState(RouterState& router, const std::string& state);
// Bytes the disk still takes (0 when full).
std::uint64_t freeBytes(RouterState& router);
// "yyyy-MM-dd HH:mm:ss" of a file's modification time (local time).
std::string mtimeText(const std::filesystem::path& file);

// What the injected faults make of an exchange that goes on.
struct Injected {
  std::optional<int> errorCode;  // the error number to answer with
  // Set when the reply drips (`world spoil drip`): waits the second before
  // its next byte; false once the rest is to go at once.
  std::function<bool()> drip;
};

// What the streamed paths need of the simulator: the device's state under
// its lock, the session check, the request log and the injected faults.
struct Host {
  std::function<void(const std::function<void(RouterState&)>&)> withRouter;
  // Logs one exchange (method, path, headers, a summary of the body, reply).
  std::function<void(const httplib::Request&, int status, const json& form, const std::string& reply)> log;
  // A fault that replaces the exchange answered it (true); else what the
  // others make of it goes into `injected`.
  std::function<bool(const httplib::Request&, httplib::Response&, Injected* injected)> fault;
};

// POST "/upload_file.cgi": one part whose Content-Disposition names the
// target path as "filename"; the reply is {"err_no", "err_des"} (dripping
// after the whole body was taken, when a fault says so).
void serveUpload(Host& host, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
// GET "/sdownload/<qid><disk path>": the file's bytes with their length
// (dripping, when a fault says so).
void serveDownload(Host& host, const httplib::Request& req, httplib::Response& res);

// The parameters of a Content-Disposition value, in order ("form-data" first as its own name).
std::vector<std::pair<std::string, std::string>> dispositionParameters(const std::string& value);

}  // namespace velk::sim::disk
