/*
 * Makes the process-wide record on first use and gives the machine identifier as text, taken from
 * the record's configuration when set there and from the application's settings otherwise.
 */
#include "cloud_query/cloud_common_holder.h"

#include <ctime>

#include "cloud_query/buffers.h"
#include "core/app_config.h"

CloudCommonHolder::CloudCommonHolder() : created(static_cast<std::int64_t>(std::time(nullptr))) {}

CloudCommonHolder& CloudCommonHolder::instance() {
  static CloudCommonHolder* holder = new CloudCommonHolder();  // lookups may run at exit
  return *holder;
}

bool GetMid(const CloudCommonHolder& holder, std::string& out) {
  if (holder.config.has_mid()) {
    out = cloud_query::bytes2string(holder.config.mid());
  } else {
    out = velk::config::value(velk::config::kIdentificationUpdateMid);
  }
  return true;
}
