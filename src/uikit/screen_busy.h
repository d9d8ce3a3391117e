// Whether the person is in the middle of something on screen, so that what
// comes on its own (a push card) waits rather than getting in the way: a
// request they wait for (a spinner toast holds the screen), a pop-up or an
// alert up, a field being edited, or a touch a moment ago. Read from what the
// screens already show; no screen reports anything for it.
#pragma once

namespace velk::uikit {

enum class ScreenBusy { Idle, Waiting, PopUp, Alert, Editing, Touching };

// Seconds after a touch during which the person still counts as touching.
inline constexpr double kTouchSettleSeconds = 1.0;

ScreenBusy screenBusy();
// "idle", "waiting", "pop-up", "alert", "editing", "touching".
const char* describe(ScreenBusy busy);

}  // namespace velk::uikit
