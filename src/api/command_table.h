// Commands as rows. Most commands differ only in where they go, how they are
// routed and a few fixed body pairs; each is one row that a small template
// turns into a class of its family, so the class name exists for callers and
// answers className() exactly as it is spelt. What a command adds beyond its
// row (typed inputs, conditional keys) goes in the class body:
//
//   VELK_API_COMMAND(VELKCGIGetDevIDCommand, VELKCGICommand, .local = "router/get_devid.cgi",
//                    .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIDevIdParser") {};
//
//   VELK_API_COMMAND(VELKCGIRandKeyCommand, VELKCGICommand, .local = "router/get_rand_key.cgi",
//                    .parser = "VELKCGIRandKeyParser") {
//    public:
//     std::string key_index;
//    protected:
//     void addBody(nlohmann::json& body) const override { ... }
//   };
//
// Cloud paths of the router CGI and cloud command families come from the
// family's table by class name; a JSON API command names its own in `.cloud`.
//
// Each row names the parser that goes with the command (`.parser`), so that a
// tool sends any command with its own parser.
//
// Every row also registers its class by name (commandRegistry()), so a tool
// can build any command from its name. The registration lives in the header:
// it runs in every program that links a file including the command's header.
// A program that wants every command links one file that includes every
// command header (the console does).
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// The parser that goes with a command when its body carries one value of a key
// (a command whose operation is a body key: "action" = "get").
struct ParserChoice {
  const char* key;
  const char* value;
  const char* parser;
};

// The parser of a command whose replies are taken as decoded, without a parser.
inline constexpr const char* kNoParser = "";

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
  // The class name of the parser that its senders hand over with the command:
  // one of the command set, or the family's base parser where no other goes
  // with it; kNoParser for none. Every row names one.
  const char* parser = nullptr;
  // Parsers that go with the command instead for one value of a body key.
  std::initializer_list<ParserChoice> parserWhen = {};
};

// The router's fixed administrator user name (a deployment value).
std::string adminUserName();
// "http://" + the router's management host + "/" + path.
std::string managementAddress(const std::string& path);

// The class name of the parser that goes with a command of the row whose body
// is `body` (an object, or null for the command's own): the choice for the
// body's value of a key, else the row's parser.
const char* parserFor(const CommandRow& row, const nlohmann::json& body);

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
    if (bodyOverlay.is_object()) body.update(bodyOverlay);
    return body;
  }
  static const CommandRow& row() { return Row; }

  // Extra body pairs laid over the command's own (a developer tool sets
  // them); null for none. Field encryption still applies to the result.
  nlohmann::json bodyOverlay;

 protected:
  // The command's own keys beyond its presets.
  virtual void addBody(nlohmann::json&) const {}
};

// ---- the registry of commands by class name -----------------------------------------

struct CommandEntry {
  const CommandRow* row = nullptr;
  // A new command of the class with `overlay` (an object, or null) laid over its body.
  std::shared_ptr<VELKBaseHttpCommand> (*make)(const nlohmann::json& overlay) = nullptr;
};

// Every registered command, by class name.
const std::map<std::string, CommandEntry, std::less<>>& commandRegistry();
// The entry of a class name, or null.
const CommandEntry* findCommand(std::string_view className);
// Adds a row's class; a second row of the same name is ignored. Answers true.
bool addCommandEntry(const CommandEntry& entry);

// A new command of class C. Declared only: its body (api/command_factory.h)
// makes the class's constructor, table of virtual functions and every
// function in it, which for a header of many rows is most of the time it takes
// to compile a file that includes it. The bodies are made once, in
// api/command_factories.cpp, which includes every header of this folder; a
// command declared elsewhere (a test's own, say) includes api/command_factory.h
// in its file. A missing one is a link error that names makeTableCommand<C>.
template <typename C>
std::shared_ptr<VELKBaseHttpCommand> makeTableCommand(const nlohmann::json& overlay);

// A new command of class C, made by its factory. Code outside this folder
// makes commands through it rather than with std::make_shared: constructing
// one where it is used would copy the class's table of virtual functions, and
// every function in it, into each file that does.
template <typename C>
std::shared_ptr<C> newCommand() {
  return std::static_pointer_cast<C>(makeTableCommand<C>(nullptr));
}

// Registers class C. VELK_API_COMMAND calls it before the class body, while C
// is still incomplete: only the factory's address is taken here.
template <typename C>
bool registerTableCommand(const CommandRow& row) {
  return addCommandEntry(CommandEntry{&row, &makeTableCommand<C>});
}

}  // namespace velk::api

// Declares the row of a command and opens its class; the class body follows.
#define VELK_API_COMMAND(Name, Family, ...)                                               \
  inline constexpr ::velk::api::CommandRow kVELKCommandRow_##Name{.className = #Name, __VA_ARGS__}; \
  class Name;                                                                                       \
  inline const bool kVELKCommandRegistered_##Name =                                                \
      ::velk::api::registerTableCommand<Name>(kVELKCommandRow_##Name);                              \
  class Name : public ::velk::api::TableCommand<Family, kVELKCommandRow_##Name>
