/*
 * Runs the update query, reads its saved reply and decides which of the named files still need
 * updating. Download and parse each use a fresh V5Update and share only the file at `path`, so the
 * download has to come first. While a reply is parsed, addObj fills each node and hashes the file
 * now at its path; checkIsNeedToUpdate later compares that stored hash with the announced one and
 * does not read the file again. The file digests, bounded or not, go through one streaming reader,
 * digestFile.
 */
#include "cloud_query/update_v5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cloud_query/buffers.h"
#include "cloud_query/console_line.h"
#include "cloud_query/update_query.h"
#include "core/string_additions.h"
#include "platform/crypto.h"
#include "platform/paths.h"

namespace {

constexpr int kUpdateTimeoutMs = 30000;

// Text without leading digits gives 0, and a number out of range gives the nearest limit of the
// type.
std::int64_t number(const std::string& value) { return std::strtoll(value.c_str(), nullptr, 10); }

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

using velk::crypto::hexDigit;

// Percent escapes decoded; none when an escape is broken.
std::optional<std::string> percentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two characters must follow the "%": "%41" has size 3 and passes at i = 0, while "%4" has
    // size 2 and fails.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter "A". The step of 2 below and the loop's own step
    // pass all three characters.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Streams a regular file through the digests; each result is set only when
// the whole file was read. A file longer than `maxBytes` fails (when it
// grows while it is read, at the first piece beyond); `bytesRead` (when
// given) receives what was read.
bool digestFile(const std::string& path, std::initializer_list<std::pair<const EVP_MD*, std::string*>> digests,
                std::uint64_t maxBytes = UINT64_MAX, std::uint64_t* bytesRead = nullptr) {
  // Set before the first return, so a caller that charges a budget subtracts 0 when nothing was
  // read.
  if (bytesRead) *bytesRead = 0;
  // Only files: a device or a pipe named by a description could be read for ever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  std::vector<std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>> contexts;
  bool ok = true;
  for (const auto& [md, out] : digests) {
    // One context is added per digest even after a failure, which keeps contexts and results in
    // the order of `digests`; the final copy pairs them by position.
    contexts.emplace_back(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    ok = ok && contexts.back() && EVP_DigestInit_ex(contexts.back().get(), md, nullptr) == 1;
  }
  unsigned char piece[4096];
  std::uint64_t total = 0;
  while (ok) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, file.get());
    // A read of 0 bytes means either the end or an error, and only ferror tells them apart. An
    // empty file succeeds with the digest of no data.
    if (n == 0) {
      ok = !std::ferror(file.get());
      break;
    }
    total += n;
    if (bytesRead) *bytesRead = total;
    // The total may pass the limit by up to one piece: with a limit of 5000, two full pieces bring
    // it to 8192 before the read stops. `bytesRead` reports that larger figure.
    if (total > maxBytes) {
      ok = false;
      break;
    }
    for (auto& ctx : contexts) ok = ok && EVP_DigestUpdate(ctx.get(), piece, n) == 1;
  }
  std::vector<std::string> results;
  for (auto& ctx : contexts) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool finished = ctx && EVP_DigestFinal_ex(ctx.get(), md, &length) == 1;
    ok = ok && finished;
    results.emplace_back(reinterpret_cast<const char*>(md), finished ? length : 0);
  }
  // The outputs are written only past this point, so on failure the callers' strings keep their
  // old contents.
  if (!ok) return false;
  std::size_t i = 0;
  for (const auto& [md, out] : digests) *out = results[i++];
  return true;
}

std::optional<std::string> digestData(const std::string& path, const EVP_MD* md) {
  std::string out;
  if (!digestFile(path, {{md, &out}})) return std::nullopt;
  return out;
}

std::optional<std::string> digestHex(const std::string& path, const EVP_MD* md) {
  auto data = digestData(path, md);
  if (!data || data->empty()) return std::nullopt;
  return cloud_query::bytes2string(*data);
}

// The upper-case MD5 of a file an update description names, when it is at
// most UpdateNode::kMaxHashBytes long and fits in what the description may
// still have hashed (`budget`, which shrinks by what is read); none otherwise,
// without reading a file that is too long.
std::optional<std::string> boundedMd5(const std::string& path, std::uint64_t* budget) {
  // The smaller limit wins: with 100 bytes of budget left, a file of 200 bytes is refused although
  // it is far below kMaxHashBytes. Without a budget only kMaxHashBytes applies.
  const std::uint64_t allowed = std::min(UpdateNode::kMaxHashBytes, budget ? *budget : UINT64_MAX);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A refusal here costs no budget, since nothing has been read yet.
  if (ec || size > allowed) return std::nullopt;
  std::string md5;
  std::uint64_t read = 0;
  const bool ok = digestFile(path, {{EVP_md5(), &md5}}, allowed, &read);
  // What was read is charged even when the digest failed. The minimum keeps the unsigned budget
  // from wrapping below 0 when a growing file was read past the limit.
  if (budget) *budget -= std::min(read, *budget);
  if (!ok || md5.empty()) return std::nullopt;
  // Upper case is needed because checkIsNeedToUpdate compares it exactly with node_md5, which
  // addObj also stores in upper case.
  return upper(cloud_query::bytes2string(md5));
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

std::string UpdateDiff::description() const { return "diff_url/md5:" + diff_download_url + "," + diff_patch_md5; }

bool UpdateNode::addObj(const std::string& value, const std::string& key, std::uint64_t* hashBudget) {
  if (key == "ver") {
    node_version = value;
  } else if (key == "url") {
    node_url = value;
  } else if (key == "md5") {
    node_md5 = upper(value);
  } else if (key == "size") {
    node_size = number(value);
  } else if (key == "path") {
    node_path = value;
    // The hash is taken at this moment; a file changed later keeps its old value in the node until
    // the description is parsed again.
    node_cur_md5 = boundedMd5(value, hashBudget);
  } else if (key == "flag") {
    node_flag = number(value);
    // Only 4 marks a package; any other number, and text that reads as 0, marks a file.
    node_type = node_flag == 4 ? 1 : 2;
  } else if (key == "description") {
    // "flag" sets node_type too, and the patch keys set node_update_type, so the key applied last
    // decides each of them.
    node_type = 1;
    node_update_type = 1;
    // A broken escape leaves the description empty, but the node still counts as a package.
    node_description = percentDecoded(value).value_or(std::string());
  } else if (key == "diff_method") {
    node_diff_method = number(value);
  } else if (key == "check") {
    node_check = value;
  } else if (key == "patch_url") {
    node_diff.diff_download_url = value;
    node_update_type = 2;
  } else if (key == "patch_size") {
    node_diff.diff_patch_size = number(value);
    node_update_type = 2;
  } else if (key == "patch_md5") {
    node_diff.diff_patch_md5 = value;
    node_update_type = 2;
  } else if (key == "diff_mehtod") {
    node_diff_method = number(value);
    node_update_type = 2;
  } else if (key == "respring") {
    node_respring_flag = number(value);
  } else if (key == "restart") {
    node_restart_flag = number(value);
  } else {
    return false;
  }
  return true;
}

std::string UpdateNode::description() const {
  return "node_name/url/path/diff:" + node_name + "," + node_url + "," + node_path + "," + node_diff.description();
}

// ---- driver -----------------------------------------------------------------------------

Update_V5& Update_V5::instance() {
  static Update_V5 driver;  // a function-local static is made once, under the runtime's lock
  return driver;
}

int Update_V5::update_v5_slience() { return -1; }

bool Update_V5::downloadUpdateIni(const std::string& path, const std::string& url) {
  return Update_V5_Request::getUpdateIniPath(path, url);
}

UpdateNodeList Update_V5::parseUpdateIni(const std::string& path) { return Update_V5_Request::parseUpdateIniPath(path); }

UpdateNodeRef Update_V5::pkgUpdateNode(const UpdateNodeList& nodes) const {
  for (const auto& n : nodes) {
    if (n && n->node_type == 1) return n;
  }
  return nullptr;
}

std::size_t Update_V5::filesUpdateNode(const UpdateNodeList& nodes) const {
  if (nodes.empty()) return 0;
  // One entry is taken off for the package: 3 nodes with a package among them give 2, and a
  // package alone gives 0.
  if (pkgUpdateNode(nodes)) return nodes.size() > 1 ? nodes.size() - 1 : 0;
  return nodes.size();
}

bool Update_V5::checkIsNeedToUpdate(UpdateNodeList& nodes) const {
  // The caller's list itself is shortened. A node without a current MD5, for instance because its
  // file is missing or too long to hash, stays and so counts as needing the update.
  std::erase_if(nodes, [](const UpdateNodeRef& n) { return n && n->node_cur_md5 && n->node_md5 == *n->node_cur_md5; });
  return !nodes.empty();
}

int Update_V5::checkUpdateNodeRespringOrRestart(const UpdateNodeList& nodes) const {
  bool respring = false;
  for (const auto& n : nodes) {
    if (!n) continue;
    // A restart outranks a respring and ends the search; a respring is only remembered, since a
    // later node may still ask for a restart.
    if (n->node_restart_flag == 1) return 2;
    respring = respring || n->node_respring_flag == 1;
  }
  return respring ? 1 : 0;
}

// ---- requests ---------------------------------------------------------------------------

std::string Update_V5_Request::networkStatus() { return "1"; }

std::string Update_V5_Request::v5DatabaseFolder() { return (velk::paths::caches() / "update_v5").string(); }

std::string Update_V5_Request::v5FileInfo() {
  std::string out;
  std::error_code ec;
  std::filesystem::directory_iterator it(v5DatabaseFolder(), ec);
  // A folder that is missing or cannot be opened gives an empty string, not an error.
  if (ec) return out;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("v_", 0) != 0) continue;
    // An entry that cannot be hashed, such as a subfolder, is still listed with an empty MD5, as
    // in "v_a:,1". The order of the entries is whatever the file system yields.
    auto md5 = FileHash::md5HashOfFileAtPath(entry.path().string());
    if (!out.empty()) out += "|";
    out += name + ":" + upper(md5.value_or(std::string())) + ",1";
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> Update_V5_Request::userConditions() {
  // These are written over the query's own parameters of the same key. When v5FileInfo is empty,
  // SetUserCond drops the "file_infos" pair, because it takes no empty values.
  return {{"ver", "11"},
          {"uiversion", "12"},
          {"product", "mobileios"},
          {"cid", "dddssssddddddddd"},
          {"file_infos", v5FileInfo()}};
}

std::string Update_V5_Request::commponetEleWithDict(const std::vector<std::pair<std::string, std::string>>& dict) {
  std::string out;
  // SetUserCond splits at these line ends again, so a key or value must not contain one itself.
  for (const auto& [k, v] : dict) out += k + "=" + v + "\r\n";
  return out;
}

bool Update_V5_Request::getUpdateIniPath(const std::string& path, const std::string& url) {
  V5Update update;
  CurlHttpClient http;
  // The query gets the address of a local client, so the client must live until the download below
  // has returned.
  update.SetHttpClient(&http);
  const std::string cond = commponetEleWithDict(userConditions());
  cloud_query::consoleLine("\n**********************\nuser_cond:\n" + cond + "\n**********************\n");
  // The conditions have to be set before the download, which builds the request body from them.
  update.SetUserCond(cond);
  const bool ok = update.DownloadUpdateIni(url, kUpdateTimeoutMs, path);
  cloud_query::consoleLine("err :" + std::to_string(ok ? 1 : 0));
  return ok;
}

UpdateNodeList Update_V5_Request::parseUpdateIniPath(const std::string& path) {
  // A new object starts with uv 1 and product "mobileios", which matches the request
  // getUpdateIniPath sends.
  V5Update update;
  UpdateNodeList nodes;
  // The result code is dropped, so a caller cannot tell a failed parse from a short or empty
  // description.
  update.ParseUpdateIni(path, nodes);
  std::string listed = "(";
  for (const auto& n : nodes) listed += "\n    " + n->description() + ",";
  cloud_query::consoleLine("result:" + listed + "\n)");
  return nodes;
}

// ---- digests ----------------------------------------------------------------------------

std::optional<std::string> FileHash::md5HashOfFileAtPath(const std::string& path) { return digestHex(path, EVP_md5()); }
std::optional<std::string> FileHash::sha1HashOfFileAtPath(const std::string& path) { return digestHex(path, EVP_sha1()); }
std::optional<std::string> FileHash::sha512HashOfFileAtPath(const std::string& path) {
  return digestHex(path, EVP_sha512());
}
// The raw forms return binary bytes, 16 for MD5, 20 for SHA-1 and 64 for SHA-512, which may
// include zeros; use the string's size, not a closing zero.
std::optional<std::string> FileHash::md5HashDataOfFileAtPath(const std::string& path) {
  return digestData(path, EVP_md5());
}
std::optional<std::string> FileHash::sha1HashDataOfFileAtPath(const std::string& path) {
  return digestData(path, EVP_sha1());
}
std::optional<std::string> FileHash::sha512HashDataOfFileAtPath(const std::string& path) {
  return digestData(path, EVP_sha512());
}

bool FileHash::hashDataOfFileAtPath(const std::string& path, std::string* md5, std::string* sha1) {
  if (!md5 || !sha1) return false;
  std::string m, s;
  // Each piece read feeds both digests, so the two results describe the same bytes even if the
  // file changes between calls.
  if (!digestFile(path, {{EVP_md5(), &m}, {EVP_sha1(), &s}})) return false;
  *md5 = std::move(m);
  *sha1 = std::move(s);
  return true;
}
