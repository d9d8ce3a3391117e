// The script context of a web page: a small script engine (duktape) with the
// page's document as far as the application and simple pages need it
// (document.title, document.body.innerText, document.activeElement.blur(),
// console.log) and the native objects the application places in it.
//
// A page's script is untrusted: each evaluation has a time budget (a script
// that runs longer is stopped with an error), so do all evaluations of the
// context together and the native calls of one evaluation; the heap has a
// memory cap, and the engine reaches nothing of the application but the
// objects set with setObject. Values cross the boundary as JSON, bounded in
// size and depth.
//
// A context over its time or call budget stops running scripts for good: the
// evaluation under way ends, every later one fails at once, and onStopped is
// called once with the reason.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::ui {

class ScriptContext {
 public:
  struct Limits {
    double secondsPerEvaluation = 1.0;
    std::size_t memoryBytes = 32u << 20;
    // All evaluations together: a page's inline scripts, its script links and
    // what the application runs in it.
    double secondsInAll = 2.0;
    // Native method calls within one evaluation (a nested evaluation counts
    // with the one that made it).
    std::size_t callsPerEvaluation = 100;
  };
  struct Result {
    bool ok = false;
    // The completion value: strings as strings, other values as their JSON;
    // undefined and functions give null.
    nlohmann::json value;
    std::string error;  // the script's error text when not ok
  };
  // A native method: gets its arguments as a JSON array, answers a value.
  using Method = std::function<nlohmann::json(const nlohmann::json& args)>;

  ScriptContext();
  explicit ScriptContext(Limits limits);
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  Result evaluate(const std::string& script);
  // The text form of the completion value, the way a web view hands it back
  // (empty for errors, undefined and null).
  std::string evaluateToString(const std::string& script);

  // A global object whose properties are the methods; replaces one of the same name.
  void setObject(const std::string& name, std::map<std::string, Method> methods);
  bool hasGlobal(const std::string& name);

  // The document as scripts left it.
  std::string documentTitle();
  std::string documentText();
  void setDocument(const std::string& title, const std::string& text);

  // What scripts wrote with console.log, oldest first (the last 100 lines).
  const std::vector<std::string>& consoleLines() const { return console_; }

  // Whether the context went over its budget, and why ("" while it runs).
  bool stopped() const { return stopped_; }
  const std::string& stopReason() const { return stopReason_; }
  // Told once, when the context stops running scripts.
  std::function<void(const std::string& reason)> onStopped;

  struct Engine;

 private:
  friend struct Engine;
  // Counts a native call of the evaluation under way; false (and the context
  // stopped) once there are more than the limit.
  bool admitCall() noexcept;
  void stop(std::string reason) noexcept;

  std::unique_ptr<Engine> engine_;
  std::map<std::string, std::map<std::string, Method>> objects_;
  std::vector<std::string> console_;
  Limits limits_;
  int depth_ = 0;               // evaluations under way (nested ones from native methods)
  std::size_t calls_ = 0;       // native calls of the outermost evaluation under way
  double secondsSpent_ = 0;     // of all outermost evaluations so far
  bool stopped_ = false;
  std::string stopReason_;
  // The document as last read, kept when a read can no longer run.
  std::string title_, text_;
};

}  // namespace velk::ui
