// velk: the router owner's management application.
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <iostream>
#include <string>

#include "app/account_command.h"
#include "app/app_delegate.h"
#include "app/push_command.h"
#include "app/config_manager.h"
#include "app/embedded_sim.h"
#include "app/facts.h"
#include "app/kit_walk.h"
#include "app/road_demo.h"
#include "app/router_command.h"
#include "account_sdk/ui/dru_screens.h"
#include "app/app_screens.h"
#include "app/sim_radio_follow.h"
#include "app/world_command.h"
#include "cloud_query/cloud_query_config.h"
#include "session_screens/router_login_screens.h"
#include "core/module_config.h"
#include "platform/paths.h"
#include "platform/ports.h"
#include "platform/render/script_runner.h"
#include "platform/render/svg.h"
#include "platform/render/window_server.h"
#include "platform/runloop.h"
#include "platform/view/view.h"
#include "console/cgi_screen.h"
#include "settings/settings_common.h"
#include "uikit/demo.h"

#include <csignal>
#include <malloc.h>

namespace {

void printHelp() {
  std::cout << "velk - manage a home router locally or through the maker's cloud\n"
               "\n"
               "usage: velk [--help] [--facts] [--demo] [--serve [--port N]] [--script] [--kit-demo] [--no-sim]\n"
               "            [--first-frame [--empty-window]]\n"
               "  --facts   start the application core and print its facts, then exit\n"
               "  --serve   (the default) show the application's window on a loopback web\n"
               "            page and turn clicks and keys on it into taps and typing, the\n"
               "            wheel and drags into scrolling;\n"
               "            --port chooses the page's port (default: a free one)\n"
               "  --script  read driver commands (tap, tap-text, type, back, dump, targets,\n"
               "            shot, scroll X Y DY [DX], drag-begin X Y, drag-move DY [DX], drag-end,\n"
               "            wheel X Y DY [DX], wait, wait-for, settle, sleep, sleep-for,\n"
               "            join-wifi, leave-wifi, offline, online, photos allow|deny,\n"
               "            open ClassName, share, router, account, echo, push JSON (a received\n"
               "            remote notification's payload), quit ...)\n"
               "            from standard input and print their results; \"scroll X Y DY\" drags\n"
               "            what scrolls under the point as a finger does (positive DY: on toward\n"
               "            the end; past the top of a list it pulls, and springs back),\n"
               "            \"wait SECONDS\" (or \"advance SECONDS\") lets the application settle,\n"
               "            then moves its clock and the simulated peers' on at once (timers\n"
               "            fire in order), \"wait-for SECONDS TEXT\" until the text shows,\n"
               "            \"settle\" waits until nothing is in flight, \"sleep SECONDS\" lets\n"
               "            real time pass (\"sleep-for SECONDS TEXT\" until the text shows);\n"
               "            with the simulated router also\n"
               "            \"world cable|wan-down|offline|normal [SECONDS]\",\n"
               "            \"world advance SECONDS\", \"world on|off\", \"world devices N\" (its\n"
               "            hosts, up to 250), \"world usb in|out|full\" (its USB disk),\n"
               "            \"world event KIND [MAC] [DEVICE]\" (an event the cloud pushes:\n"
               "            new-device, attack, attack6, guest, family, family-off, child, usb,\n"
               "            device-off, app-update), \"world fail PATH [N]\" (the router fails\n"
               "            the path's next N requests), \"world\" (show it) and\n"
               "            \"world neighbours [DEVICE] [none | CHANNEL:RSSI ...]\" (the networks a\n"
               "            router hears), \"world spoil MODE|none [router|cloud|any] [PATH]\" (a\n"
               "            hostile router spoils the replies: types, negative, huge, nulls,\n"
               "            truncated, control, deep, arrays, strings)\n"
               "  --kit-demo  show the UI kit's gallery instead of the first screen: one\n"
               "            sample screen per part of the kit; with --script, \"kit-walk DIR\"\n"
               "            opens every sample in turn and draws each as SVG and PNG in DIR\n"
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
    velk::app::registerAppScreens();
    velk::app::followDetections();
    delegate.didFinishLaunchingWithOptions(nlohmann::json::object());
  }
  velk::ui::ViewController::finishTransitions();
  velk::ui::View::runUpdatePass();
  return velk::ui::renderScreenSvg().empty() ? 1 : 0;
}

velk::RunLoop* gLoop = nullptr;

// The embedded simulator of a person's run keeps a short request log: the
// application may run for hours.
constexpr std::size_t kPersonLogLimit = 200;
void stopOnSignal(int) {
  if (gLoop) gLoop->stop();
}

// The application for a person: the embedded simulated peers (unless the
// configured ones are wanted), the request road, and the first screen.
int runApplication(bool serve, int port, bool useSim, bool kitDemo) {
  // One application per data folder, for its whole life: a second one would
  // run the same transfer queue beside the first (every file fetched twice)
  // and write the same settings and databases. The system lets the lock go
  // when the process ends, however it ends. Something other than a file in
  // the lock file's place (a folder, a socket, a link) is set aside with a
  // line naming it, and a new lock file made.
  const std::filesystem::path dataFolder = velk::paths::dataRoot();
  const std::filesystem::path lockFile = dataFolder / "velk.lock";
  velk::paths::FileLock folderLock(lockFile, velk::paths::FileLock::Wait::No);
  if (!folderLock.locked()) {
    if (folderLock.heldElsewhere()) {
      std::cerr << "velk: the data folder " << dataFolder.string()
                << " is in use by another velk; one velk runs per data folder (VELK_HOME chooses another)\n";
    } else {
      std::cerr << "velk: the data folder " << dataFolder.string() << " cannot be locked: its lock file "
                << lockFile.string() << " cannot be made or locked: " << std::strerror(folderLock.error()) << "\n";
    }
    return 1;
  }
  // Driven by a script, the application lives on the virtual clock: its time
  // (and the simulated peers') moves only when the script lets it, so that a
  // script does the same however busy the machine (requests still travel
  // over real sockets, and their time-outs run on the real clock).
  if (!serve) velk::RunLoop::main().reset(velk::RunLoop::ClockMode::Virtual);
  std::unique_ptr<velk::sim::Simulator> sim;
  if (useSim) {
    std::string error;
    sim = velk::app::startEmbeddedSimulator(&error, true, kPersonLogLimit);
    if (!sim) {
      std::cerr << "velk: the simulated router did not start: " << error << "\n";
      return 1;
    }
    // The world as the last run left it: accounts, their bound routers and the routers' passwords.
    if (std::string why; !velk::app::keepSimulatedWorld(*sim, &why))
      std::cerr << "velk: the simulated world starts afresh: " << why << "\n";
    if (!serve) sim->holdClock();
    velk::app::useSimulatedWorld(*sim);
    // A phone photo library to back up, on the first run.
    if (std::string why; !velk::app::makeSamplePhotoLibrary(&why))
      std::cerr << "velk: the sample photo library was not made: " << why << "\n";
    // A change of a router's Wi-Fi takes its network away for a while; the phone follows.
    velk::app::followRadioRestarts(*sim);
    // The simulated router lives: its speed, hosts, run time and WAN state move.
    velk::app::startLivingRouter(*sim);
    // The phone loses a router's Wi-Fi while its radio is off.
    velk::app::followSimulatedRadios(*sim);
    std::cerr << "velk: simulated routers and extender at";
    for (const auto& name : sim->deviceNames()) std::cerr << " " << name << " http://" << sim->deviceHost(name);
    std::cerr << ", cloud at " << sim->cloudBase() << "\n";
  }
  VELKAppDelegate delegate;
  // Every screen that is built can be opened by its class name.
  velk::app::registerBuiltScreens();
  std::unique_ptr<velk::app::KitPageServer> kitPages;
  if (kitDemo) {
    VELKConfigManager::shareInstance().doDefaultConfigs();
    kitPages = std::make_unique<velk::app::KitPageServer>();
    velk::uikit::showKitDemo();
  } else {
    velk::app::registerAppScreens();
    velk::app::followDetections();
    delegate.didFinishLaunchingWithOptions(nlohmann::json::object());
    velk::ui::ViewController::finishTransitions();
    velk::ui::View::runUpdatePass();
  }
  int rc = 0;
  if (serve) {
    velk::ui::WindowServer server;
    if (!server.start(port)) {
      std::cerr << "velk: the window page cannot listen: "
                << (port == 0 ? std::string("no free port on 127.0.0.1") : velk::ports::listenFailure("127.0.0.1", port))
                << "\n";
      if (sim) sim->stop();
      return 1;
    }
    std::cout << "velk: open " << server.url() << " (Ctrl-C ends the application)" << std::endl;
    gLoop = &velk::RunLoop::main();
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    velk::RunLoop::main().run();
    server.stop();
  } else {
    velk::ui::ScriptRunner runner;
    if (kitDemo) velk::app::addKitWalkCommand(runner);
    velk::app::addRouterCommand(runner);
    velk::app::addAccountCommand(runner, sim.get());
    velk::app::addPushCommand(runner, delegate);
    if (sim) {
      velk::app::addWorldCommand(runner, *sim);
      // advance moves the simulated peers' clock along with the application's.
      runner.driver().setClockFollower([&sim](double seconds) { sim->advanceClock(seconds); });
      // ... and the application settles only once nothing is due there either.
      runner.driver().setPeersQuiet([&sim] { return sim->quiet(); });
    }
    rc = runner.run(std::cin, std::cout);
  }
  delegate.applicationWillTerminate();
  if (sim) sim->stop();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Two malloc arenas: every HTTP exchange (the application's and the
  // embedded simulator's) runs on a thread of its own, and an arena per
  // thread kept some 30 MB of freed memory over a long run of refreshes.
  mallopt(M_ARENA_MAX, 2);
  velk::RunLoop::main().bindToCurrentThread();
  VELKModueConfig::shareInstance().setCloudQuerySetUp(cloud_query::setUpAtLaunch);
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
    } else if (arg == "--port") {
      auto chosen = i + 1 < argc ? velk::ports::parse(argv[++i]) : std::nullopt;
      if (!chosen) {
        std::cerr << "velk: --port needs a port number from 0 to 65535 (0: a free one)\n";
        return 2;
      }
      port = *chosen;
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
