// The router's storage plug-in: the storage actions of both storage CGIs (file
// tree, uploads, disks, backup location, cloud-drive user and backup folders)
// and the read of the storage devices. The files are those of the USB disk's
// folder (sim/storage_disk.h); the rest lives in router.groups["storage"],
// seeded on first use:
//   "usb":        "in", "out" (unplugged) or "full"
//   "disks":      the disks as "getdiskinfo" reports them
//   "backupdir":  the dev_name of the backup partition
//   "cloudparam": {"enable", "paths"}; "clouduser": {"qid", "username", "q", "t"} or null
//   "uploads":    upload path -> {"filesize", "filecreatetime", "fileoffset"}
//   "preload":    the preinstalled plug-ins; "page_size": entries per listing page
#include <algorithm>
#include <filesystem>
#include <vector>

#include "sim/routes.h"
#include "sim/storage_disk.h"

namespace velk::sim {

namespace storage_routes {
namespace {

namespace fs = std::filesystem;

// The disk's own figures are the sums of its partitions, 30000 + 1024 = 31024 in all and 12000 +
// 1024 = 13024 free, and should be kept in step with them. Free sizes are in MiB, as
// disk::freeBytes() reads them. "backupdir" has to name one of the partitions.
json defaultStorage() {
  json part1 = {{"dev_name", "sda1"},     {"disk_desc", "USB disk"}, {"disk_label", "DATA"},
                {"disk_type", 1},         {"fs_type", 3},            {"mount_point", "/mnt/sda1"},
                {"disk_all_size", 30000}, {"disk_free_size", 12000}};
  json part2 = {{"dev_name", "sda2"},   {"disk_desc", "USB disk"}, {"disk_label", ""},
                {"disk_type", 1},       {"fs_type", 1},            {"mount_point", "/mnt/sda2"},
                {"disk_all_size", 1024}, {"disk_free_size", 1024}};
  json disk = {{"dev_name", "sda"},       {"mount_point", "/mnt"},        {"disk_type", 1},
               {"fs_type", 3},            {"disk_flag", 0},               {"disk_all_size", 31024},
               {"disk_free_size", 13024}, {"disk_part", json::array({part1, part2})}};
  json preload = json::array({{{"app_sign", "storage"},
                               {"app_version", "1.0.2"},
                               {"url", "http://127.0.0.1/plugins/storage.bin"},
                               {"load_status", 1},
                               {"app_number", 1},
                               {"err_des", ""}}});
  return {{"disks", json::array({disk})},
          {"backupdir", "sda1"},
          {"cloudparam", {{"enable", 0}, {"paths", json::array()}}},
          {"clouduser", nullptr},
          {"uploads", json::object()},
          {"preload", preload},
          {"page_size", 20},
          {"usb", "in"}};
}

// Looks for "disks" and not just for an object, because the disk functions may have made the group
// already with only "usb" or "seeded" in it. A disk set to "out" before the first storage action
// therefore stays out. Handlers write through the returned reference.
json& storage(RouterState& r) {
  json& s = r.groups["storage"];
  if (!s.is_object() || !s.contains("disks")) {
    json seeded = defaultStorage();
    if (s.is_object()) seeded.update(s);  // what was set before the first use stays
    s = seeded;
  }
  return s;
}

// "/a/b/" and "a/b" both name "/a/b"; "" and "/" name the root.
std::string normalPath(std::string p) {
  // The "/" goes in first, so the text is never empty when its end is looked at, and the length
  // check keeps the root from being trimmed away. Double slashes inside, as in "/a//b", remain;
  // disk::resolve() skips them.
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string baseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// A folder counts as under itself. The check for "/" after the prefix keeps "/movies2" from
// passing as part of "/movies"; the root needs no such check, since its own text already ends in
// one.
bool isUnder(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         (dir == "/" || path[dir.size()] == '/'));
}

json bad(RouterCtx& c, const std::string& why) { return orbErr(c.config().routerCodes.badParameter, why); }

// The folder or file of a disk path, or nothing when it would leave the disk.
std::optional<fs::path> onDisk(RouterCtx& c, const std::string& p) { return disk::resolve(c.router(), p); }

// False also for a path that would leave the disk or cannot be looked up, so callers need no
// separate test for those. existsAt() works the same way.
bool isDirAt(RouterCtx& c, const std::string& p) {
  auto where = onDisk(c, p);
  std::error_code ec;
  return where && fs::is_directory(*where, ec);
}

bool existsAt(RouterCtx& c, const std::string& p) {
  auto where = onDisk(c, p);
  std::error_code ec;
  return where && fs::exists(*where, ec);
}

// The paths of a path-list text: a JSON array of {"path"} objects.
std::optional<std::vector<std::string>> pathList(const std::string& text) {
  // All or nothing: an empty list, or one entry without a path, refuses the whole text, so a
  // caller that gets a list has at least one path in it. [{"path": "/movies/"}] gives "/movies".
  auto list = parseJson(text);
  if (!list || !list->is_array() || list->empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *list) {
    std::string p = item.is_object() ? textOf(item.value("path", json())) : std::string();
    if (p.empty()) return std::nullopt;
    out.push_back(normalPath(p));
  }
  return out;
}

// Makes one folder only; the parent must be there already.
json mkdir(RouterCtx& c, json&) {
  const std::string p = normalPath(c.param("path"));
  // The parameter is tested as it was sent, because normalPath() turns an empty one into "/".
  if (c.param("path").empty() || p == "/") return bad(c, "path missing");
  auto where = onDisk(c, p);
  // The parent is what stands before the last "/": "/movies" for "/movies/new", but an empty text
  // for "/new", which has to be read as the root.
  if (!where || !isDirAt(c, p.substr(0, p.rfind('/')).empty() ? "/" : p.substr(0, p.rfind('/'))))
    return bad(c, "no such directory");
  if (existsAt(c, p)) return bad(c, "already exists");
  std::error_code ec;
  if (!fs::create_directory(*where, ec)) return bad(c, "cannot make the directory");
  return orbOk(json::object());
}

// Answers one page of a folder. Names are sorted first because a directory iterator gives them in
// no fixed order, and pages cut from a changing order could repeat or lose entries.
json list(RouterCtx& c, json& s) {
  const std::string dir = normalPath(c.param("path"));
  auto where = onDisk(c, dir);
  if (!where || !isDirAt(c, dir)) return bad(c, "no such directory");
  std::vector<fs::path> children;
  std::error_code ec;
  for (fs::directory_iterator it(*where, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A partial upload waits beside its file and is not listed.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, disk::kPartialSuffix) == 0) continue;
    children.push_back(it->path());
  }
  std::sort(children.begin(), children.end());
  // At least 1, since the next line divides by it.
  const long long pageSize = std::max(1LL, intOf(s.value("page_size", json(20))));
  // Rounds up: 41 entries at 20 a page make (41 + 19) / 20 = 3 pages. An empty folder still has
  // one page, which keeps the range of the clamp below valid.
  const long long pages = std::max(1LL, (static_cast<long long>(children.size()) + pageSize - 1) / pageSize);
  // A page below the range becomes the first and one beyond the end the last, so an odd request
  // still gets a listing.
  const long long page = std::clamp(intOf(json(c.param("need_page"))), 1LL, pages);
  json info = json::array();
  // Page 3 of 41 entries covers only index 40, because the end is cut to the number of children.
  for (long long i = (page - 1) * pageSize; i < std::min<long long>(page * pageSize, children.size()); ++i) {
    const fs::path& path = children[static_cast<std::size_t>(i)];
    const bool dirEntry = fs::is_directory(path, ec);
    info.push_back({{"name", path.filename().string()},
                    {"isdir", dirEntry ? 1 : 0},
                    {"size", dirEntry ? 0 : static_cast<long long>(fs::file_size(path, ec))},
                    {"mtime", disk::mtimeText(path)},
                    {"flag", 0},
                    {"alias", ""}});
  }
  // "filenum" counts the entries on this page, not those of the whole folder; "all_page" tells how
  // many pages there are.
  return orbOk({{"filenum", info.size()}, {"cur_page", page}, {"all_page", pages}, {"info", info}});
}

// Checks every path before deleting the first, so that a wrong one in the list leaves the disk
// untouched. The root cannot be deleted.
json remove(RouterCtx& c, json&) {
  auto paths = pathList(c.param("paths"));
  if (!paths) return bad(c, "paths missing");
  for (const auto& p : *paths) {
    if (p == "/" || !existsAt(c, p)) return bad(c, "no such file: " + p);
  }
  for (const auto& p : *paths) {
    std::error_code ec;
    // A folder goes with all it holds. If the list also names something inside it, that path is
    // gone by its turn, which remove_all does not treat as an error.
    fs::remove_all(*onDisk(c, p), ec);
  }
  return orbOk(json::object());
}

// Like remove(), it checks the whole list before it moves anything. The target must be an existing
// folder, and each entry keeps its own name there.
json move(RouterCtx& c, json&) {
  auto paths = pathList(c.param("paths"));
  const std::string target = normalPath(c.param("newpath"));
  if (!paths || c.param("newpath").empty()) return bad(c, "paths or newpath missing");
  if (!isDirAt(c, target)) return bad(c, "no such directory");
  for (const auto& p : *paths) {
    const std::string to = normalPath(target + "/" + baseName(p));
    // Refuses to put a folder into itself or below itself, such as "/movies" into "/movies/old",
    // and to replace something already there. The last test also refuses a move into the folder
    // the entry is in now.
    if (p == "/" || !existsAt(c, p) || isUnder(target, p) || existsAt(c, to)) return bad(c, "cannot move " + p);
  }
  for (const auto& p : *paths) {
    std::error_code ec;
    fs::rename(*onDisk(c, p), *onDisk(c, normalPath(target + "/" + baseName(p))), ec);
  }
  return orbOk(json::object());
}

// "newpath" is a full path and not just a name, so this can also bring an entry into another
// existing folder.
json rename(RouterCtx& c, json&) {
  const std::string from = normalPath(c.param("path"));
  const std::string to = normalPath(c.param("newpath"));
  if (c.param("path").empty() || c.param("newpath").empty()) return bad(c, "path or newpath missing");
  if (from == "/" || !existsAt(c, from)) return bad(c, "no such file");
  const std::string parent = to.substr(0, to.rfind('/')).empty() ? "/" : to.substr(0, to.rfind('/'));
  // The new name must be free, its parent must exist, and a folder cannot go below itself. "/" as
  // the new path fails the first test, since the root exists.
  if (existsAt(c, to) || !isDirAt(c, parent) || isUnder(to, from) || !onDisk(c, to)) return bad(c, "cannot rename");
  std::error_code ec;
  fs::rename(*onDisk(c, from), *onDisk(c, to), ec);
  if (ec) return bad(c, "cannot rename");
  return orbOk(json::object());
}

// Registers an upload (or clears a partial one). A file of that path and
// size already on the disk answers 67; a partial one reports its offset.
json webUpload(RouterCtx& c, json& s) {
  // The request that comes before the upload itself: it stores no bytes, only a record under the
  // normalised path, and tells the client where to go on. serveUpload() updates the offset in that
  // record when a transfer is cut off and erases the record when one completes.
  json& uploads = s["uploads"];
  if (!uploads.is_object()) uploads = json::object();
  const std::string p = normalPath(c.param("path"));
  if (c.param("path").empty() || baseName(p).empty() || p == "/") return bad(c, "file name missing");
  auto where = onDisk(c, p);
  if (!where) return orbErr(disk::kErrNoTarget, "bad path");
  const std::string parent = p.substr(0, p.rfind('/')).empty() ? "/" : p.substr(0, p.rfind('/'));
  if (!isDirAt(c, parent)) return orbErr(disk::kErrNoFolder, "no such directory");
  // Must be the name serveUpload() writes to, or a cancel would leave the bytes behind.
  const fs::path partial = where->parent_path() / (where->filename().string() + disk::kPartialSuffix);
  std::error_code ec;
  // A cancel drops both the record and the partial file, and succeeds even when there was neither.
  // It comes before the size checks, so it needs no "filesize".
  if (intOf(json(c.param("iscancel"))) == 1) {
    uploads.erase(p);
    fs::remove(partial, ec);
    return orbOk({{"path", p + disk::kPartialSuffix}, {"fileoffset", 0}});
  }
  const long long size = intOf(json(c.param("filesize")));
  // Only the size is compared, not the contents: "/movies/film.mov" announced with 4294967311
  // bytes is answered as present, while with another size the request goes on to the space check.
  if (fs::is_regular_file(*where, ec) && static_cast<long long>(fs::file_size(*where, ec)) == size)
    return orbErr(disk::kErrPresent, "file exists");
  // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
  // number. The full size has to fit, even when part of the file has already arrived.
  if (static_cast<unsigned long long>(std::max(0LL, size)) > disk::freeBytes(c.router()))
    return orbErr(disk::kErrNoSpace, "no space left");
  json& upload = uploads[p];
  // A record from an earlier attempt is kept, and with it the offset reached; only a new one
  // starts at 0.
  if (!upload.is_object()) upload = {{"fileoffset", 0}};
  upload["filesize"] = size;
  upload["filecreatetime"] = c.param("filecreatetime");
  return orbOk({{"path", p + disk::kPartialSuffix}, {"fileoffset", upload.value("fileoffset", json(0))}});
}

// Takes the name of a partition, such as "sda2". The name of the whole disk, "sda", is refused
// because only the "disk_part" lists are searched. A name that is not found leaves the setting as
// it was.
json setBackupDir(RouterCtx& c, json& s) {
  const std::string dev = c.param("path");
  for (const auto& disk : s["disks"]) {
    for (const auto& part : disk.value("disk_part", json::array())) {
      if (textOf(part.value("dev_name", json())) == dev && !dev.empty()) {
        s["backupdir"] = dev;
        return orbOk(json::object());
      }
    }
  }
  return bad(c, "no such partition");
}

// All four values must decrypt before anything is stored, so a failure leaves the earlier user in
// place. The record keeps the parameter names as its keys, and delCloudUser() relies on "q_data"
// being one of them.
json addCloudUser(RouterCtx& c, json& s) {
  json user = json::object();
  for (const char* key : {"q_data", "t_data", "username", "qid"}) {
    auto plain = decryptRandKeyValue(c.peer, c.param(key));
    if (!plain) return orbErr(c.config().routerCodes.decryptFailed, std::string(key) + " does not decrypt");
    user[key] = *plain;
  }
  s["clouduser"] = user;
  return orbOk(json::object());
}

json delCloudUser(RouterCtx& c, json& s) {
  auto q = decryptRandKeyValue(c.peer, c.param("q_data"));
  if (!q) return orbErr(c.config().routerCodes.decryptFailed, "q_data does not decrypt");
  const json& user = s["clouduser"];
  // Compares the decrypted text with the stored one. With no user stored the value is null, which
  // the object test catches before any key is read.
  if (!user.is_object() || textOf(user.value("q_data", json())) != *q) return bad(c, "no such cloud user");
  s["clouduser"] = nullptr;
  return orbOk(json::object());
}

json setCloudParam(RouterCtx& c, json& s) {
  if (!c.has("enable")) return bad(c, "enable missing");
  json& param = s["cloudparam"];
  // Any number other than 0 is stored as 1, so that a later read gives 0 or 1.
  param["enable"] = intOf(json(c.param("enable"))) != 0 ? 1 : 0;
  // "paths" may be left out, and the list stored earlier then stays.
  if (c.has("paths")) {
    auto list = parseJson(c.param("paths"));
    if (!list || !list->is_array()) return bad(c, "paths is no list");
    param["paths"] = *list;
  }
  return orbOk(json::object());
}

// Serves both storage CGIs and picks the handler by "action". storage() has to run first: the
// handlers and the direct answers below read keys such as "disks" and "backupdir" that it puts in
// place.
json storageManage(RouterCtx& c) {
  json& s = storage(c.router());
  const std::string action = c.param("action");
  const std::string usb = disk::usbState(c.router());
  if (action == "getdiskinfo") {
    // Unplugged: no disk; full: no room left on any partition.
    if (usb == "out") return orbOk({{"diskinfo", json::array()}});
    // A copy, so the zeros of a full disk appear only in this reply, and the real figures return
    // once the disk is "in" again.
    json disks = s["disks"];
    if (usb == "full") {
      for (auto& d : disks) {
        d["disk_free_size"] = 0;
        for (auto& part : d["disk_part"]) part["disk_free_size"] = 0;
      }
    }
    return orbOk({{"diskinfo", disks}});
  }
  // The file actions need the disk.
  for (const char* onDiskAction : {"mkdir", "list", "del", "move", "rename", "webupload"}) {
    // Only actions that touch files fail without a disk; settings such as the backup location can
    // still be read and changed.
    if (action == onDiskAction && usb == "out") return orbErr(disk::kErrNoDevice, "no disk");
  }
  // A cancel is let through on a full disk, since it only removes things.
  if (action == "webupload" && usb == "full" && intOf(json(c.param("iscancel"))) != 1)
    return orbErr(disk::kErrNoSpace, "disk full");
  if (action == "mkdir") return mkdir(c, s);
  if (action == "list") return list(c, s);
  if (action == "del") return remove(c, s);
  if (action == "move") return move(c, s);
  if (action == "rename") return rename(c, s);
  if (action == "webupload") return webUpload(c, s);
  if (action == "getcloudbackupdir") return orbOk({{"path", s["backupdir"]}});
  if (action == "setcloudbackupdir") return setBackupDir(c, s);
  if (action == "getpreloadinfo") return orbOk({{"info", s["preload"]}});
  if (action == "addclouduser") return addCloudUser(c, s);
  if (action == "delclouduser") return delCloudUser(c, s);
  if (action == "getcloudparam") return orbOk(s["cloudparam"]);
  if (action == "setcloudparam") return setCloudParam(c, s);
  // Actions the application names but no feature sends: accepted, nothing kept.
  for (const char* idle : {"enableshare", "share", "cancelshare", "format", "getprogress", "umount", "uploadcloudfile"}) {
    if (action == idle) return orbOk(json::object());
  }
  return bad(c, action.empty() ? "action missing" : "unknown action " + action);
}

// The storage devices, as a bare array of texts.
json storeInfo(RouterCtx& c) {
  // Errors here use the Cgi helper and not bad(), to match the envelope this handler is registered
  // with below.
  if (c.param("action") != "get_storeinfo") return cgiErr(c.config().routerCodes.badParameter, "unknown action");
  json out = json::array();
  // Lists whole disks without their partitions. Each value is turned into text, so the size 31024
  // goes out as "31024".
  for (const auto& disk : storage(c.router())["disks"]) {
    json item = json::object();
    for (const char* key :
         {"dev_name", "disk_type", "disk_flag", "fs_type", "mount_point", "disk_all_size", "disk_free_size"}) {
      item[key] = textOf(disk.value(key, json()));
    }
    out.push_back(item);
  }
  return out;
}

// The envelope of a row has to fit its handler: storageManage() builds its replies with the Orb
// helpers, storeInfo() its error with the Cgi one. Two addresses share storageManage(), so an
// action behaves the same on both.
const RouterRoute kRoutes[] = {
    {"/storage/storage_manage.cgi", Auth::Session, Envelope::Orb, storageManage},
    {"/app/cloud_Orb/torvex.cgi", Auth::Session, Envelope::Orb, storageManage},
    {"/router/system_application_config.cgi", Auth::Session, Envelope::Cgi, storeInfo},
};

}  // namespace
}  // namespace storage_routes

// The span points at the static table and copies nothing, so it stays valid for as long as the
// program runs.
std::span<const RouterRoute> storageRouterRoutes() { return storage_routes::kRoutes; }

}  // namespace velk::sim
