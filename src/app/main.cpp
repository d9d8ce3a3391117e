// velk: the router owner's management application.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iostream>
#include <string>

#include "app/app_delegate.h"
#include "app/config_manager.h"
#include "app/embedded_sim.h"
#include "app/facts.h"
#include "app/road_demo.h"
#include "app/shell_screen.h"
#include "core/module_config.h"
#include "platform/render/script_runner.h"
#include "platform/render/svg.h"
#include "platform/render/window_server.h"
#include "platform/runloop.h"
#include "platform/view/view.h"
#include "uikit/demo.h"

#include <csignal>

namespace {

void printHelp() {
  std::cout << "velk - manage a home router locally or through the maker's cloud\n"
               "\n"
               "usage: velk [--help] [--facts] [--demo] [--serve [--port N]] [--script] [--kit-demo] [--no-sim]\n"
               "            [--first-frame [--empty-window]]\n"
               "  --facts   start the application core and print its facts, then exit\n"
               "  --serve   (the default) show the application's window on a loopback web\n"
               "            page and turn clicks and keys on it into taps and typing;\n"
               "            --port chooses the page's port (default: a free one)\n"
               "  --script  read driver commands (tap, tap-text, type, dump, shot, advance,\n"
               "            join-wifi, leave-wifi, offline, online, quit ...) from standard\n"
               "            input and print their results\n"
               "  --kit-demo  show the UI kit's sample scene (navigation bar, toast, pop-up\n"
               "            container, alert) instead of the first screen\n"
               "  --first-frame  start, draw the first screen once and exit (the start-up\n"
               "            benchmark times it); --empty-window draws an empty window instead\n"
               "            of starting the application\n"
               "  --no-sim  talk to the router and cloud of the configuration instead of the\n"
               "            embedded simulated ones (see README)\n"
               "  --demo    start the embedded simulated router and cloud and run the request\n"
               "            road against them: recognise, log in, device id, function list,\n"
               "            password encryption, and the same request through the cloud\n";
}

int runDemo() {
  std::string error;
  auto sim = velk::app::startEmbeddedSimulator(&error);
  if (!sim) {
    std::cerr << "velk: the simulated router did not start: " << error << "\n";
    return 1;
  }
  std::cout << "simulated router at " << sim->routerBase() << ", cloud at " << sim->cloudBase() << "\n";
  velk::app::useSimulator(*sim);
  velk::app::printFacts(std::cout);
  VELKModueConfig::shareInstance().doConfig();
  int rc = velk::app::runRoadDemo(*sim, std::cout);
  sim->stop();
  return rc;
}

// Starts the application (or shows an empty window), draws the first screen
// once and ends: what a person waits for before the first picture appears.
int runFirstFrame(bool emptyWindow) {
  VELKAppDelegate delegate;
  std::shared_ptr<velk::ui::Window> window;
  if (emptyWindow) {
    window = std::make_shared<velk::ui::Window>(velk::ui::screen::bounds());
    window->setBackgroundColor(velk::ui::Color::white(1));
    window->makeKeyAndVisible();
  } else {
    velk::app::registerInterimScreens();
    delegate.didFinishLaunchingWithOptions(nlohmann::json::object());
  }
  velk::ui::ViewController::finishTransitions();
  velk::ui::View::runUpdatePass();
  return velk::ui::renderScreenSvg().empty() ? 1 : 0;
}

velk::RunLoop* gLoop = nullptr;
void stopOnSignal(int) {
  if (gLoop) gLoop->stop();
}

// The application for a person: the embedded simulated peers (unless the
// configured ones are wanted), the request road, and the first screen.
int runApplication(bool serve, int port, bool useSim, bool kitDemo) {
  std::unique_ptr<velk::sim::Simulator> sim;
  if (useSim) {
    std::string error;
    sim = velk::app::startEmbeddedSimulator(&error);
    if (!sim) {
      std::cerr << "velk: the simulated router did not start: " << error << "\n";
      return 1;
    }
    velk::app::useSimulator(*sim);
    std::cerr << "velk: simulated router at " << sim->routerBase() << ", cloud at " << sim->cloudBase() << "\n";
  }
  VELKAppDelegate delegate;
  if (kitDemo) {
    VELKConfigManager::shareInstance().doDefaultConfigs();
    velk::uikit::buildDemoScene();
  } else {
    velk::app::registerInterimScreens();
    delegate.didFinishLaunchingWithOptions(nlohmann::json::object());
    velk::ui::ViewController::finishTransitions();
    velk::ui::View::runUpdatePass();
  }
  int rc = 0;
  if (serve) {
    velk::ui::WindowServer server;
    if (!server.start(port)) {
      std::cerr << "velk: the window page could not listen on port " << port << "\n";
      return 1;
    }
    std::cout << "velk: open " << server.url() << " (Ctrl-C ends the application)" << std::endl;
    gLoop = &velk::RunLoop::main();
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    velk::RunLoop::main().run();
    server.stop();
  } else {
    rc = velk::ui::ScriptRunner().run(std::cin, std::cout);
  }
  delegate.applicationWillTerminate();
  if (sim) sim->stop();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  velk::RunLoop::main().bindToCurrentThread();
  enum class Mode { Facts, Demo, Serve, Script, FirstFrame } mode = Mode::Serve;
  bool emptyWindow = false;
  int port = 0;
  bool useSim = true;
  bool kitDemo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printHelp();
      return 0;
    } else if (arg == "--facts") {
      mode = Mode::Facts;
    } else if (arg == "--demo") {
      mode = Mode::Demo;
    } else if (arg == "--serve") {
      mode = Mode::Serve;
    } else if (arg == "--script") {
      mode = Mode::Script;
    } else if (arg == "--kit-demo") {
      kitDemo = true;
    } else if (arg == "--first-frame") {
      mode = Mode::FirstFrame;
    } else if (arg == "--empty-window") {
      emptyWindow = true;
    } else if (arg == "--no-sim") {
      useSim = false;
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::cerr << "velk: unknown option " << arg << " (see --help)\n";
      return 2;
    }
  }
  switch (mode) {
    case Mode::Facts:
      velk::app::printFacts(std::cout);
      return 0;
    case Mode::Demo:
      return runDemo();
    case Mode::Serve:
      return runApplication(true, port, useSim, kitDemo);
    case Mode::Script:
      return runApplication(false, 0, useSim, kitDemo);
    case Mode::FirstFrame:
      return runFirstFrame(emptyWindow);
  }
  return 0;
}
