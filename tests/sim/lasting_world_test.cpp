// What outlasts a run of the simulated world: a world kept in a file meets
// the next one with the routers bound to their accounts, the routers'
// administrator passwords and set-up state, and the accounts registered; a
// file of the wrong shape changes nothing and is replaced at the next change.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

class LastingWorldTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("velk-lasting-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    file = folder / "world.json";
  }
  void TearDown() override {
    SimTest::TearDown();
    std::filesystem::remove_all(folder);
  }

  void write(const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::filesystem::path folder, file;
};

TEST_F(LastingWorldTest, TheNextWorldMeetsTheBindingsPasswordsAndAccountsOfTheLast) {
  ASSERT_TRUE(sim.keepWorldIn(file)) << "no file yet is a fresh world";
  // The router binds itself to the demo account over the wire, as the application asks it to.
  const std::string cookie = login(sim.config().adminPassword);
  auto c = routerClient();
  auto bound = post(*c, "/webOrb/bind.cgi", {{"qt", kQt}}, cookie);
  ASSERT_TRUE(bound);
  ASSERT_EQ(body(bound).value("err_no", -1), 0) << bound->body;
  // A new administrator password, a router reset to factory state elsewhere, a registered account.
  sim.updateRouter([](RouterState& r) { r.adminPassword = "another1"; });
  AccountUser registered;
  registered.username = "kept";
  registered.mobile = "13700000077";
  const std::string qid = sim.account().addUser(registered, "keptpass1");
  const AccountState before = sim.account().state();
  const AccountUser original = *std::find_if(before.users.begin(), before.users.end(),
                                             [&](const AccountUser& u) { return u.qid == qid; });

  Simulator next(worldConfig());
  ASSERT_TRUE(next.keepWorldIn(file));
  const RouterState router = next.routerState();
  EXPECT_EQ(router.adminPassword, "another1");
  EXPECT_TRUE(router.initialised);
  const CloudState cloud = next.cloudState();
  const auto demo = std::find_if(cloud.accounts.begin(), cloud.accounts.end(),
                                 [](const CloudAccount& a) { return a.qt == kQt; });
  ASSERT_NE(demo, cloud.accounts.end());
  EXPECT_EQ(demo->rids, std::vector<std::string>{router.rid}) << "the router stays bound";
  const AccountState accounts = next.account().state();
  const auto kept = std::find_if(accounts.users.begin(), accounts.users.end(),
                                 [&](const AccountUser& u) { return u.qid == qid; });
  ASSERT_NE(kept, accounts.users.end());
  EXPECT_EQ(kept->username, "kept");
  EXPECT_EQ(kept->password, original.password);
  EXPECT_EQ(kept->q + ";" + kept->t, original.q + ";" + original.t) << "its sign-in cookies still open the cloud";
  EXPECT_TRUE(std::any_of(cloud.accounts.begin(), cloud.accounts.end(),
                          [&](const CloudAccount& a) { return a.qt == original.q + ";" + original.t; }));
  EXPECT_GT(accounts.nextQid, std::stoi(qid)) << "a later account gets a new id";
  // Router B and the extender of the world keep their own state (the first world had none of them).
  EXPECT_EQ(next.deviceState("router-b")->adminPassword, "simadmin2");

  // A factory restore is kept too: the next world meets a router that is not set up and bound to nobody.
  next.factoryReset();
  Simulator third(worldConfig());
  ASSERT_TRUE(third.keepWorldIn(file));
  EXPECT_FALSE(third.routerState().initialised);
  EXPECT_EQ(third.routerState().adminPassword, third.config().factoryPassword);
  for (const auto& a : third.cloudState().accounts) EXPECT_TRUE(a.rids.empty()) << a.username;
}

TEST_F(LastingWorldTest, AFileOfTheWrongShapeChangesNothingAndIsReplaced) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"not JSON", "{\"devices\": "},
      {"not an object", "[1, 2]"},
      {"a password of the wrong kind", R"({"devices": {"router-a": {"admin_password": 5}}})"},
      {"a set-up flag of the wrong kind", R"({"devices": {"router-a": {"initialised": "yes"}}})"},
      {"a cloud account without a ticket", R"({"cloud_accounts": [{"username": "x"}]})"},
      {"a router id of the wrong kind", R"({"cloud_accounts": [{"username": "x", "qt": "a;b", "rids": [7]}]})"},
      {"an account user without an id", R"({"account_users": [{"username": "x"}]})"},
      {"a negative next id", R"({"next_qid": -3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.text);
    Simulator next;
    std::string why;
    EXPECT_FALSE(next.keepWorldIn(file, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(next.routerState().adminPassword, next.config().adminPassword);
    EXPECT_EQ(next.cloudState().accounts.size(), 1u);
    EXPECT_EQ(next.account().state().users.size(), 1u);
    // The next change writes the world as it is over the bad file.
    next.updateRouter([](RouterState& r) { r.adminPassword = "fresh123"; });
    auto text = velk::paths::readFile(file);
    ASSERT_TRUE(text);
    auto kept = parseJson(*text);
    ASSERT_TRUE(kept && kept->is_object());
    EXPECT_EQ((*kept)["devices"]["router-a"]["admin_password"], "fresh123");
  }
}

}  // namespace
}  // namespace velk::sim::test
