// What the router CGI family and the cloud command family share: cloud-path
// tables keyed by class name, the password-field table, and the reading of
// reply envelopes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command.h"
#include "core/error_manager.h"

namespace velk::family {

// Views of literals: a lookup compares lengths before bytes.
struct CloudPathRow {
  std::string_view className;
  std::string_view path;
};

// The first row whose class name equals `className` exactly; "" after the last row.
std::string findPath(std::span<const CloudPathRow> table, const std::string& className);

std::span<const CloudPathRow> cgiCloudPaths();     // 45 rows
std::span<const CloudPathRow> webOrbCloudPaths();  // 67 rows

// One row of the password-field table: an address fragment and up to three body keys.
struct FieldEncryptionRow {
  const char* fragment;
  std::array<const char*, 3> keys;
};

std::span<const FieldEncryptionRow> fieldEncryptionTable();

// Encrypts the password fields of `body` for a command of either family: the
// first row whose fragment occurs in the address in use selects the keys; each
// non-empty text value is replaced by its ciphertext under the router's device id.
nlohmann::json encryptPasswordFields(VELKBaseHttpCommand& command, nlohmann::json body);

// An envelope error through a family manager: the source error carries the
// peer's code and the domain text.
VELKErrorRef envelopeError(VELKErrorSystemManager& manager, std::int64_t code, std::string domain, int errorSource);

}  // namespace velk::family
