// Commands as rows. Most commands differ only in where they go, how they are
// routed and a few fixed body pairs; each is one row that a small template
// turns into a class of its family, so the class name exists for callers and
// answers className() exactly as it is spelt. What a command adds beyond its
// row (typed inputs, conditional keys) goes in the class body:
//
//   VELK_API_COMMAND(VELKCGIGetDevIDCommand, VELKCGICommand,
//                    .local = "router/get_devid.cgi", .presets = {{"noneed", "noneed"}}) {};
//
//   VELK_API_COMMAND(VELKCGIRandKeyCommand, VELKCGICommand, .local = "router/get_rand_key.cgi") {
//    public:
//     std::string key_index;
//    protected:
//     void addBody(nlohmann::json& body) const override { ... }
//   };
//
// Cloud paths of the router CGI and cloud command families come from the
// family's table by class name; a JSON API command names its own in `.cloud`.
#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/cgi_family.h"
#include "core/json_api_family.h"
#include "core/weborb_family.h"

namespace velk::api {

// Where a command goes regardless of the router's mode (the family's base rule
// still sends a command without a cloud address to its local one).
enum class Route { ByMode, Local, Remote };
enum class Verb { Post, Get };

// A fixed body pair.
struct Preset {
  const char* key;
  const char* value;
};

struct CommandRow {
  const char* className = "";
  // Router CGI and cloud command families: the module directory and CGI file
  // under the router's management host ("router/get_devid.cgi"). JSON API:
  // "module.method". Null: the command has no local address.
  const char* local = nullptr;
  // JSON API only: "module/method" below the cloud base. Null: local only.
  const char* cloud = nullptr;
  Route route = Route::ByMode;
  Verb verb = Verb::Post;
  // Relayed through the cloud's "router/ucallcgi": the body carries
  // "cgi_path" = "/" + the local path, in both modes.
  bool relay = false;
  std::initializer_list<Preset> presets = {};
};

// The router's fixed administrator user name (a deployment value).
std::string adminUserName();
// "http://" + the router's management host + "/" + path.
std::string managementAddress(const std::string& path);

// Sets the addresses, route and verb of a command from its row.
void applyRow(VELKBaseHttpCommand& command, const CommandRow& row, bool jsonApi);
// The row's presets (and relay path) as a body.
nlohmann::json rowBody(const CommandRow& row);

template <typename Family, const CommandRow& Row>
class TableCommand : public Family {
  static_assert(std::is_base_of_v<VELKBaseHttpCommand, Family>);

 public:
  TableCommand() { applyRow(*this, Row, std::is_base_of_v<VELKHttpCommand, Family>); }
  std::string className() const override { return Row.className; }
  nlohmann::json bodys() const override {
    nlohmann::json body = rowBody(Row);
    addBody(body);
    return body;
  }
  static const CommandRow& row() { return Row; }

 protected:
  // The command's own keys beyond its presets.
  virtual void addBody(nlohmann::json&) const {}
};

}  // namespace velk::api

// Declares the row of a command and opens its class; the class body follows.
#define VELK_API_COMMAND(Name, Family, ...)                                               \
  inline constexpr ::velk::api::CommandRow kVELKCommandRow_##Name{.className = #Name, __VA_ARGS__}; \
  class Name : public ::velk::api::TableCommand<Family, kVELKCommandRow_##Name>
