// Parser results as JSON, for printing. JSON values and texts are printed as
// they are; records are written through a table of their fields (under the
// records' own field names), registered by the result's type; a result of a
// type without a table is reported by its type name.
#pragma once

#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace velk::console {

struct ResultJson {
  nlohmann::json value;    // null for nil
  bool printable = true;   // false: no table for the result's type
  std::string typeName;    // the result's C++ type (demangled)
};

ResultJson resultJson(const VELKResult& result);

// A readable name of a C++ type.
std::string typeName(const std::type_info& type);

}  // namespace velk::console
