// A small scene of the UI kit for looking at: a window with the navigation
// stack, one screen under its bar with a toast, a pop-up container laid over
// it and an alert above everything. Renderers and the text dump read it.
#pragma once

#include <memory>

#include "platform/view/application.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"
#include "uikit/pop_containers.h"

namespace velk::uikit {

struct DemoScene {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<VELKNavigationController> navigation;
  std::shared_ptr<VELKBaseViewController> screen;
  std::shared_ptr<VELKHUD> toast;
  std::shared_ptr<VELKBasePopViewController> popup;
  std::shared_ptr<AlertView> alert;
};

// Applies the appearance defaults, then builds and shows the scene in a new
// key window (without animations, so it can be drawn at once).
DemoScene buildDemoScene();

}  // namespace velk::uikit
