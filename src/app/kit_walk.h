// The UI kit gallery in the application: the small page server its web page
// sample loads, and the walk that shows every sample in turn and draws each.
#pragma once

#include <memory>
#include <string>

#include "platform/render/script_runner.h"

namespace velk::app {

// Serves the help page of the web page sample on the loopback interface for
// as long as it lives, and points the sample at it.
class KitPageServer {
 public:
  KitPageServer();
  ~KitPageServer();
  KitPageServer(const KitPageServer&) = delete;
  KitPageServer& operator=(const KitPageServer&) = delete;
  bool running() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The script command "kit-walk DIR": opens every page of the gallery in turn
// and writes DIR/kit-NN-<Class>.svg and .png; fails when a page draws a
// picture the resources do not have.
void addKitWalkCommand(velk::ui::ScriptRunner& runner);

}  // namespace velk::app
