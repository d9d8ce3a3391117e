// Common values of the library's cloud requests, one record for the process.
// Only its common configuration is read: field 1 gives the machine identifier
// of the update query.
#pragma once

#include <cstdint>
#include <string>

#include "cloud_query/messages/basetype.pb.h"
#include "cloud_query/messages/cloudquery.pb.h"

struct CloudCommonHolder {
  std::string field1;
  std::int32_t field2 = 0;
  std::int32_t field3 = 1;
  mobile::info::CloudCommonConfig config;  // field 1 ("mid") is the machine identifier
  mobile::info::IniStruct ini1;
  mobile::info::IniStruct ini2;
  std::string texts[5];
  std::int64_t field12 = 0;
  std::int64_t created;  // seconds since the epoch, when the holder was made
  std::int64_t field14 = 0;
  std::int32_t field15 = 0;
  std::int64_t fields16to19[4] = {};
  std::int32_t field20 = 5;

  CloudCommonHolder();
  // The process's holder, made on first use and kept until exit.
  static CloudCommonHolder& instance();
};

// The machine identifier: field 1 of the holder's configuration in lower-case
// hexadecimal when present (empty when present but empty), else the fixed
// default of every installation (configuration "identification_update_mid").
// Always true.
bool GetMid(const CloudCommonHolder& holder, std::string& out);
