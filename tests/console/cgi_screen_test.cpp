// The command test console as a screen, against the simulated router.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "console/cgi_screen.h"
#include "console/console.h"
#include "platform/device.h"
#include "platform/view/driver.h"
#include "sim/simulator.h"
#include "support/loop_fixture.h"
#include "uikit/navigation.h"

namespace velk::test {
namespace {

class CgiScreenTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    for (const char* name : {"VELK_ADMIN_PASSWORD", "VELK_TEST_USER", "VELK_TEST_PASSWORD", "VELK_NEW_ADMIN_PASSWORD"})
      unsetenv(name);
    setCurrentDevice(deviceProfile("320x568"));
    ui::Application::shared().reset();
    // The console's own start: the simulated router, the services and an administrator login.
    console = std::make_unique<console::Console>(out, err);
    ASSERT_EQ(console->run({"--sim", "fixed", "3"}), 0) << err.str();
    console::registerConsoleScreen();
    screen = std::dynamic_pointer_cast<console::VELKCGIViewController>(ui::makeScreen("VELKCGIViewController"));
    ASSERT_TRUE(screen);
    window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<VELKNavigationController>(screen));
    window->makeKeyAndVisible();
    driver.settle();
  }
  void TearDown() override {
    ui::Application::shared().reset();
    window.reset();
    screen.reset();
    console.reset();
    RealClockTest::TearDown();
  }
  // The row's requests: what the router got meanwhile, less the device check
  // that the console's router monitor sends on its own, on the real clock,
  // whenever its time comes (a busy machine lets it fall within a row's wait).
  std::string tapAndWait(int row) {
    std::size_t before = console->simulator()->log().size();
    EXPECT_TRUE(driver.selectRow(screen->cgiTableView(), 0, row));
    waitFor([&] { return screen->requestsInFlight() == 0; }, 20);
    auto log = console->simulator()->log();
    rowRequests.clear();
    for (std::size_t i = before; i < log.size(); ++i)
      if (log[i].path != "/webnoauth/model.cgi") rowRequests.push_back(log[i]);
    sent = rowRequests.size();
    return screen->replies().count(row) ? screen->replies().at(row) : "";
  }
  const velk::sim::LogEntry& lastSent() const { return rowRequests.back(); }

  std::ostringstream out, err;
  std::unique_ptr<console::Console> console;
  std::shared_ptr<console::VELKCGIViewController> screen;
  std::shared_ptr<ui::Window> window;
  ui::Driver driver;
  std::size_t sent = 0;
  std::vector<velk::sim::LogEntry> rowRequests;
};

TEST_F(CgiScreenTest, EachRowIsSentToTheRouterAndItsReplyShown) {
  ASSERT_EQ(screen->cgiInterfaceNames().size(), 28u);
  EXPECT_EQ(screen->cgiInterfaceNames()[13], "系统状态信息");
  EXPECT_EQ(screen->navigationBar()->backgroundColor(), ui::Color::black());
  std::string dump = driver.dump();
  for (const char* part : {"CGI接口测试", "登录", "获取带宽控制信息列表(解析未做)"}) EXPECT_NE(dump.find(part), std::string::npos) << part;

  std::string reply = tapAndWait(13);
  EXPECT_EQ(reply.rfind("成功 {", 0), 0u) << reply;
  ASSERT_EQ(sent, 1u);
  EXPECT_EQ(lastSent().path, "/router/ajax_show_system_status.cgi");
  EXPECT_NE(screen->replyView()->text().find("\"policyVersion\""), std::string::npos) << screen->replyView()->text();
  EXPECT_NE(driver.dump().find("成功 {"), std::string::npos);  // under the row

  EXPECT_EQ(tapAndWait(8).rfind("成功", 0), 0u);
  ASSERT_GE(sent, 1u);
  EXPECT_EQ(lastSent().form.value("webport", ""), "8080");
  EXPECT_EQ(tapAndWait(3).rfind("未发送", 0), 0u);
  EXPECT_EQ(sent, 0u);
  // No password is built in: without the test account the login row sends nothing.
  EXPECT_EQ(tapAndWait(0).rfind("未发送", 0), 0u);
  EXPECT_EQ(sent, 0u);
  EXPECT_NE(screen->replyView()->text().find("VELK_TEST_USER"), std::string::npos);
  // With it, the row logs in with the password encrypted by the router's key.
  setenv("VELK_TEST_USER", "bryxo", 1);
  setenv("VELK_TEST_PASSWORD", "simadmin1", 1);
  EXPECT_EQ(tapAndWait(0).rfind("成功", 0), 0u) << screen->replyView()->text();
  ASSERT_GE(sent, 2u);
  EXPECT_EQ(lastSent().path, "/router/web_login.cgi");
  EXPECT_NE(lastSent().form.value("password", ""), "simadmin1");
  unsetenv("VELK_TEST_USER");
  unsetenv("VELK_TEST_PASSWORD");
  // A failed request shows the error.
  std::string lan = tapAndWait(5);
  EXPECT_EQ(lan.rfind("未发送", 0) == 0 || lan.rfind("失败", 0) == 0, true) << lan;

  // Every row shows what became of it (the reset and reboot rows last).
  for (int row = 0; row < 28; ++row) {
    int r = row < 11 ? row : row < 26 ? row + 2 : row - 15;  // 0..10, 13..27, 11, 12
    std::string shown = tapAndWait(r);
    EXPECT_TRUE(shown.rfind("成功", 0) == 0 || shown.rfind("失败", 0) == 0 || shown.rfind("未发送", 0) == 0)
        << r << ": " << shown;
  }
  EXPECT_EQ(screen->replies().size(), 28u);
}

}  // namespace
}  // namespace velk::test
