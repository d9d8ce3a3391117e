#include "platform/view/script_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duktape.h"

namespace velk::ui {

// What the engine's allocator and time check read through the heap's user data.
struct ScriptHeapData {
  std::size_t used = 0;
  std::size_t cap = 0;
  bool armed = false;
  std::chrono::steady_clock::time_point deadline;
};

namespace {

using Clock = std::chrono::steady_clock;
using HeapData = ScriptHeapData;

// Each block carries its size in front (16 bytes keep the alignment).
constexpr std::size_t kHeader = 16;

// A script past its time gets no more memory either: natives that allocate in
// a loop (where the engine checks no time) end as soon as they allocate.
bool pastDeadline(const HeapData* h) { return h->armed && Clock::now() > h->deadline; }

void* dukAlloc(void* ud, duk_size_t size) {
  auto* h = static_cast<HeapData*>(ud);
  if (size == 0) return nullptr;
  if (h->used + size > h->cap || pastDeadline(h)) return nullptr;
  auto* base = static_cast<char*>(std::malloc(size + kHeader));
  if (!base) return nullptr;
  std::memcpy(base, &size, sizeof size);
  h->used += size;
  return base + kHeader;
}

void dukFree(void* ud, void* ptr) {
  if (!ptr) return;
  auto* h = static_cast<HeapData*>(ud);
  char* base = static_cast<char*>(ptr) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, base, sizeof size);
  h->used -= size;
  std::free(base);
}

void* dukRealloc(void* ud, void* ptr, duk_size_t size) {
  if (!ptr) return dukAlloc(ud, size);
  if (size == 0) {
    dukFree(ud, ptr);
    return nullptr;
  }
  auto* h = static_cast<HeapData*>(ud);
  char* base = static_cast<char*>(ptr) - kHeader;
  std::size_t old = 0;
  std::memcpy(&old, base, sizeof old);
  if (size > old && (h->used + (size - old) > h->cap || pastDeadline(h))) return nullptr;
  auto* grown = static_cast<char*>(std::realloc(base, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  h->used = h->used - old + size;
  return grown + kHeader;
}

// Only reached for errors outside any protected call, which this file never
// makes: every entry into the engine is a protected one.
void dukFatal(void*, const char* msg) {
  std::fprintf(stderr, "script engine: fatal error: %s\n", msg ? msg : "");
  std::abort();
}

// JSON from a script is bounded: 1 MB and 64 levels of nesting.
constexpr std::size_t kMaxJsonBytes = 1u << 20;
constexpr int kMaxJsonDepth = 64;

bool withinDepth(const std::string& text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

nlohmann::json parseBounded(const std::string& text) {
  if (text.size() > kMaxJsonBytes || !withinDepth(text)) return nullptr;
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// JSON text of the value on top of the stack (replaced by the text), in
// protected mode: a cyclic value or a failing toJSON gives an error code.
duk_ret_t encodeTop(duk_context* ctx, void*) {
  duk_json_encode(ctx, -1);
  return 1;
}

duk_ret_t decodeTop(duk_context* ctx, void*) {
  duk_json_decode(ctx, -1);
  return 1;
}

const char* kPrelude = R"JS(
var window = this;
var self = this;
var document = {
  title: "",
  body: { innerText: "", textContent: "" },
  activeElement: { blur: function () {} },
  getElementById: function () { return null; },
  querySelector: function () { return null; },
  addEventListener: function () {}
};
var console = { log: function () { __velkLog(Array.prototype.join.call(arguments, " ")); } };
console.error = console.log;
console.warn = console.log;
)JS";

}  // namespace

struct ScriptContext::Engine {
  ScriptHeapData data;
  duk_context* ctx = nullptr;
  ScriptContext* owner = nullptr;
  // Values handed between the engine and native methods (see call()).
  std::string args, result;

  ~Engine() {
    if (ctx) duk_destroy_heap(ctx);
  }

  static Engine* of(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "engine");
    auto* e = static_cast<Engine*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return e;
  }

  // Runs a native method with `args` (JSON text) and leaves its answer in
  // `result`. No engine call happens here, so nothing can jump over the C++
  // objects of this frame.
  bool runNative(const char* object, const char* method) noexcept {
    try {
      auto obj = owner->objects_.find(object);
      if (obj == owner->objects_.end()) return false;
      auto m = obj->second.find(method);
      if (m == obj->second.end() || !m->second) return false;
      nlohmann::json a = parseBounded(args);
      if (!a.is_array()) a = nlohmann::json::array();
      // Copy the method: it may replace the object it belongs to.
      Method fn = m->second;
      nlohmann::json value = fn(a);
      result = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return true;
    } catch (...) {
      return false;
    }
  }

  // The engine's entry into a native method. Only plain values live in this
  // frame: engine calls may throw across it.
  static duk_ret_t call(duk_context* ctx) {
    Engine* e = of(ctx);
    if (!e || !e->owner || !e->owner->admitCall()) return DUK_RET_RANGE_ERROR;
    duk_idx_t n = duk_get_top(ctx);
    duk_push_array(ctx);
    for (duk_idx_t i = 0; i < n && i < 32; ++i) {
      duk_dup(ctx, i);
      if (duk_is_undefined(ctx, -1) || duk_is_function(ctx, -1)) {
        duk_pop(ctx);
        duk_push_null(ctx);
      }
      duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    if (duk_safe_call(ctx, encodeTop, nullptr, 1, 1) != DUK_EXEC_SUCCESS) return DUK_RET_TYPE_ERROR;
    duk_size_t len = 0;
    const char* text = duk_get_lstring(ctx, -1, &len);
    e->args.assign(text ? text : "", text ? len : 0);
    duk_pop(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("object"));
    duk_get_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("method"));
    const char* object = duk_get_string(ctx, -2);
    const char* method = duk_get_string(ctx, -1);
    if (!object || !method || !e->runNative(object, method)) return DUK_RET_ERROR;
    duk_push_lstring(ctx, e->result.data(), e->result.size());
    if (duk_safe_call(ctx, decodeTop, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
      duk_pop(ctx);
      duk_push_undefined(ctx);
    }
    return 1;
  }

  static duk_ret_t log(duk_context* ctx) {
    Engine* e = of(ctx);
    const char* text = duk_safe_to_string(ctx, 0);
    if (e && e->owner) {
      auto& lines = e->owner->console_;
      lines.emplace_back(text ? std::string(text).substr(0, 1000) : "");
      if (lines.size() > 100) lines.erase(lines.begin());
    }
    return 0;
  }

  void arm(double seconds) {
    data.armed = true;
    data.deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
  }
};

}  // namespace velk::ui

extern "C" int velk_duk_exec_timeout(void* udata) {
  auto* h = static_cast<velk::ui::HeapData*>(udata);
  return h && h->armed && std::chrono::steady_clock::now() > h->deadline ? 1 : 0;
}

namespace velk::ui {

ScriptContext::ScriptContext() : ScriptContext(Limits{}) {}

ScriptContext::ScriptContext(Limits limits) : engine_(std::make_unique<Engine>()), limits_(limits) {
  engine_->owner = this;
  engine_->data.cap = limits.memoryBytes;
  engine_->ctx = duk_create_heap(dukAlloc, dukRealloc, dukFree, &engine_->data, dukFatal);
  if (!engine_->ctx) return;
  duk_context* ctx = engine_->ctx;
  duk_push_global_stash(ctx);
  duk_push_pointer(ctx, engine_.get());
  duk_put_prop_string(ctx, -2, "engine");
  duk_pop(ctx);
  duk_push_c_function(ctx, Engine::log, 1);
  duk_put_global_string(ctx, "__velkLog");
  evaluate(kPrelude);
}

ScriptContext::~ScriptContext() = default;

ScriptContext::Result ScriptContext::evaluate(const std::string& script) {
  Result r;
  duk_context* ctx = engine_->ctx;
  if (!ctx) {
    r.error = "the script engine could not start";
    return r;
  }
  if (stopped_) {
    r.error = "the page's scripts are stopped: " + stopReason_;
    return r;
  }
  const bool outermost = depth_ == 0;
  const Clock::time_point started = Clock::now();
  // A nested evaluation (from a native method) keeps the outer budget
  // afterwards, and ends no later than the outer one.
  HeapData saved = engine_->data;
  if (outermost) {
    calls_ = 0;
    engine_->arm(std::min(limits_.secondsPerEvaluation, std::max(0.0, limits_.secondsInAll - secondsSpent_)));
  } else {
    engine_->arm(limits_.secondsPerEvaluation);
    if (saved.armed) engine_->data.deadline = std::min(engine_->data.deadline, saved.deadline);
  }
  ++depth_;
  if (duk_peval_lstring(ctx, script.data(), script.size()) != 0) {
    const char* msg = duk_safe_to_string(ctx, -1);
    r.error = msg ? msg : "error";
  } else if (duk_is_string(ctx, -1)) {
    r.ok = true;
    r.value = std::string(duk_get_string(ctx, -1));
  } else if (duk_is_undefined(ctx, -1) || duk_is_null(ctx, -1) || duk_is_function(ctx, -1)) {
    r.ok = true;
  } else if (duk_safe_call(ctx, encodeTop, nullptr, 1, 1) == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1)) {
    r.ok = true;
    duk_size_t len = 0;
    const char* text = duk_get_lstring(ctx, -1, &len);
    r.value = parseBounded(std::string(text, len));
  } else {
    r.ok = true;  // a value without a JSON form (a cyclic object)
  }
  duk_pop(ctx);
  --depth_;
  engine_->data.armed = saved.armed;
  // An outer evaluation of a context that stopped meanwhile ends too.
  engine_->data.deadline = stopped_ ? Clock::time_point{} : saved.deadline;
  if (outermost) {
    secondsSpent_ += std::chrono::duration<double>(Clock::now() - started).count();
    if (secondsSpent_ >= limits_.secondsInAll) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "its scripts ran for more than %g s in all", limits_.secondsInAll);
      stop(reason);
    }
  }
  return r;
}

bool ScriptContext::admitCall() noexcept {
  if (stopped_) return false;
  if (++calls_ <= limits_.callsPerEvaluation) return true;
  char reason[96];
  std::snprintf(reason, sizeof reason, "a script called the application more than %zu times in one run",
                limits_.callsPerEvaluation);
  stop(reason);
  return false;
}

void ScriptContext::stop(std::string reason) noexcept {
  if (stopped_) return;
  stopped_ = true;
  stopReason_ = std::move(reason);
  // The evaluation under way ends at the engine's next time check, and gets
  // no more memory.
  if (engine_->data.armed) engine_->data.deadline = Clock::time_point{};
  if (!onStopped) return;
  try {
    onStopped(stopReason_);
  } catch (...) {
  }
}

std::string ScriptContext::evaluateToString(const std::string& script) {
  Result r = evaluate(script);
  if (!r.ok || r.value.is_null()) return "";
  if (r.value.is_string()) return r.value.get<std::string>();
  return r.value.dump();
}

void ScriptContext::setObject(const std::string& name, std::map<std::string, Method> methods) {
  duk_context* ctx = engine_->ctx;
  if (!ctx) return;
  objects_[name] = methods;
  duk_push_object(ctx);
  for (const auto& [method, fn] : methods) {
    duk_push_c_function(ctx, Engine::call, DUK_VARARGS);
    duk_push_string(ctx, name.c_str());
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("object"));
    duk_push_string(ctx, method.c_str());
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("method"));
    duk_put_prop_string(ctx, -2, method.c_str());
  }
  duk_put_global_string(ctx, name.c_str());
}

bool ScriptContext::hasGlobal(const std::string& name) {
  duk_context* ctx = engine_->ctx;
  if (!ctx) return false;
  bool has = duk_get_global_string(ctx, name.c_str()) && !duk_is_undefined(ctx, -1);
  duk_pop(ctx);
  return has;
}

std::string ScriptContext::documentTitle() {
  Result r = evaluate("(function(){ var t = document.title; return t === undefined || t === null ? '' : String(t); })()");
  if (r.ok) title_ = r.value.is_string() ? r.value.get<std::string>() : std::string();
  return title_;
}

std::string ScriptContext::documentText() {
  Result r = evaluate(
      "(function(){ var b = document.body || {}; var t = b.innerText; return t === undefined || t === null ? '' : String(t); })()");
  if (r.ok) text_ = r.value.is_string() ? r.value.get<std::string>() : std::string();
  return text_;
}

void ScriptContext::setDocument(const std::string& title, const std::string& text) {
  title_ = title;
  text_ = text;
  nlohmann::json t = title, x = text;
  auto quote = [](const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  evaluate("document.title = " + quote(t) + "; document.body.innerText = " + quote(x) +
           "; document.body.textContent = document.body.innerText;");
}

}  // namespace velk::ui
