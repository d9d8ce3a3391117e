// The router's storage plug-in: the storage actions of both storage CGIs (file
// tree, uploads, disks, backup location, cloud-drive user and backup folders)
// and the read of the storage devices. Everything lives in
// router.groups["storage"], seeded on first use:
//   "entries":    full path -> {"isdir", "size", "mtime", "flag", "alias"} ("/" is the disk root)
//   "disks":      the disks as "getdiskinfo" reports them
//   "backupdir":  the dev_name of the backup partition
//   "cloudparam": {"enable", "paths"}; "clouduser": {"qid", "username", "q", "t"} or null
//   "uploads":    upload path -> {"filesize", "filecreatetime", "fileoffset"}
//   "preload":    the preinstalled plug-ins; "page_size": entries per listing page
#include <algorithm>
#include <vector>

#include "sim/routes.h"

namespace velk::sim {

namespace storage_routes {
namespace {

json seedEntry(bool dir, long long size, const char* mtime) {
  return {{"isdir", dir ? 1 : 0}, {"size", size}, {"mtime", mtime}, {"flag", 0}, {"alias", ""}};
}

json defaultStorage() {
  json entries = json::object();
  entries["/"] = seedEntry(true, 0, "2024-01-01 08:00:00");
  entries["/我的相册"] = seedEntry(true, 0, "2024-01-02 09:00:00");
  entries["/我的相册/a b.jpg"] = seedEntry(false, 2'345'678, "2024-01-02 09:01:00");
  // Above 16 MiB, where a single-precision size would be off.
  entries["/我的相册/holiday.mp4"] = seedEntry(false, 123'456'789, "2024-01-02 09:02:00");
  entries["/我的相册/notes.txt"] = seedEntry(false, 120, "2024-01-02 09:03:00");
  entries["/我的相册/.cache.jpg"] = seedEntry(false, 64, "2024-01-02 09:04:00");
  entries["/movies"] = seedEntry(true, 0, "2024-01-03 10:00:00");
  entries["/movies/film.mov"] = seedEntry(false, 4'294'967'311LL, "2024-01-03 10:01:00");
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
  return {{"entries", entries},
          {"disks", json::array({disk})},
          {"backupdir", "sda1"},
          {"cloudparam", {{"enable", 0}, {"paths", json::array()}}},
          {"clouduser", nullptr},
          {"uploads", json::object()},
          {"preload", preload},
          {"page_size", 20}};
}

json& storage(RouterState& r) {
  json& s = r.groups["storage"];
  if (!s.is_object()) s = defaultStorage();
  return s;
}

// "/a/b/" and "a/b" both name "/a/b"; "" and "/" name the root.
std::string normalPath(std::string p) {
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string parentOf(const std::string& p) {
  auto slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string baseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

bool isUnder(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         (dir == "/" || path[dir.size()] == '/'));
}

bool isDir(const json& entries, const std::string& p) {
  auto it = entries.find(p);
  return it != entries.end() && intOf(it->value("isdir", json())) != 0;
}

json bad(RouterCtx& c, const std::string& why) { return orbErr(c.config().routerCodes.badParameter, why); }

// The paths of a path-list text: a JSON array of {"path"} objects.
std::optional<std::vector<std::string>> pathList(const std::string& text) {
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

// Moves an entry and everything below it to a new path.
void relocate(json& entries, const std::string& from, const std::string& to) {
  std::vector<std::pair<std::string, json>> moved;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (isUnder(it.key(), from)) moved.emplace_back(it.key(), it.value());
  }
  for (const auto& [path, entry] : moved) entries.erase(path);
  for (const auto& [path, entry] : moved) entries[to + path.substr(from.size())] = entry;
}

json mkdir(RouterCtx& c, json& s) {
  json& entries = s["entries"];
  const std::string p = normalPath(c.param("path"));
  if (c.param("path").empty() || p == "/") return bad(c, "path missing");
  if (!isDir(entries, parentOf(p))) return bad(c, "no such directory");
  if (entries.contains(p)) return bad(c, "already exists");
  entries[p] = seedEntry(true, 0, "2024-02-01 12:00:00");
  return orbOk(json::object());
}

json list(RouterCtx& c, json& s) {
  const json& entries = s["entries"];
  const std::string dir = normalPath(c.param("path"));
  if (!isDir(entries, dir)) return bad(c, "no such directory");
  std::vector<std::string> children;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it.key() != "/" && it.key() != dir && parentOf(it.key()) == dir) children.push_back(it.key());
  }
  const long long pageSize = std::max(1LL, intOf(s.value("page_size", json(20))));
  const long long pages = std::max(1LL, (static_cast<long long>(children.size()) + pageSize - 1) / pageSize);
  const long long page = std::clamp(intOf(json(c.param("need_page"))), 1LL, pages);
  json info = json::array();
  for (long long i = (page - 1) * pageSize; i < std::min<long long>(page * pageSize, children.size()); ++i) {
    const std::string& path = children[static_cast<std::size_t>(i)];
    json item = entries[path];
    item["name"] = baseName(path);
    info.push_back(item);
  }
  return orbOk({{"filenum", info.size()}, {"cur_page", page}, {"all_page", pages}, {"info", info}});
}

json remove(RouterCtx& c, json& s) {
  json& entries = s["entries"];
  auto paths = pathList(c.param("paths"));
  if (!paths) return bad(c, "paths missing");
  for (const auto& p : *paths) {
    if (p == "/" || !entries.contains(p)) return bad(c, "no such file: " + p);
  }
  for (const auto& p : *paths) {
    std::vector<std::string> gone;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (isUnder(it.key(), p)) gone.push_back(it.key());
    }
    for (const auto& g : gone) entries.erase(g);
  }
  return orbOk(json::object());
}

json move(RouterCtx& c, json& s) {
  json& entries = s["entries"];
  auto paths = pathList(c.param("paths"));
  const std::string target = normalPath(c.param("newpath"));
  if (!paths || c.param("newpath").empty()) return bad(c, "paths or newpath missing");
  if (!isDir(entries, target)) return bad(c, "no such directory");
  for (const auto& p : *paths) {
    const std::string to = normalPath(target + "/" + baseName(p));
    if (p == "/" || !entries.contains(p) || isUnder(target, p) || entries.contains(to)) return bad(c, "cannot move " + p);
  }
  for (const auto& p : *paths) relocate(entries, p, normalPath(target + "/" + baseName(p)));
  return orbOk(json::object());
}

json rename(RouterCtx& c, json& s) {
  json& entries = s["entries"];
  const std::string from = normalPath(c.param("path"));
  const std::string to = normalPath(c.param("newpath"));
  if (c.param("path").empty() || c.param("newpath").empty()) return bad(c, "path or newpath missing");
  if (from == "/" || !entries.contains(from)) return bad(c, "no such file");
  if (entries.contains(to) || !isDir(entries, parentOf(to)) || isUnder(to, from)) return bad(c, "cannot rename");
  relocate(entries, from, to);
  return orbOk(json::object());
}

// Registers an upload (or resumes one) and names the router's temporary file.
json webUpload(RouterCtx& c, json& s) {
  json& uploads = s["uploads"];
  const std::string p = normalPath(c.param("path"));
  if (c.param("path").empty() || baseName(p).empty() || p == "/") return bad(c, "file name missing");
  if (!isDir(s["entries"], parentOf(p))) return bad(c, "no such directory");
  if (intOf(json(c.param("iscancel"))) == 1) {
    uploads.erase(p);
    return orbOk(json::object());
  }
  json& upload = uploads[p];
  if (!upload.is_object()) upload = {{"fileoffset", 0}};
  upload["filesize"] = intOf(json(c.param("filesize")));
  upload["filecreatetime"] = c.param("filecreatetime");
  return orbOk({{"path", p + ".ul"}, {"fileoffset", upload["fileoffset"]}});
}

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
  if (!user.is_object() || textOf(user.value("q_data", json())) != *q) return bad(c, "no such cloud user");
  s["clouduser"] = nullptr;
  return orbOk(json::object());
}

json setCloudParam(RouterCtx& c, json& s) {
  if (!c.has("enable")) return bad(c, "enable missing");
  json& param = s["cloudparam"];
  param["enable"] = intOf(json(c.param("enable"))) != 0 ? 1 : 0;
  if (c.has("paths")) {
    auto list = parseJson(c.param("paths"));
    if (!list || !list->is_array()) return bad(c, "paths is no list");
    param["paths"] = *list;
  }
  return orbOk(json::object());
}

json storageManage(RouterCtx& c) {
  json& s = storage(c.router());
  const std::string action = c.param("action");
  if (action == "mkdir") return mkdir(c, s);
  if (action == "list") return list(c, s);
  if (action == "del") return remove(c, s);
  if (action == "move") return move(c, s);
  if (action == "rename") return rename(c, s);
  if (action == "webupload") return webUpload(c, s);
  if (action == "getcloudbackupdir") return orbOk({{"path", s["backupdir"]}});
  if (action == "setcloudbackupdir") return setBackupDir(c, s);
  if (action == "getdiskinfo") return orbOk({{"diskinfo", s["disks"]}});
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
  if (c.param("action") != "get_storeinfo") return cgiErr(c.config().routerCodes.badParameter, "unknown action");
  json out = json::array();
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

const RouterRoute kRoutes[] = {
    {"/storage/storage_manage.cgi", Auth::Session, Envelope::Orb, storageManage},
    {"/app/cloud_Orb/torvex.cgi", Auth::Session, Envelope::Orb, storageManage},
    {"/router/system_application_config.cgi", Auth::Session, Envelope::Cgi, storeInfo},
};

}  // namespace
}  // namespace storage_routes

std::span<const RouterRoute> storageRouterRoutes() { return storage_routes::kRoutes; }

}  // namespace velk::sim
