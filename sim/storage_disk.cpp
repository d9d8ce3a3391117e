/*
 * Keeps the simulated USB disk as a real folder and streams uploads into it and downloads out of
 * it. Disk paths go through resolve(), which starts from root(), and root() makes and fills the
 * folder when it is missing. Both serving functions ask host.fault first, then copy the session,
 * the disk state and what else they need under the router's lock, and move the file's bytes with
 * the lock released. An upload grows in a partial file beside its target and takes the final name
 * only once the whole body has arrived. The disk's state is shared with the storage actions
 * through the router's "storage" group.
 */
#include "sim/storage_disk.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "sim/routes.h"
#include "sim/spoil.h"
#include "sim/storage_sample_media.h"

namespace velk::sim::disk {

namespace fs = std::filesystem;

namespace {

enum class Sample { None, Picture, Video };

// One row of the table below. A folder's row must come before the rows of its files, because
// seed() works from top to bottom and opening a file does not make its folder.
struct Seed {
  const char* path;
  bool dir;
  std::uint64_t size;
  const char* mtime;
  Sample sample = Sample::None;
};

// What a new disk holds. The sizes are real, some above 16 MiB and 4 GiB,
// where sizes read loosely would be off: the album's picture and video begin
// with a real JPEG and a real MP4 (which end where their own bytes end), and
// the rest of each file, like the other files, reads as zeros (sparse).
constexpr Seed kSeeds[] = {
    {"/我的相册", true, 0, "2024-01-02 09:00:00"},
    {"/我的相册/a b.jpg", false, 2'345'678, "2024-01-02 09:01:00", Sample::Picture},
    {"/我的相册/holiday.mp4", false, 123'456'789, "2024-01-02 09:02:00", Sample::Video},
    {"/我的相册/notes.txt", false, 120, "2024-01-02 09:03:00"},
    {"/我的相册/.cache.jpg", false, 64, "2024-01-02 09:04:00"},
    {"/movies", true, 0, "2024-01-03 10:00:00"},
    {"/movies/film.mov", false, 4'294'967'311ULL, "2024-01-03 10:01:00"},
};

// The sample picture and video, made once a process (empty when the sample
// encoder cannot be had: the file is then zeros throughout, as a damaged one).
const std::string& sampleBytes(Sample kind) {
  // All the statics here are built on the first call, whichever kind it asks for, so the first
  // seeding of a process pays for both samples and later ones reuse the bytes.
  static const std::string picture = samples::drawJpeg(640, 480, 3, "2024:01:02 09:01:00").value_or("");
  static const std::string video = [] {
    std::error_code ec;
    // The process id in the name keeps simulators that run side by side from writing over each
    // other's clip.
    const fs::path file = fs::temp_directory_path(ec) / ("velk-sample-" + std::to_string(::getpid()) + ".mp4");
    std::string bytes;
    if (samples::encodeVideo(file, 320, 240, 50, nullptr)) {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(file, ec);
    return bytes;
  }();
  static const std::string none;
  return kind == Sample::Picture ? picture : kind == Sample::Video ? video : none;
}

// Reads the text as local time, as mtimeText() writes it, so a seeded time comes back unchanged.
// For "2024-01-02 09:01:00" the year becomes 124 and the month 0, as std::tm counts them. A text
// without all six numbers leaves the file's time alone.
void setMtime(const fs::path& p, const char* text) {
  std::tm tm{};
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative value lets mktime find out whether summer time applied on that date; 0 would shift
  // summer dates by an hour.
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  std::error_code ec;
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)), ec);
}

void seed(const fs::path& rootDir) {
  std::error_code ec;
  fs::create_directories(rootDir, ec);
  for (const auto& s : kSeeds) {
    // The leading "/" has to go: joining an absolute path would replace rootDir instead of
    // extending it.
    const fs::path p = rootDir / fs::u8path(std::string(s.path).substr(1));
    if (s.dir) {
      fs::create_directories(p, ec);
    } else {
      {
        // The inner block closes the stream before the resize, so that buffered bytes reach the
        // file first and cannot be written after its length is set.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string& bytes = sampleBytes(s.sample);
        // A sample larger than the row's size is left out altogether, so the resize never cuts one
        // in the middle.
        if (bytes.size() <= s.size) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      // Grows the file to the listed size without writing the rest. The film's 4294967311 bytes
      // are 2^32 + 15, so a reader that keeps 32 bits of the size would see 15.
      fs::resize_file(p, s.size, ec);
    }
  }
  // Times last: making a file changes its folder's time.
  for (const auto& s : kSeeds) setMtime(rootDir / fs::u8path(std::string(s.path).substr(1)), s.mtime);
}

// Gives a reference into the router's state, to be used under its lock. It makes an empty object
// when there is none but fills in no defaults; storage() in the routes does that, and keeps what
// was set here before.
json& storageGroup(RouterState& router) {
  json& s = router.groups["storage"];
  if (!s.is_object()) s = json::object();
  return s;
}

// Goes by what follows the last dot, in any case: ".cache.jpg" and "A.JPG" both give image/jpeg,
// while a name without a dot is plain bytes. The cast to unsigned char matters for UTF-8 names,
// since tolower is undefined for negative values.
std::string contentTypeOf(const std::string& name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "mp4" || ext == "m4v") return "video/mp4";
  if (ext == "mov") return "video/quicktime";
  return "application/octet-stream";
}

json reply(int code, const std::string& why = "") { return {{"err_no", code}, {"err_des", why}}; }

// Sends `body` a byte at a time, `drip` waiting before each byte but the
// first; the rest at once when it says so.
void dripContent(httplib::Response& res, std::string body, std::function<bool()> drip) {
  // The provider runs after the handler has returned, so it owns the body and the drip instead of
  // referring to them. Returning false ends the connection when a write fails; done() closes the
  // chunked reply.
  res.set_chunked_content_provider("application/json", [body = std::move(body), drip = std::move(drip)](
                                                           size_t, httplib::DataSink& sink) {
    auto write = spoil::dripping([&sink](std::string_view piece) { return sink.write(piece.data(), piece.size()); },
                                 drip);
    if (!write(body)) return false;
    sink.done();
    return true;
  });
}

}  // namespace

// A folder that already exists is taken as it is, with the files in it; one that has vanished is
// made and seeded again on the next call. The default name holds the process id and the router's
// bssid, so routers in one process do not share a disk. Call it under the router's lock, as it
// writes to the state.
fs::path root(RouterState& router) {
  fs::path dir = router.usbDiskRoot.empty()
                     ? fs::temp_directory_path() / ("velk-usb-" + std::to_string(::getpid()) + "-" + router.bssid)
                     : fs::path(router.usbDiskRoot);
  json& s = storageGroup(router);
  if (!s.value("seeded", false) || !fs::is_directory(dir)) {
    std::error_code ec;
    if (!fs::is_directory(dir)) seed(dir);
    s["seeded"] = true;
  }
  return dir;
}

// Walks the path part by part and skips empty ones, so "/a//b/" leads to the same place as "/a/b",
// and an empty path gives the root itself. A part of ".", ".." or with a NUL byte refuses the
// whole path. Whether the result exists is left to the caller.
std::optional<fs::path> resolve(RouterState& router, const std::string& diskPath) {
  fs::path out = root(router);
  std::string rest = diskPath;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t slash = rest.find('/', at);
    if (slash == std::string::npos) slash = rest.size();
    const std::string part = rest.substr(at, slash - at);
    if (part == "." || part == ".." || part.find('\0') != std::string::npos) return std::nullopt;
    if (!part.empty()) out /= fs::u8path(part);
    at = slash + 1;
  }
  return out;
}

// A disk whose state was never set counts as plugged in.
std::string usbState(RouterState& router) {
  const std::string state = textAt(storageGroup(router), "usb");
  return state.empty() ? "in" : state;
}

// Changes only the word in the state: the files stay in the folder, so they are back when the disk
// is "in" again. An unknown word changes nothing.
bool setUsbState(RouterState& router, const std::string& state) {
  if (state != "in" && state != "out" && state != "full") return false;
  storageGroup(router)["usb"] = state;
  return true;
}

// Takes the first disk's "disk_free_size" as MiB: 13024 gives 13024 << 20 = 13656653824 bytes. The
// figure is the stored one, not measured from the folder. Without a "disks" list, or with a figure
// of zero or less, there is no room.
std::uint64_t freeBytes(RouterState& router) {
  if (usbState(router) == "full") return 0;
  const json& s = storageGroup(router);
  long long mb = 0;
  if (s.contains("disks") && s["disks"].is_array() && !s["disks"].empty()) mb = intOf(s["disks"][0].value("disk_free_size", json(0)));
  return mb > 0 ? static_cast<std::uint64_t>(mb) << 20 : 0;
}

// The local-time counterpart of setMtime(); empty when the file's time cannot be read.
std::string mtimeText(const fs::path& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  if (ec) return "";
  const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::vector<std::pair<std::string, std::string>> dispositionParameters(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == ';')) ++at;
    const std::size_t eq = value.find('=', at);
    const std::size_t semi = value.find(';', at);
    // No "=" before the next ";" means a bare word, such as the leading "form-data", which is kept
    // with an empty value.
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      const std::size_t end = semi == std::string::npos ? value.size() : semi;
      if (end > at) out.emplace_back(value.substr(at, end - at), "");
      at = end;
      continue;
    }
    std::string key = value.substr(at, eq - at);
    at = eq + 1;
    std::string v;
    if (at < value.size() && value[at] == '"') {
      // A quoted value runs to the next quote, so a ";" inside it belongs to the value:
      // filename="/movies/a;b.mov" stays whole. With no closing quote it takes the rest of the
      // text.
      const std::size_t close = value.find('"', at + 1);
      v = value.substr(at + 1, (close == std::string::npos ? value.size() : close) - at - 1);
      at = close == std::string::npos ? value.size() : close + 1;
    } else {
      const std::size_t end = semi == std::string::npos ? value.size() : semi;
      v = value.substr(at, end - at);
      at = end;
    }
    out.emplace_back(std::move(key), std::move(v));
  }
  return out;
}

// Reads the body to its end even when the upload will be refused, so that the log can count the
// bytes of every part. The answer is chosen afterwards.
void serveUpload(Host& host, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  Injected injected;
  if (host.fault(req, res, &injected)) return;
  bool session = false;
  std::string usb;
  std::uint64_t room = 0;
  // Copied once under the lock, which is then free during a long transfer. The room is therefore
  // that of the start of the upload.
  host.withRouter([&](RouterState& r) {
    session = sessionValid(r, req.get_header_value("Cookie"));
    usb = usbState(r);
    room = freeBytes(r);
  });

  // One part of the multipart body. `out` is open only for a part being stored, and `error` is 0
  // until something refuses it; the first error stays.
  struct Part {
    std::vector<std::string> headers;
    std::string target;  // the disk path
    fs::path file;
    fs::path partial;
    std::FILE* out = nullptr;
    std::uint64_t bytes = 0;
    int error = 0;
  };
  auto parts = std::make_shared<std::vector<Part>>();
  const bool accept = session && !injected.errorCode && usb == "in";
  auto onHeader = [&, parts](const httplib::MultipartFormData& file) {
    Part part;
    // The library hands over the name and filename already split, so the header is put together
    // again for the log, and the target path is read back from that text.
    std::string disposition = "form-data; name=\"" + file.name + "\"";
    if (!file.filename.empty()) disposition += "; filename=\"" + file.filename + "\"";
    part.headers.push_back("Content-Disposition: " + disposition);
    if (!file.content_type.empty()) part.headers.push_back("Content-Type: " + file.content_type);
    for (const auto& [key, value] : dispositionParameters(disposition)) {
      if (key == "filename") part.target = value;
    }
    // Only the first part can be stored; the check works because the part is appended after it.
    // Later parts are merely counted.
    if (accept && parts->empty()) {
      std::optional<fs::path> where;
      host.withRouter([&](RouterState& r) { where = resolve(r, part.target); });
      const std::string name = part.target.substr(part.target.rfind('/') + 1);
      // The target must be a full path that ends in a file name: "movies/x.mp4" lacks the leading
      // "/" and "/movies/" has no name, so both are refused.
      if (part.target.empty() || part.target.front() != '/' || !where || name.empty()) {
        part.error = kErrNoTarget;
      } else if (!fs::is_directory(where->parent_path())) {
        part.error = kErrNoFolder;
      } else {
        part.file = *where;
        // webUpload() in the routes builds the same name, so a cancel finds this file, and list()
        // hides it by its suffix.
        part.partial = where->parent_path() / (where->filename().string() + kPartialSuffix);
        part.out = std::fopen(part.partial.c_str(), "wb");
        if (!part.out) part.error = kErrNoFolder;
      }
    }
    parts->push_back(std::move(part));
    return true;
  };
  auto onContent = [parts, room](const char* data, size_t n) {
    Part& part = parts->back();
    part.bytes += n;
    if (part.out && !part.error) {
      // The count includes the block in hand, so a block that would cross the limit is not
      // written. With room for 10 bytes, blocks of 8 and 4 leave 8 in the file and an error, while
      // counting goes on to 12.
      if (part.bytes > room) {
        part.error = kErrNoSpace;
      } else if (std::fwrite(data, 1, n, part.out) != n) {
        part.error = kErrNoSpace;
      }
    }
    return true;
  };
  const bool whole = reader(onHeader, onContent);

  json outcome;
  // The order decides which answer wins: a missing session comes before an injected error, that
  // before the disk's state, and only then does the part itself count.
  if (!session) {
    res.status = 302;
    res.set_header("Location", "/login_pc.htm");
    outcome = json();
  } else if (injected.errorCode) {
    outcome = reply(*injected.errorCode, "simulated error");
  } else if (usb == "out") {
    outcome = reply(kErrNoDevice, "no disk");
  } else if (usb == "full") {
    outcome = reply(kErrNoSpace, "disk full");
  } else if (parts->empty()) {
    outcome = reply(kErrNoTarget, "no file part");
  } else {
    Part& part = parts->front();
    // Closing writes out what is still buffered, so it has to come before the rename or removal.
    if (part.out) std::fclose(part.out);
    part.out = nullptr;
    if (part.error) {
      std::error_code ec;
      fs::remove(part.partial, ec);
      outcome = reply(part.error, "upload refused");
    } else if (!whole) {
      // The sender went away: the partial file stays, and the next preflight reports it.
      host.withRouter([&](RouterState& r) {
        json& uploads = storageGroup(r)["uploads"];
        if (!uploads.is_object()) uploads = json::object();
        json& u = uploads[part.target];
        if (!u.is_object()) u = json::object();
        // No error was set, so this count is what the partial file holds. webUpload() reports it
        // as the offset when it is asked about the same path.
        u["fileoffset"] = part.bytes;
      });
      outcome = reply(-1, "upload cut off");
    } else {
      std::error_code ec;
      // Both names are in one folder, so this is a plain rename: readers see the old file or the
      // complete new one, never a half-written one.
      fs::rename(part.partial, part.file, ec);
      host.withRouter([&](RouterState& r) {
        json& uploads = storageGroup(r)["uploads"];
        if (uploads.is_object()) uploads.erase(part.target);
      });
      outcome = ec ? reply(kErrNoFolder, "cannot store the file") : reply(0);
    }
  }
  for (auto& part : *parts) {
    if (part.out) {
      std::fclose(part.out);
      std::error_code ec;
      fs::remove(part.partial, ec);
    }
  }
  // The log keeps the headers and byte counts of the parts, not their contents.
  json summary = json::object();
  summary["parts"] = json::array();
  for (const auto& part : *parts) summary["parts"].push_back({{"headers", part.headers}, {"bytes", part.bytes}});
  if (session && injected.drip) {
    dripContent(res, dumpJson(outcome), injected.drip);
  } else if (session) {
    res.set_content(dumpJson(outcome), "application/json");
  }
  host.log(req, res.status, summary, session ? dumpJson(outcome) : std::string("(login page)"));
}

void serveDownload(Host& host, const httplib::Request& req, httplib::Response& res) {
  Injected injected;
  if (host.fault(req, res, &injected)) return;
  bool session = false;
  std::string usb;
  std::optional<fs::path> file;
  const std::string prefix = "/sdownload/";
  // "<qid><disk path>": the disk path begins at the first "/" after the qid.
  const std::string rest = req.path.size() > prefix.size() ? req.path.substr(prefix.size()) : std::string();
  const std::size_t slash = rest.find('/');
  const std::string diskPath = slash == std::string::npos ? std::string() : rest.substr(slash);
  host.withRouter([&](RouterState& r) {
    session = sessionValid(r, req.get_header_value("Cookie"));
    usb = usbState(r);
    // Without a disk path `file` stays unset and the answer is 404; resolving an empty path would
    // give the root folder.
    if (!diskPath.empty()) file = resolve(r, diskPath);
  });
  auto answer = [&](int status, int code) {
    res.status = status;
    res.set_content(dumpJson(reply(code, "cannot download")), "application/json");
    host.log(req, status, {{"path", diskPath}}, dumpJson(reply(code)));
  };
  if (!session) {
    res.status = 302;
    res.set_header("Location", "/login_pc.htm");
    host.log(req, 302, {{"path", diskPath}}, "(login page)");
    return;
  }
  if (injected.errorCode) return answer(500, *injected.errorCode);
  if (usb == "out") return answer(404, kErrNoDevice);
  std::error_code ec;
  if (!file || !fs::is_regular_file(*file, ec)) return answer(404, kErrNoTarget);
  const std::uint64_t size = fs::file_size(*file, ec);
  // The provider below outlives this function and is kept in a copyable std::function, so its
  // copies share the open file, which closes with the last of them.
  std::shared_ptr<std::FILE> in(std::fopen(file->c_str(), "rb"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!in) return answer(404, kErrNoTarget);
  res.status = 200;
  // A dripping reply: a byte a call, each after its second, until the drip ends.
  auto dripping = std::make_shared<bool>(static_cast<bool>(injected.drip));
  res.set_content_provider(
      static_cast<size_t>(size), contentTypeOf(file->filename().string()),
      [in, drip = injected.drip, dripping](size_t offset, size_t length, httplib::DataSink& sink) {
        static constexpr size_t kPiece = 256 * 1024;
        // The first byte goes out without a wait. Once drip() returns false the shared flag stays
        // false, and the remaining bytes go in full pieces.
        if (*dripping && offset > 0) *dripping = drip();
        std::unique_ptr<char[]> buffer(new char[kPiece]);
        // The library asks by offset, so each call seeks first; off_t carries offsets beyond 4 GiB
        // where long might not.
        if (fseeko(in.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        // At most 256 KiB a call: the 2345678-byte picture takes nine, the last with 248526 bytes.
        const size_t n = std::fread(buffer.get(), 1, std::min(length, *dripping ? size_t{1} : kPiece), in.get());
        // Nothing read although bytes are still due means the file became shorter; giving up ends
        // the transfer instead of asking for the same offset forever.
        if (n == 0) return false;
        return sink.write(buffer.get(), n);
      });
  // Logged before the library sends the bytes, so the entry tells the file's size, not how much
  // the client took.
  host.log(req, 200, {{"path", diskPath}, {"bytes", size}}, "(" + std::to_string(size) + " bytes)");
}

}  // namespace velk::sim::disk
