#include "console/identification_commands.h"

#include <ostream>

#include "cloud_query/cloud_query.h"
#include "cloud_query/cloud_query_config.h"
#include "cloud_query/mac_cache.h"
#include "platform/runloop.h"

namespace velk::console {

namespace {

// Longer than the exchange's 10-second time-out.
constexpr double kLookupBoundSeconds = 40;

void printRecords(const std::vector<CloudDeviceInfoRef>& records, std::ostream& out) {
  nlohmann::json all = nlohmann::json::array();
  for (const auto& r : records) all.push_back(r->toJson());
  out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// MACs none of the records names.
void printMissing(const std::vector<std::string>& macs, const std::vector<CloudDeviceInfoRef>& records,
                  std::ostream& err) {
  for (const auto& mac : macs) {
    bool found = false;
    for (const auto& r : records) found = found || (r->mac && *r->mac == mac);
    if (!found) err << "not found: " << mac << "\n";
  }
}

}  // namespace

bool isIdentificationCommand(const std::string& command) {
  return command == "identify" || command == "identify-service" || command == "identify-cache";
}

std::string identificationHelp() {
  return R"(  identify <MAC> [<MAC> ...]  names devices as the device list does: the MAC
                              cache, then one query to the identification service,
                              then the vendor table; prints the records as JSON
  identify-service <MAC> ...  asks the identification service only
  identify-cache <MAC> ...    the cache table, then the vendor table (no request)
)";
}

int runIdentificationCommand(const std::string& command, const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err) {
  if (args.empty()) {
    err << "velk-console: " << command << " needs at least one MAC\n";
    return 2;
  }
  cloud_query::setUpAtLaunch();
  std::vector<std::string> macs;
  for (const auto& a : args) {
    std::string mac = KZCloudQuery::normalisedMac(a);
    if (!mac.empty()) macs.push_back(std::move(mac));
  }
  std::vector<CloudDeviceInfoRef> records;
  if (command == "identify") {
    bool done = false;
    KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [&](std::vector<CloudDeviceInfoRef> r) {
      records = std::move(r);
      done = true;
    });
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
    auto vendor = cache.queryInnerDBMacDevices(cached.notQueryMacs);
    records.insert(records.end(), vendor.queryedDevices.begin(), vendor.queryedDevices.end());
  }
  printRecords(records, out);
  printMissing(macs, records, err);
  return 0;
}

}  // namespace velk::console
