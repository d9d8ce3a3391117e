/*
 * Identifies devices by MAC address, trying the local cache first, then the cloud service, then
 * the built-in vendor table. The asynchronous entry normalises the addresses, runs lookup on a
 * serial queue and hands the records to the callback on the main thread. Each stage passes on only
 * what it could not answer. Addresses the service looked up without result are remembered in a set
 * guarded by unknownMu_, so later lookups skip the service for them.
 */
#include "cloud_query/cloud_query.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "cloud_query/console_line.h"
#include "cloud_query/mac_cache.h"
#include "cloud_query/messages/mac_request.pb.h"
#include "cloud_query/messages/mac_response.pb.h"
#include "cloud_query/query_exchange.h"
#include "cloud_query/system_utils.h"
#include "core/app_config.h"
#include "core/common_utility.h"

namespace {

constexpr int kQueryTimeoutMs = 10000;

// A fact's value as text, up to its first zero byte.
std::string factText(const std::string& value) {
  const auto zero = value.find('\0');
  return zero == std::string::npos ? value : value.substr(0, zero);
}

// The record properties the reply's fact names fill.
std::optional<std::string> CloudDeviceInfo::*propertyOf(const std::string& key) {
  static const std::pair<const char*, std::optional<std::string> CloudDeviceInfo::*> kTable[] = {
      {"mac", &CloudDeviceInfo::mac},
      {"brand", &CloudDeviceInfo::brand},
      {"model", &CloudDeviceInfo::model},
      {"device_id", &CloudDeviceInfo::deviceId},
      {"sytem_version", &CloudDeviceInfo::sytemVersion},
      {"is_assist_installed", &CloudDeviceInfo::is_assist_installed},
      {"is_guard_installed", &CloudDeviceInfo::is_guard_installed},
      {"last_check_date", &CloudDeviceInfo::last_check_date},
      {"product_name", &CloudDeviceInfo::product_name},
  };
  // The match is exact, including the spelling "sytem_version". A name not in the table gives a
  // null member, and recordsFromReply then ignores that fact.
  for (const auto& [name, member] : kTable) {
    if (key == name) return member;
  }
  return nullptr;
}

}  // namespace

nlohmann::json CloudDeviceInfo::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  j["macId"] = macId;
  // Absent properties get no entry at all, while an empty text is still written. The names here
  // are those of the members, so "device_id" in a reply appears as "deviceId".
  auto put = [&j](const char* name, const std::optional<std::string>& v) {
    if (v) j[name] = *v;
  };
  put("mac", mac);
  put("brand", brand);
  put("model", model);
  put("deviceId", deviceId);
  put("sytemVersion", sytemVersion);
  put("is_assist_installed", is_assist_installed);
  put("is_guard_installed", is_guard_installed);
  put("last_check_date", last_check_date);
  put("product_name", product_name);
  return j;
}

KZCloudQuery& KZCloudQuery::sharedInstance() {
  static KZCloudQuery* client = new KZCloudQuery();  // never destroyed
  return *client;
}

KZCloudQuery::KZCloudQuery()
    : cloudQueryQueue(velk::DispatchQueue::serial("cloudQueryQueue")), macDBManager(MacCacheMananger::manager()) {}

// Gives addresses one separator before they are compared or sent. An empty result makes the
// asynchronous entry drop the address.
std::string KZCloudQuery::normalisedMac(std::string_view mac) {
  std::string out = VELKCommonUtility::getValidMac(mac);
  std::replace(out.begin(), out.end(), '-', ':');
  return out;
}

std::string KZCloudQuery::serviceUrl() {
  // Closing slashes are removed so that exactly one precedes the path: a base ending in "/api//"
  // gives "/api/macquery".
  std::string base = velk::config::value(velk::config::kIdentificationBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/macquery";
}

// The callback runs even when no address was usable, with whatever list lookup returns. The job
// captures this, so the object must outlive the queued work, which the shared instance does.
void KZCloudQuery::asyncQueueQueryDevicesByMacs(const std::vector<std::string>& macs, Success success) {
  std::vector<std::string> pending;
  for (const auto& mac : macs) {
    std::string n = normalisedMac(mac);
    if (!n.empty()) pending.push_back(std::move(n));
  }
  cloudQueryQueue->asyncThenMain<std::vector<CloudDeviceInfoRef>>(
      [this, pending = std::move(pending)] { return lookup(pending); },
      [success = std::move(success)](std::vector<CloudDeviceInfoRef> result) {
        if (success) success(std::move(result));
      });
}

void KZCloudQuery::waitIdle() { cloudQueryQueue->waitIdle(); }

// Records come out grouped by the stage that answered, not in the order of the input, so callers
// should match them by MAC.
std::vector<CloudDeviceInfoRef> KZCloudQuery::lookup(const std::vector<std::string>& normalisedMacs) {
  std::vector<CloudDeviceInfoRef> result;
  auto cached = macDBManager.queryCacheMacDevices(normalisedMacs);
  result.insert(result.end(), cached.queryedDevices.begin(), cached.queryedDevices.end());
  std::vector<std::string> pending = std::move(cached.notQueryMacs);

  // MACs the service already said it does not know go straight on to the vendor table.
  std::vector<std::string> ask, unknown;
  // Splits the cache misses: addresses in the unknown set skip the network and rejoin the others
  // before the vendor lookup.
  for (auto& mac : pending) (isKnownUnknown(mac) ? unknown : ask).push_back(std::move(mac));
  pending = std::move(ask);

  if (!pending.empty()) {
    // The cache keeps only answers for what was asked (a MAC written with
    // other separators or case is the same device): a service that answers
    // for MACs nobody asked about must not fill it.
    std::unordered_set<std::string> askedKeys;
    // Comparison goes by the cache's own key, so a reply that spells an address differently still
    // counts as asked for.
    for (const auto& mac : pending) askedKeys.insert(MacCacheMananger::getMd5MacStr(mac));
    bool looked = false;
    auto answered = queryService(pending, &looked);
    result.insert(result.end(), answered.begin(), answered.end());
    std::vector<CloudDeviceInfoRef> asked;
    std::unordered_set<std::string> answeredKeys;
    for (const auto& record : answered) {
      // A record without a MAC cannot be matched or cached, but it is already part of the result.
      if (!record->mac) continue;
      // Removes the exact spelling only; answeredKeys covers other spellings when unknown
      // addresses are recorded below.
      std::erase(pending, *record->mac);
      const std::string key = MacCacheMananger::getMd5MacStr(*record->mac);
      answeredKeys.insert(key);
      if (askedKeys.count(key)) asked.push_back(record);
    }
    macDBManager.saveMacDevices(asked);
    // Only a reply that says the lookup took place may mark addresses as unknown. Otherwise a
    // network failure would keep them from the service until the set is cleared.
    if (looked) {
      std::lock_guard lock(unknownMu_);
      for (const auto& mac : pending) {
        const std::string key = MacCacheMananger::getMd5MacStr(mac);
        if (answeredKeys.count(key)) continue;  // answered, spelt otherwise
        // The set is emptied as a whole when full, which bounds its memory. The cost is that
        // forgotten addresses are asked about again.
        if (unknownMacs_.size() >= kMaxUnknownMacs) unknownMacs_.clear();
        unknownMacs_.insert(key);
      }
    }
  }
  pending.insert(pending.end(), std::make_move_iterator(unknown.begin()), std::make_move_iterator(unknown.end()));
  if (!pending.empty()) {
    auto vendor = macDBManager.queryInnerDBMacDevices(pending);
    result.insert(result.end(), vendor.queryedDevices.begin(), vendor.queryedDevices.end());
    pending = std::move(vendor.notQueryMacs);
  }
  for (const auto& mac : pending) cloud_query::consoleLine("final not query mac str: " + mac);
  return result;
}

std::string KZCloudQuery::buildRequest(const std::vector<std::string>& macs) {
  macquery::req::Message request;
  std::string mid = SystemUtils::uniqueIdentifier();
  request.set_mid(mid);
  request.set_product("tarnwick");
  request.set_combo("macquery");
  request.set_rule_group_id("mac:1");
  request.set_uv(1);
  request.set_debug(false);
  auto* query = request.mutable_mac_query();
  for (std::size_t i = 0; i < macs.size(); ++i) {
    auto* info = query->add_mac_infos();
    // The id is the position in the list, starting at 0; the id in a reply becomes the record's
    // macId.
    info->set_id(static_cast<std::int32_t>(i));
    info->set_mac(macs[i]);
  }
  std::string bytes;
  request.SerializeToString(&bytes);
  return bytes;
}

std::vector<CloudDeviceInfoRef> KZCloudQuery::recordsFromReply(const std::vector<std::uint8_t>& payload) {
  std::vector<CloudDeviceInfoRef> records;
  macquery::resp::Message reply;
  // Whatever parses is used (the payload's closing zero byte is not part of
  // the message); the error code is not consulted.
  const std::size_t length = payload.empty() ? 0 : payload.size() - 1;
  // With nothing to parse, the reply stays empty and the result has no records.
  if (length > 0 && length <= static_cast<std::size_t>(INT32_MAX)) {
    reply.ParsePartialFromArray(payload.data(), static_cast<int>(length));
  }
  const auto& result = reply.mac_result();
  for (int i = 0; i < result.macs_size(); ++i) {
    const auto& mac = result.macs(i);
    auto record = std::make_shared<CloudDeviceInfo>();
    record->macId = mac.id();
    for (int k = 0; k < mac.infos_size(); ++k) {
      const auto& pair = mac.infos(k);
      // If a reply repeats a name for one MAC, the last value wins.
      if (auto member = propertyOf(pair.key())) (*record).*member = factText(pair.value());
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool KZCloudQuery::isKnownUnknown(const std::string& mac) const {
  // Takes the lock itself, so lookup calls it before entering its own locked section.
  std::lock_guard lock(unknownMu_);
  return unknownMacs_.count(MacCacheMananger::getMd5MacStr(mac)) != 0;
}

std::size_t KZCloudQuery::unknownMacCount() const {
  std::lock_guard lock(unknownMu_);
  return unknownMacs_.size();
}

void KZCloudQuery::forgetUnknownMacs() {
  std::lock_guard lock(unknownMu_);
  unknownMacs_.clear();
}

// Asks the service directly and blocks until it answers or fails. The cache, the unknown set and
// the vendor table are not used, and the addresses are sent exactly as given.
std::vector<CloudDeviceInfoRef> KZCloudQuery::syncQueryDevicesByMacs(const std::vector<std::string>& macs) {
  return queryService(macs, nullptr);
}

std::vector<CloudDeviceInfoRef> KZCloudQuery::queryService(const std::vector<std::string>& macs, bool* looked) {
  // Set first, so a failed query or an unreadable reply leaves it false.
  if (looked) *looked = false;
  const std::string request = buildRequest(macs);
  CurlHttpClient http;
  skyvet::V11 envelope;
  envelope.SetHttpClient(&http);
  VxQuery query(&envelope, V6KeyManager::KEYID_MACQUERY, "");
  std::vector<std::uint8_t> payload;
  if (!query.Query(serviceUrl(), request, nullptr, payload, kQueryTimeoutMs)) {
    cloud_query::consoleLine("cloud query failed.");
    // Even after a failure, whatever payload was delivered is read for records; an empty one gives
    // none.
    return recordsFromReply(payload);
  }
  // More than one byte is needed because the last is the closing zero. An absent error code would
  // read as the field's default, so its presence is tested before its value. Both kOK and
  // kNotFound mean the service did look.
  if (looked && payload.size() > 1 && payload.size() - 1 <= static_cast<std::size_t>(INT32_MAX)) {
    macquery::resp::Message reply;
    // The code alone: a reply whose code says it looked the MACs up.
    if (reply.ParsePartialFromArray(payload.data(), static_cast<int>(payload.size() - 1)) && reply.has_error_code()) {
      *looked = reply.error_code() == macquery::resp::Message::kOK ||
                reply.error_code() == macquery::resp::Message::kNotFound;
    }
  }
  return recordsFromReply(payload);
}
