// Parser results as JSON, for printing. JSON values and texts are printed as
// they are; records are written from the tables their parsers fill them by
// (under the members' names) with their parts, registered by the result's
// type; a result of a type without a form is reported by its type name.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace velk::console {

struct ResultJson {
  nlohmann::json value;    // null for nil
  bool printable = true;   // false: no table for the result's type
  std::string typeName;    // the result's C++ type (demangled)
};

ResultJson resultJson(const VELKResult& result);

// Every record type of the command set with its printed form: by class name,
// the JSON of a new (empty) record of the type.
struct RecordForm {
  const char* name;
  nlohmann::json (*emptyJson)();
};
const std::vector<RecordForm>& recordForms();

// A readable name of a C++ type.
std::string typeName(const std::type_info& type);

}  // namespace velk::console
