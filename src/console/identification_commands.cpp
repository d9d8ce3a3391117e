/*
 * Looks up devices by MAC and checks an update description, printing results as JSON for the
 * console. The three lookup commands share one path: arguments are normalised, one of three
 * sources fills a list of records, and the list is printed, followed by the MACs it does not
 * cover. The update check takes its own path: it downloads a description to the caches folder,
 * parses it into nodes and asks Update_V5 what they call for. JSON goes to out and failures go to
 * err.
 */
#include "console/identification_commands.h"

#include <ostream>
#include <unordered_set>

#include "cloud_query/cloud_query.h"
#include "cloud_query/cloud_query_config.h"
#include "cloud_query/mac_cache.h"
#include "cloud_query/update_v5.h"
#include "core/app_config.h"
#include "platform/paths.h"
#include "platform/runloop.h"

namespace velk::console {

namespace {

// Longer than the exchange's 10-second time-out.
constexpr double kLookupBoundSeconds = 40;

void printRecords(const std::vector<CloudDeviceInfoRef>& records, std::ostream& out) {
  // Starting from an array makes an empty result print as [] and not null. The replace handler in
  // the dump below turns invalid UTF-8 in a record into U+FFFD, where the default handler would
  // throw.
  nlohmann::json all = nlohmann::json::array();
  for (const auto& r : records) all.push_back(r->toJson());
  out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// MACs none of the records names (in whatever case and separators the
// record writes it).
void printMissing(const std::vector<std::string>& macs, const std::vector<CloudDeviceInfoRef>& records,
                  std::ostream& err) {
  std::unordered_set<std::string> named;
  for (const auto& r : records) {
    if (r->mac) named.insert(MacCacheMananger::getMd5MacStr(*r->mac));
  }
  // Goes through the request and not the records, so the lines keep the order of the arguments and
  // a MAC given twice is reported twice.
  for (const auto& mac : macs) {
    if (!named.count(MacCacheMananger::getMd5MacStr(mac))) err << "not found: " << mac << "\n";
  }
}

nlohmann::json nodeJson(const UpdateNode& n) {
  nlohmann::json j = {{"node_name", n.node_name},
                      {"node_type", n.node_type},
                      {"node_update_type", n.node_update_type},
                      {"node_version", n.node_version},
                      {"node_url", n.node_url},
                      {"node_md5", n.node_md5},
                      {"node_size", n.node_size},
                      {"node_path", n.node_path},
                      {"node_flag", n.node_flag},
                      {"node_description", n.node_description},
                      {"node_respring_flag", n.node_respring_flag},
                      {"node_restart_flag", n.node_restart_flag}};
  if (n.node_cur_md5) j["node_cur_md5"] = *n.node_cur_md5;
  // The node_diff object is written for update type 2 alone; a reader of the JSON must expect the
  // key to be absent otherwise.
  if (n.node_update_type == 2) {
    j["node_diff"] = {{"diff_download_url", n.node_diff.diff_download_url},
                      {"diff_patch_md5", n.node_diff.diff_patch_md5},
                      {"diff_patch_size", n.node_diff.diff_patch_size}};
  }
  return j;
}

// Downloads the update description, reads its nodes and prints the checks.
int runUpdateCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // An empty first argument counts as none. The default address drops trailing slashes from the
  // configured base before adding the path, so a base ending in "//" still gives a single slash
  // before "update"; a URL given by the user is used unchanged.
  std::string url = args.empty() ? std::string() : args[0];
  if (url.empty()) {
    url = velk::config::value(velk::config::kIdentificationBase);
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/update";
  }
  const std::string path = (velk::paths::caches() / "update.ini").string();
  auto& driver = Update_V5::instance();
  if (!driver.downloadUpdateIni(path, url)) {
    err << "velk-console: the update description could not be fetched from " << url << "\n";
    return 1;
  }
  UpdateNodeList nodes = driver.parseUpdateIni(path);
  nlohmann::json all = nlohmann::json::array();
  for (const auto& n : nodes) all.push_back(nodeJson(*n));
  out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  auto package = driver.pkgUpdateNode(nodes);
  out << "package: " << (package ? package->node_name : std::string("none")) << "\n";
  out << "file nodes: " << driver.filesUpdateNode(nodes) << "\n";
  // Runs as its own statement, before nodes.size() is read, so the count and the follow-up below
  // describe the list as it stands after this check.
  const bool needed = driver.checkIsNeedToUpdate(nodes);
  out << "update needed: " << (needed ? "yes" : "no") << " (" << nodes.size() << " nodes to update)\n";
  static const char* const kAfter[] = {"nothing", "respring", "restart"};
  // The result is used directly as an index into kAfter, so it has to be 0, 1 or 2; a further
  // outcome needs its own text there.
  out << "after the update: " << kAfter[driver.checkUpdateNodeRespringOrRestart(nodes)] << "\n";
  return 0;
}

}  // namespace

bool isIdentificationCommand(const std::string& command) {
  return command == "identify" || command == "identify-service" || command == "identify-cache" ||
         command == "update-check";
}

std::string identificationHelp() {
  return R"(  identify <MAC> [<MAC> ...]  names devices as the device list does: the MAC
                              cache, then one query to the identification service,
                              then the vendor table; prints the records as JSON
  identify-service <MAC> ...  asks the identification service only
  identify-cache <MAC> ...    the cache table, then the vendor table (no request)
  update-check [URL]          fetches the update description (default: the
                              identification service's "/update"), saves it as
                              Caches/update.ini, prints its nodes and whether an
                              update is needed and what follows it
)";
}

// Expects a name that isIdentificationCommand accepts: the last branch does not test the name, so
// any other would run as identify-cache.
int runIdentificationCommand(const std::string& command, const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err) {
  if (command == "update-check") return runUpdateCheck(args, out, err);
  if (args.empty()) {
    err << "velk-console: " << command << " needs at least one MAC\n";
    return 2;
  }
  cloud_query::setUpAtLaunch();
  std::vector<std::string> macs;
  for (const auto& a : args) {
    std::string mac = KZCloudQuery::normalisedMac(a);
    // Arguments that normalise to nothing are dropped: they are neither looked up nor reported as
    // not found.
    if (!mac.empty()) macs.push_back(std::move(mac));
  }
  std::vector<CloudDeviceInfoRef> records;
  if (command == "identify") {
    bool done = false;
    KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [&](std::vector<CloudDeviceInfoRef> r) {
      records = std::move(r);
      done = true;
    });
    // The query answers through a callback, so the main run loop is turned until done is set. If
    // 40 seconds pass first, the command ends with 1 and prints no records.
    if (!RunLoop::main().runUntil([&] { return done; }, kLookupBoundSeconds)) {
      err << "velk-console: the lookup did not end\n";
      return 1;
    }
  } else if (command == "identify-service") {
    records = KZCloudQuery::sharedInstance().syncQueryDevicesByMacs(macs);
  } else {
    auto& cache = MacCacheMananger::manager();
    auto cached = cache.queryCacheMacDevices(macs);
    records = cached.queryedDevices;
    // The vendor table is asked just for what the cache left over: with three MACs and one cached,
    // it gets the other two. Cached records therefore come first in the output.
    auto vendor = cache.queryInnerDBMacDevices(cached.notQueryMacs);
    records.insert(records.end(), vendor.queryedDevices.begin(), vendor.queryedDevices.end());
  }
  printRecords(records, out);
  printMissing(macs, records, err);
  // MACs that were not found do not change the exit code; they show up on err alone.
  return 0;
}

}  // namespace velk::console
