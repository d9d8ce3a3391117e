// The simulated peers read the JSON they are sent with the same bound on
// nesting as the application: a body nested tens of thousands deep is a bad
// request, not the end of the simulator.
#include <gtest/gtest.h>

#include <string>

#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

class DeepJsonTest : public SimTest {};

TEST_F(DeepJsonTest, DeeplyNestedBodiesAreBadRequests) {
  const std::string deep = std::string(40000, '[') + std::string(40000, ']');
  EXPECT_EQ(parseJson(deep), std::nullopt);
  EXPECT_EQ(parseJson(R"({"router":)" + std::string(40000, '{')), std::nullopt);

  auto c = controlClient();
  for (const char* path : {"/__sim/state", "/__sim/fault"}) {
    SCOPED_TRACE(path);
    auto r = c->Post(path, R"({"router":)" + deep + "}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
  auto r = c->Post("/__sim/state", R"({"router": {"ssid": "Still here"}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(sim.routerState().ssid, "Still here");
}

}  // namespace
}  // namespace velk::sim::test
