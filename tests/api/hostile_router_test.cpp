// A hostile router in front of the simulated one (the simulator's "spoil"
// fault): replies of a hundred thousand items, of megabyte texts, cut off or
// nested ten thousand levels deep. On every road (the router's CGI and JSON
// APIs at home, and the same through the cloud, whose envelope carries the
// router's reply) each ends within seconds in one failure with the road's
// undecodable-reply error, its text telling what went wrong; the next plain
// reply reads as ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "api/api_fixture.h"
#include "api/device_commands.h"
#include "api/json_api_commands.h"
#include "api/wireless_uplink.h"
#include "platform/net/http_client.h"
#include "platform/strings.h"
#include "sim/spoil.h"

namespace velk::test {
namespace {

class HostileRouterTest : public SimTest {};

TEST_F(HostileRouterTest, SpoiledRepliesEndInAClearErrorOnEveryRoad) {
  struct Road {
    const char* name;
    MakeCommand command;
    MakeParser parser;
  };
  const Road roads[] = {
      {"host list (cloud command family)", command<VELKWebOrbDeviceListCommand>(),
       parser<VELKWebOrbDeviceListParser>()},
      {"uplink scan (CGI family)", command<VELKCGIScanApsCommand>(), parser<VELKCGIScanApsParser>()},
      {"host list (JSON API)", command<VELKRouterQueryDeviceListCommand>(), parser<VELKRouterQueryDeviceListParser>()},
  };
  struct Spoil {
    const char* mode;
    const char* text;  // what the failure says
  };
  const std::string overLimits = localizedString("reply over limits", "Security");
  const std::string unreadable = localizedString("network exception", "Security");
  const Spoil spoils[] = {
      {"arrays", overLimits.c_str()},
      {"strings", overLimits.c_str()},
      {"truncated", unreadable.c_str()},
      {"deep", unreadable.c_str()},
  };
  ASSERT_NE(overLimits, "reply over limits");

  for (bool cloud : {false, true}) {
    manageIn(cloud);
    for (const auto& road : roads) {
      for (const auto& spoil : spoils) {
        SCOPED_TRACE(std::string(cloud ? "cloud, " : "home, ") + road.name + ", " + spoil.mode);
        velk::sim::Fault fault;
        fault.server = "any";
        fault.kind = velk::sim::FaultKind::Spoil;
        fault.mode = spoil.mode;
        sim.addFault(fault);
        const auto started = std::chrono::steady_clock::now();
        auto out = send(road.command(), road.parser());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        sim.clearFaults(velk::sim::FaultKind::Spoil);
        loop().drain();
        ASSERT_EQ(out->failures, 1);
        EXPECT_EQ(out->successes, 0);
        EXPECT_EQ(out->error->type, VELKError::kTypeSystem);
        EXPECT_EQ(out->error->errorCode, 200000);
        EXPECT_EQ(out->error->errorMsg, spoil.text);
        EXPECT_LT(seconds, 5);
      }
      // The router's plain reply reads as ever afterwards.
      auto plain = send(road.command(), road.parser());
      EXPECT_EQ(plain->successes, 1) << road.name << (plain->error ? ": " + plain->error->errorMsg : "");
    }
    resetSession();
  }
}

// The simulator's spoiled replies themselves: what the fixture promises.
TEST(SpoilTest, ModesSpoilThePayloadAndSpareTheEnvelopeCodes) {
  using velk::sim::spoil::Mode;
  const nlohmann::json reply = {{"err_no", 0}, {"data", {{"list", {{{"name", "pc"}, {"up", 12}}}}, {"ok", true}}}};
  auto parsed = [&](Mode m) { return nlohmann::json::parse(velk::sim::spoil::text(reply, m), nullptr, false); };

  EXPECT_EQ(parsed(Mode::Types)["data"]["list"][0]["up"], "12");
  EXPECT_EQ(parsed(Mode::Types)["data"]["list"][0]["name"], 7);
  EXPECT_EQ(parsed(Mode::Negative)["data"]["list"][0]["up"], -13);
  EXPECT_EQ(parsed(Mode::Nulls)["data"]["ok"], nullptr);
  EXPECT_EQ(parsed(Mode::Control)["data"]["list"][0]["name"].get<std::string>().find('\0'), 0u);
  for (Mode m : {Mode::Types, Mode::Negative, Mode::Huge, Mode::Nulls, Mode::Control}) {
    EXPECT_EQ(parsed(m)["err_no"], 0) << velk::sim::spoil::modeName(m);
  }
  EXPECT_TRUE(parsed(Mode::Truncated).is_discarded());

  // The large modes are written piece by piece and stop when the reader does.
  std::size_t taken = 0, pieces = 0;
  const bool whole = velk::sim::spoil::write(reply, Mode::Arrays, [&](std::string_view piece) {
    taken += piece.size();
    return ++pieces < 3;
  });
  EXPECT_FALSE(whole);
  EXPECT_EQ(pieces, 3u);
  EXPECT_LE(taken, 3u * 64 * 1024);
  const std::string strings = velk::sim::spoil::text(reply, Mode::Strings);
  auto big = nlohmann::json::parse(strings, nullptr, false);
  ASSERT_FALSE(big.is_discarded());
  EXPECT_GE(big["data"]["list"][0]["name"].get<std::string>().size(), velk::sim::spoil::kStringBytes);
  EXPECT_EQ(big["err_no"], 0);
  // A reader that takes a megabyte has it at once, sealed or not.
  for (Mode m : {Mode::Arrays, Mode::Strings}) {
    for (bool sealed : {false, true}) {
      std::size_t got = 0;
      const auto began = std::chrono::steady_clock::now();
      const velk::sim::spoil::Sink reader = [&](std::string_view piece) { return (got += piece.size()) < (1u << 20); };
      if (sealed) {
        velk::sim::spoil::writeSealed(reply, m, std::string(16, 'k'), reader);
      } else {
        velk::sim::spoil::write(reply, m, reader);
      }
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      std::printf("%s%s: %.2f s\n", velk::sim::spoil::modeName(m), sealed ? " sealed" : "", took);
      EXPECT_GE(got, 1u << 20);
      EXPECT_LT(took, 2);
    }
  }
  const std::string arrays = velk::sim::spoil::text({{"errcode", 0}, {"vdata", {1, 2}}}, Mode::Arrays);
  EXPECT_EQ(nlohmann::json::parse(arrays)["vdata"].size(), velk::sim::spoil::kArrayItems);
}

}  // namespace
}  // namespace velk::test
