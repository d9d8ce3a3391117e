#include "api/router_model.h"

#include <cctype>
#include <span>
#include <string>

namespace velk::api {

namespace {

// One prefix of the model table; a family row decides further by its boards.
struct BoardRow {
  const char* prefix;
  std::int32_t number;
};

struct ModelRow {
  const char* prefix;
  std::int32_t number;  // also the number of a board the family does not list
  std::span<const BoardRow> boards = {};
  bool extenderOnly = false;
};

constexpr BoardRow kHalo7Boards[] = {{"HALO7_G6", 8}, {"HALO7_G7", 9}, {"HALO7_G8", 10}};
constexpr BoardRow kHalo8Boards[] = {{"HALO8_G6", 4}, {"HALO8_G7", 6}, {"HALO8_G8", 7}};

// Tested in order against the upper-cased name; the first match decides.
constexpr ModelRow kModelTable[] = {
    {"G6", 1},
    {"VX10", 2},
    {"M88", 2},
    {"G8", 3},
    {"TR915S", 5},
    {"HALO7", -1, kHalo7Boards},
    {"HALO8", 4, kHalo8Boards},
    {"ORBT4", 21, {}, true},  // the maker's extender
};

constexpr const char* kOrbPrefixes[] = {"VX10", "M88", "G6", "G8", "TR915S", "HALO8", "HALO7", "ORBT4"};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::int32_t routerModelNumber(std::string_view modelName, bool withExtender) {
  const std::string name = upper(modelName);
  for (const ModelRow& row : kModelTable) {
    if (row.extenderOnly && !withExtender) continue;
    if (!startsWith(name, row.prefix)) continue;
    for (const BoardRow& board : row.boards) {
      if (startsWith(name, board.prefix)) return board.number;
    }
    return row.number;
  }
  return -1;
}

bool isOrbRouter(std::string_view modelName) {
  const std::string name = upper(modelName);
  for (const char* prefix : kOrbPrefixes) {
    if (startsWith(name, prefix)) return true;
  }
  return false;
}

}  // namespace velk::api
