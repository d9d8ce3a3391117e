/*
 * Keeps one process-wide record of the latest touch time and the listeners; note() stamps the time
 * before calling them, so a listener reading lastTime() already sees the current touch.
 */
#include "platform/view/touches.h"

#include <limits>
#include <utility>
#include <vector>

#include "platform/runloop.h"

namespace velk::ui::touches {

namespace {

struct Touches {
  double last = -std::numeric_limits<double>::infinity();
  int nextId = 0;
  std::vector<std::pair<int, std::function<void()>>> listeners;
};

Touches& state() {
  static Touches t;
  return t;
}

}  // namespace

void note() {
  state().last = RunLoop::main().now();
  // A listener may add or remove listeners.
  const auto listeners = state().listeners;
  // The walk runs over the copy, so a listener removed during this round is still called in it.
  for (const auto& [id, listener] : listeners)
    if (listener) listener();
}

double lastTime() { return state().last; }

int addListener(std::function<void()> listener) {
  const int id = ++state().nextId;
  state().listeners.emplace_back(id, std::move(listener));
  return id;
}

void removeListener(int id) {
  std::erase_if(state().listeners, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace velk::ui::touches
