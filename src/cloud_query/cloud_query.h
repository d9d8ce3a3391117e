// The device-identification client: turns MACs into CloudDeviceInfo records
// from the MAC cache, then one query to the MAC-query service for the rest,
// then the vendor table. Lookups run one at a time on the client's own serial
// queue; the results come back on the main run loop. A MAC no source knows is
// left out of the result; the caller never sees an error.
//
// A MAC the service answered nothing for is remembered for the run (up to
// kMaxUnknownMacs of them): later lookups take it to the vendor table at once
// instead of asking the service again on every refresh of a host list. Only a
// reply that says it looked (its code OK or not found) makes a MAC unknown; a
// failed exchange remembers nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cloud_query/cloud_device_info.h"
#include "platform/runloop.h"

class MacCacheMananger;

class KZCloudQuery {
 public:
  using Success = std::function<void(std::vector<CloudDeviceInfoRef>)>;

  static KZCloudQuery& sharedInstance();

  // Returns at once; the lookup runs later on the client's queue and the
  // callback (which may be empty) runs on the main queue with the records.
  void asyncQueueQueryDevicesByMacs(const std::vector<std::string>& macs, Success success);
  // One query to the service for the normalised MACs (blocks up to 10 s);
  // the records in the answer's order, empty when nothing usable came back.
  std::vector<CloudDeviceInfoRef> syncQueryDevicesByMacs(const std::vector<std::string>& macs);

  // One lookup as a queued operation runs it, on the calling thread.
  std::vector<CloudDeviceInfoRef> lookup(const std::vector<std::string>& normalisedMacs);
  // Blocks until every queued lookup has run (their callbacks may still be
  // waiting on the main queue).
  void waitIdle();

  static constexpr std::size_t kMaxUnknownMacs = 4096;
  // MACs the service said it does not know, and forgetting them.
  bool isKnownUnknown(const std::string& mac) const;
  std::size_t unknownMacCount() const;
  void forgetUnknownMacs();

  // The form in which MACs are compared and sent: six groups joined by ":"
  // (hyphens become colons), letter case kept.
  static std::string normalisedMac(std::string_view mac);
  // The serialised request for the normalised MACs, and the records of a
  // reply payload (whatever could be read of it). Used by the fuzz target.
  static std::string buildRequest(const std::vector<std::string>& macs);
  static std::vector<CloudDeviceInfoRef> recordsFromReply(const std::vector<std::uint8_t>& payload);
  // The service's URL: identification_base + "/macquery".
  static std::string serviceUrl();

 private:
  KZCloudQuery();
  // The exchange of syncQueryDevicesByMacs; `looked` tells whether the
  // service answered that it looked the MACs up.
  std::vector<CloudDeviceInfoRef> queryService(const std::vector<std::string>& macs, bool* looked);
  std::shared_ptr<velk::DispatchQueue> cloudQueryQueue;
  MacCacheMananger& macDBManager;
  mutable std::mutex unknownMu_;
  std::unordered_set<std::string> unknownMacs_;  // cache keys of the MACs
};
