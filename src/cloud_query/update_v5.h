// The update component's outward face: the shared driver, the requests that
// run the update query, the records of one file to update, and file digests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct UpdateDiff {
  std::string diff_patch_md5;     // "patch_md5"
  std::int64_t diff_patch_size = 0;  // "patch_size"
  std::string diff_download_url;  // "patch_url"
  std::string diff_temp_path;
  std::string diff_merge_ok_path;

  std::string description() const;  // "diff_url/md5:<url>,<md5>"
};

// One file (or the package) an update description names.
struct UpdateNode {
  bool isValid = true;
  unsigned node_type = 2;         // 1 package ("flag" 4 or a description), 2 file
  unsigned node_update_type = 1;  // 2 when the node carries patch data
  std::string node_name;
  std::string node_version;
  std::string node_url;
  std::string node_md5;  // upper case
  std::int64_t node_size = 0;
  std::string node_path;
  std::int64_t node_flag = 0;
  std::string node_description;  // percent escapes decoded
  std::int64_t node_diff_method = 0;
  std::string node_check;
  std::string node_temp_path;
  // Upper-case MD5 of the file now at node_path; none without such a file.
  std::optional<std::string> node_cur_md5;
  UpdateDiff node_diff;
  std::int64_t node_respring_flag = 0;
  std::int64_t node_restart_flag = 0;

  // The longest file a "path" may name for node_cur_md5 to be computed: a
  // description comes from a peer, and may name any file of the machine.
  static constexpr std::uint64_t kMaxHashBytes = std::uint64_t{512} << 20;

  // Takes one key of the node's section (exact, case-sensitive); false for a
  // key it does not know. For "path", the file is hashed only when it is at
  // most kMaxHashBytes long and fits in `hashBudget` (when given: what the
  // whole description may still have hashed), which shrinks by what is read;
  // otherwise node_cur_md5 is none.
  bool addObj(const std::string& value, const std::string& key, std::uint64_t* hashBudget = nullptr);
  std::string description() const;  // "node_name/url/path/diff:<name>,<url>,<path>,<diff>"
};

using UpdateNodeRef = std::shared_ptr<UpdateNode>;
using UpdateNodeList = std::vector<UpdateNodeRef>;

class Update_V5 {
 public:
  static Update_V5& instance();

  int update_v5_slience();  // -1
  bool downloadUpdateIni(const std::string& path, const std::string& url);
  UpdateNodeList parseUpdateIni(const std::string& path);
  // The first package node, or none.
  UpdateNodeRef pkgUpdateNode(const UpdateNodeList& nodes) const;
  // The number of file nodes.
  std::size_t filesUpdateNode(const UpdateNodeList& nodes) const;
  // Removes every node whose file already has the announced MD5; true when
  // nodes remain.
  bool checkIsNeedToUpdate(UpdateNodeList& nodes) const;
  // 2 when a node asks for a restart, else 1 when one asks for a respring, else 0.
  int checkUpdateNodeRespringOrRestart(const UpdateNodeList& nodes) const;

 private:
  Update_V5() = default;
};

class Update_V5_Request {
 public:
  static std::string networkStatus();  // "1"
  // "<name>:<MD5>,1" for each "v_" file of the update database folder, joined by "|".
  static std::string v5FileInfo();
  // The folder v5FileInfo lists: <Caches>/update_v5.
  static std::string v5DatabaseFolder();
  // Runs the update query (30 s) and saves its reply at `path`.
  static bool getUpdateIniPath(const std::string& path, const std::string& url);
  // One "key=value\r\n" line per entry, in order.
  static std::string commponetEleWithDict(const std::vector<std::pair<std::string, std::string>>& dict);
  // The nodes of a saved reply (those made before a failure too).
  static UpdateNodeList parseUpdateIniPath(const std::string& path);
  // The user conditions the update request sends.
  static std::vector<std::pair<std::string, std::string>> userConditions();
};

// Streamed digests of regular files (pieces of 4096 bytes); none for a
// missing file, a folder, a device or a pipe.
class FileHash {
 public:
  static std::optional<std::string> md5HashOfFileAtPath(const std::string& path);  // lower-case hex
  static std::optional<std::string> sha1HashOfFileAtPath(const std::string& path);
  static std::optional<std::string> sha512HashOfFileAtPath(const std::string& path);
  static std::optional<std::string> md5HashDataOfFileAtPath(const std::string& path);  // raw bytes
  static std::optional<std::string> sha1HashDataOfFileAtPath(const std::string& path);
  static std::optional<std::string> sha512HashDataOfFileAtPath(const std::string& path);
  // MD5 and SHA-1 from one read; both set only when the whole file was read.
  static bool hashDataOfFileAtPath(const std::string& path, std::string* md5, std::string* sha1);
};
