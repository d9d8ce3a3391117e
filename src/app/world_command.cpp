#include "app/world_command.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/sim_radio_follow.h"
#include "sim/diagnosis_world.h"
#include "sim/spoil.h"
#include "sim/live_world.h"
#include "sim/upstream.h"
#include "sim/security_world.h"
#include "sim/network_world.h"
#include "sim/storage_disk.h"
#include "sim/web_pages.h"
#include "sim/wifi_schedule.h"
#include "sim/wifi_air.h"

namespace velk::app {

void startLivingRouter(velk::sim::Simulator& sim) {
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::setEnabled(r, true, velk::sim::live::realNow()); });
}

namespace {

// "world neighbours [DEVICE] [none | CHANNEL:RSSI[:NAME] ...]": the networks a
// simulated router hears (the first router unless a device is named); without
// networks, the ones it hears now.
velk::ui::ScriptRunner::Result neighbours(velk::sim::Simulator& sim, std::istringstream& in) {
  using Result = velk::ui::ScriptRunner::Result;
  std::string device, word, networks;
  const auto names = sim.deviceNames();
  while (in >> word) {
    if (device.empty() && networks.empty() && std::find(names.begin(), names.end(), word) != names.end()) {
      device = word;
    } else {
      networks += word + " ";
    }
  }
  if (device.empty()) device = names.front();
  if (networks.empty()) {
    nlohmann::json heard;
    sim.updateDevice(device, [&](velk::sim::RouterState& r) { heard = velk::sim::siteSurvey(r); });
    return Result{true, heard.dump(), false};
  }
  std::vector<velk::sim::Neighbour> list;
  std::string error;
  if (!velk::sim::parseNeighbours(networks, &list, &error)) return Result{false, "error: " + error, false};
  sim.updateDevice(device, [&](velk::sim::RouterState& r) { velk::sim::setNeighbours(r, list); });
  return Result{true, "ok", false};
}

// "world event KIND [MAC] [DEVICE]": the router's world produces an event
// (see velk::sim::worldEvent) and the cloud pushes it to the phones
// registered for the router, unless their quiet window holds.
velk::ui::ScriptRunner::Result pushEvent(velk::sim::Simulator& sim, std::istringstream& in) {
  using Result = velk::ui::ScriptRunner::Result;
  std::string kind, mac, device;
  in >> kind >> mac >> device;
  std::string error;
  const nlohmann::json raised = sim.raiseEvent(device, kind, mac, &error);
  if (raised.is_null()) return Result{false, "error: " + error, false};
  return Result{true, "ok pushed to " + std::to_string(raised.value("phones", 0)) + " phone(s)", false};
}

// "world spoil MODE|none [router|cloud|any] [PATH]": a hostile router in front
// of the simulated one spoils its replies (every path's, or PATH's; a path
// ending in "*" names those beginning so) one way until "world spoil none".
velk::ui::ScriptRunner::Result spoilReplies(velk::sim::Simulator& sim, std::istringstream& in) {
  using Result = velk::ui::ScriptRunner::Result;
  std::string mode, server = "any", path;
  in >> mode;
  const std::string usage = "error: usage: world spoil " + velk::sim::spoil::modeNames() +
                            "|none [router|cloud|any] [path]";
  if (mode == "none") {
    sim.clearFaults(velk::sim::FaultKind::Spoil);
    return Result{true, "ok", false};
  }
  std::string word;
  if (in >> word) {
    if (word == "router" || word == "cloud" || word == "any") {
      server = word;
      in >> path;
    } else {
      path = word;
    }
  }
  if (!velk::sim::spoil::modeNamed(mode) || in >> word) return Result{false, usage, false};
  velk::sim::Fault fault;
  fault.server = server;
  fault.path = path;
  fault.kind = velk::sim::FaultKind::Spoil;
  fault.mode = mode;
  sim.clearFaults(velk::sim::FaultKind::Spoil);
  sim.addFault(fault);
  return Result{true, "ok", false};
}

}  // namespace

void addWorldCommand(velk::ui::ScriptRunner& runner, velk::sim::Simulator& sim) {
  using Result = velk::ui::ScriptRunner::Result;
  runner.addCommand("world", [&sim](const std::string& rest) {
    std::istringstream in(rest);
    std::string what, amount;
    in >> what;
    if (what == "neighbours") return neighbours(sim, in);
    if (what == "fresh") {
      // "world fresh [DEVICE]": the first router, or the device named (the
      // extender, router-b), as from the box (a factory reset without the
      // restart): not set up, its Wi-Fi as it was, so that a phone can join it.
      std::string device, extra;
      in >> device >> extra;
      const auto names = sim.deviceNames();
      if (!extra.empty() || (!device.empty() && std::find(names.begin(), names.end(), device) == names.end())) {
        std::string known;
        for (const auto& name : names) known += (known.empty() ? "" : "|") + name;
        return Result{false, "error: usage: world fresh [" + known + "]", false};
      }
      sim.factoryReset(device);
      return Result{true, "ok", false};
    }
    if (what == "upstream") {
      std::string kind, error;
      in >> kind;
      if (kind.empty()) {
        std::string shown;
        sim.updateRouter([&](velk::sim::RouterState& r) { shown = velk::sim::upstream::kind(r); });
        return Result{true, shown, false};
      }
      sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::upstream::setKind(r, kind, &error); });
      if (!error.empty()) return Result{false, "error: " + error, false};
      return Result{true, "ok", false};
    }
    if (what == "event") return pushEvent(sim, in);
    if (what == "spoil") return spoilReplies(sim, in);
    if (what == "fail") {
      // "world fail PATH [N]": the router answers the next N requests of the
      // path (1 when not given) with an internal error, as a busy router may.
      std::string path, count;
      in >> path >> count;
      const bool counted = count.empty() || (count.size() <= 3 && count.find_first_not_of("0123456789") == std::string::npos);
      const int times = count.empty() || !counted ? 1 : std::stoi(count);
      if (path.empty() || path[0] != '/' || !counted || times < 1 || times > 100)
        return Result{false, "error: usage: world fail <path> [1-100]", false};
      velk::sim::Fault f;
      f.server = "router";
      f.path = path;
      f.kind = velk::sim::FaultKind::Http500;
      f.times = times;
      sim.addFault(f);
      return Result{true, "ok", false};
    }
    in >> amount;
    double seconds = 0;
    int timeOfDay = -1;
    if (what == "time") {
      timeOfDay = velk::sim::wifi_schedule::parseClockTime(amount);
      if (timeOfDay < 0) return Result{false, "error: usage: world time HH:MM", false};
    } else if (!amount.empty() && what != "usb" && what != "update-fail") {
      char* end = nullptr;
      seconds = std::strtod(amount.c_str(), &end);
      // A number of seconds the world's clock can take (up to 1e9, about 31 years).
      if (end == amount.c_str() || *end != '\0' || !(seconds >= 0 && seconds <= velk::sim::kMaxControlSeconds))
        return Result{false, "error: bad seconds " + amount, false};
    }
    std::string error;
    nlohmann::json shown;
    sim.updateRouter([&](velk::sim::RouterState& r) {
      namespace live = velk::sim::live;
      if (what == "on" || what == "off") {
        live::setEnabled(r, what == "on", live::realNow());
      } else if (what == "devices") {
        if (amount.empty() || amount.find_first_not_of("0123456789") != std::string::npos || amount.size() > 4) {
          error = "usage: world devices <0-250>";
        } else {
          live::setPopulation(r, std::stoll(amount), &error);
        }
      } else if (what == "usb") {
        // The USB disk: plugged in, unplugged or full.
        if (!velk::sim::disk::setUsbState(r, amount)) error = "usage: world usb in|out|full";
      } else if (what == "advance") {
        live::advance(r, seconds);
      } else if (what == "line") {
        // The home line's rate in Mbit/s (0: no limit of its own).
        velk::sim::web::setLineMbit(seconds);
      } else if (what == "dns-wrong") {
        velk::sim::diagnosis::breakDns(r);
      } else if (what == "power") {
        velk::sim::diagnosis::setRadioPower(r, static_cast<int>(seconds));
      } else if (what == "time") {
        velk::sim::wifi_schedule::setTimeOfDay(r, live::describe(r)["clock"].get<double>(), timeOfDay);
      } else if (what == "normal" || what == "cable" || what == "wan-down" || what == "offline") {
        const std::string fault = what == "normal" ? "none" : what == "wan-down" ? "wan_down" : what;
        live::setFault(r, fault, seconds, &error);
        if (what == "normal") velk::sim::security_world::setAttack(r, -1);
      } else if (what == "attack") {
        // An attack on the WAN: the packet counts race (for S seconds when given).
        velk::sim::security_world::setAttack(r, seconds);
      } else if (what == "update-fail") {
        // The firmware update's step that fails next ("none" for none).
        if (!velk::sim::network_world::setUpdateFailure(r, amount == "none" ? "" : amount))
          error = "usage: world update-fail download|check|write|restart|none";
      } else if (!what.empty()) {
        error =
            "usage: world [normal|cable|wan-down|offline|attack [seconds] | advance <seconds> | time HH:MM | devices <0-250> |"
            " on | off | usb in|out|full | neighbours [device] [none | channel:rssi[:name] ...] | update-fail <step> |"
            " fresh [device] | upstream [any|pppoe|dhcp|static|none] | line <mbit> | dns-wrong | power <1-100> |"
            " spoil <mode>|none [server] [path] | fail <path> [1-100]]";
      }
      shown = live::describe(r);
      shown["usb"] = velk::sim::disk::usbState(r);
      const auto& line = velk::sim::network_world::line(r);
      shown["internet"] = line.value("internet", true);
      if (!line.value("reason", std::string()).empty()) shown["internet_reason"] = line["reason"];
      const auto& system = r.groups["system"];
      const auto plan = system.is_object() ? system.value("scheduled_reboot", nlohmann::json::object())
                                           : nlohmann::json::object();
      if (plan.is_object() && plan.contains("due") && plan["due"].is_number() && plan["due"].get<double>() > 0)
        shown["reboot_due"] = plan["due"];
    });
    if (shown.contains("reboot_due")) shown["reboot_in"] = shown["reboot_due"].get<double>() - sim.wallClock();
    // A restart under way keeps the router away: its listener refuses every connection until it is back.
    const auto names = sim.deviceNames();
    for (const auto& f : sim.faults())
      if (f.kind == velk::sim::FaultKind::Refuse && f.path.empty() && (f.server == "router" || f.server == "any") &&
          (f.device.empty() || (!names.empty() && f.device == names.front())))
        shown["restarting"] = true;
    if (!error.empty()) return Result{false, "error: " + error, false};
    // An unplugged disk is an event the cloud pushes to the router's phones.
    if (what == "usb" && amount == "out") sim.raiseEvent("", "usb", "", &error);
    // The phone meets the radio as the world left it.
    syncSimulatedRadios(sim);
    return Result{true, what.empty() ? shown.dump() : "ok", false};
  });
}

}  // namespace velk::app
