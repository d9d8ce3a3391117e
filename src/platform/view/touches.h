// The person's touches as they begin, before any view takes them: when the
// last one came, and listeners that hear each one first (a view about to be
// in the way may step aside). The driver notes every touch it delivers.
#pragma once

#include <functional>

namespace velk::ui::touches {

void note();
// The loop clock's time of the last touch (-infinity before the first).
double lastTime();
// Listeners belong to live objects and stay until removed.
int addListener(std::function<void()> listener);
void removeListener(int id);

}  // namespace velk::ui::touches
