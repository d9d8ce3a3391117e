/*
 * Turns constant command rows into addresses, routing and starting bodies, and maps class names to
 * rows and factories. TableCommand applies its row on construction but builds the body afresh at
 * each bodys() call. Registration fills the one shared map, which lookups then read.
 */
#include "api/command_table.h"

#include "core/app_config.h"
#include "core/json_value.h"

namespace velk::api {

std::string adminUserName() { return velk::config::value(velk::config::kAdminUserName); }

std::string managementAddress(const std::string& path) { return "http://" + velk::config::routerHost() + "/" + path; }

void applyRow(VELKBaseHttpCommand& command, const CommandRow& row, bool jsonApi) {
  if (jsonApi) {
    if (row.local) command.cmd = row.local;
    command.setUrl(row.cloud ? row.cloud : "");
  } else if (row.local) {
    // An empty path clears the address; a null one leaves what the family's constructor set.
    command.cmd = *row.local ? managementAddress(row.local) : std::string();
  }
  // ByMode matches neither test, so the command's existing routing stands.
  if (row.route == Route::Local) command.setIsLocalManageRouter(true);
  if (row.route == Route::Remote) command.setIsLocalManageRouter(false);
  command.requestMode = row.verb == Verb::Get ? 1 : 0;
}

nlohmann::json rowBody(const CommandRow& row) {
  nlohmann::json body = nlohmann::json::object();
  for (const Preset& p : row.presets) body[p.key] = p.value;
  if (row.relay && row.local) body["cgi_path"] = std::string("/") + row.local;
  return body;
}

const char* parserFor(const CommandRow& row, const nlohmann::json& body) {
  // Choices are tried in row order and the first match wins.
  for (const ParserChoice& choice : row.parserWhen) {
    const nlohmann::json& value = velk::jsonv::member(body, choice.key);
    if (value.is_string() && value.get_ref<const std::string&>() == choice.value) return choice.parser;
  }
  return row.parser;
}

namespace {
std::map<std::string, CommandEntry, std::less<>>& registry() {
  // Built on first use, because registrations in other files run during static initialisation,
  // possibly before this file's own globals exist.
  static std::map<std::string, CommandEntry, std::less<>> entries;
  return entries;
}
}  // namespace

const std::map<std::string, CommandEntry, std::less<>>& commandRegistry() { return registry(); }

const CommandEntry* findCommand(std::string_view className) {
  const auto& entries = registry();
  auto it = entries.find(className);
  return it == entries.end() ? nullptr : &it->second;
}

bool addCommandEntry(const CommandEntry& entry) {
  registry().try_emplace(entry.row->className, entry);
  return true;
}

}  // namespace velk::api
