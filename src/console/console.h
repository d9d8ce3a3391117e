// The command console for developers: lists and sends the fixed router
// requests, and builds any command of the command set by class name, sends it
// locally or through the cloud and prints the parsed record as JSON (or the
// mapped error as {"type", "code", "message"}).
#pragma once

#include <cstdlib>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "sim/simulator.h"

namespace velk::console {

std::string helpText();

// The parser that goes with a command class, as its row names it, for a body
// overlay (an object, or null) that may choose another.
struct ParserPick {
  bool known = false;  // the command class is in the command set
  std::string name;    // "" for a command sent without a parser
  std::shared_ptr<VELKBaseHttpParser> parser;  // null for none, or a name the console does not know
};
ParserPick defaultParser(std::string_view commandClass, const nlohmann::json& overlay = nullptr);

// The overlay of "key=value" arguments: an object of texts; nothing when an
// argument has no "=" or an empty key.
std::optional<nlohmann::json> overlayOf(const std::vector<std::string>& pairs, std::string* bad);

class Console {
 public:
  Console(std::ostream& out, std::ostream& err);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Runs one invocation (the arguments after the program name). Exit codes:
  // 0 done, 1 a request failed or could not be made, 2 wrong usage or a
  // missing input. A console may run again: it keeps the simulator it
  // started and the login it made.
  int run(const std::vector<std::string>& args);

  // The embedded simulator of a --sim run (alive until the console goes).
  velk::sim::Simulator* simulator() const { return sim_.get(); }

 private:
  struct Options;
  int prepare(const Options& options);
  bool login(const std::string& password);
  bool manageThroughCloud(const Options& options);
  // Signs in to the account service (name and password from options, the
  // environment or, with --sim, the simulated service's demo account), binds
  // the router logged in to when the account does not hold it yet, and
  // fetches the account's routers.
  bool signInToAccount(const Options& options);
  int runRouters(const Options& options);
  int runFixed(const Options& options);
  int runSend(const Options& options);
  // Sends and waits; prints the record or the error. Returns the exit code.
  int sendAndPrint(const std::shared_ptr<VELKBaseHttpCommand>& command,
                   const std::shared_ptr<VELKBaseHttpParser>& parser, bool throughDispatcher);
  void printError(const VELKErrorRef& error);
  void printResult(const VELKResult& result);
  void resetSession();

  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<velk::sim::Simulator> sim_;
  std::optional<std::string> loginPassword_;
  std::optional<std::string> accountSignedIn_;
};

// An environment variable's value; none when it is unset or empty.
inline std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace velk::console
