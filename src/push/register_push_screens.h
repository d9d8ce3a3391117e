// The push notifications' screens by class name: the do-not-disturb screen,
// pushed as the settings list pushes it, and the cards, which opened by name
// come as a sample push of their kind through the push queue.
#pragma once

#include <nlohmann/json.hpp>

namespace velk::push_screens {

void registerPushScreens();
// A sample payload of a push type (1, 4, 5, 15, 16, 17), as a card opened by name shows it.
nlohmann::json samplePayload(int type);

}  // namespace velk::push_screens
