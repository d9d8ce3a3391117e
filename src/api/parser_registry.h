// The parsers of the command set by class name: the developer console makes
// them from the names that command rows give, and the parser fuzzer feeds
// every one of them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/command.h"

namespace velk::api {

struct ParserEntry {
  const char* name;
  std::shared_ptr<VELKBaseHttpParser> (*make)();
};

// Every parser class of the command set and the family base parsers, in the
// order of the list in api/parser_registry.cpp.
const std::vector<ParserEntry>& parserEntries();
// A new parser of that class, or null for an unknown name.
std::shared_ptr<VELKBaseHttpParser> makeParser(std::string_view className);

}  // namespace velk::api
