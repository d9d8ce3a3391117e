// A running simulator with the application's configuration pointed at it, and
// the identification library's process-wide state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/embedded_sim.h"
#include "cloud_query/cloud_query.h"
#include "cloud_query/cloud_query_config.h"
#include "cloud_query/console_line.h"
#include "cloud_query/mac_cache.h"
#include "cloud_query/query_exchange.h"
#include "core/app_config.h"
#include "platform/paths.h"
#include "sim/simulator.h"
#include "support/loop_fixture.h"

namespace velk::test {

// Collects the library's console lines.
class ConsoleLines {
 public:
  ConsoleLines() {
    cloud_query::setConsoleSink([this](const std::string& line) {
      std::lock_guard lk(mu_);
      lines_.push_back(line);
    });
  }
  ~ConsoleLines() { cloud_query::setConsoleSink(nullptr); }
  std::vector<std::string> lines() const {
    std::lock_guard lk(mu_);
    return lines_;
  }
  bool contains(const std::string& line) const {
    for (const auto& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// The identification library as a fresh process has it: fresh key slots, an
// empty memory list, no database, no MAC remembered as unknown.
inline void resetIdentificationLibrary() {
  KZCloudQuery::sharedInstance().waitIdle();
  V6KeyManager::SetClockForTesting(nullptr);
  V6KeyManager::instance().ResetForTesting();
  auto& cache = MacCacheMananger::manager();
  cache.clearMemory();
  cache.setMaxMemoryCacheCount(100);
  cache.setCurrentDBPath("");
  KZCloudQuery::sharedInstance().forgetUnknownMacs();
}

class IdentificationSimTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    resetIdentificationLibrary();
    std::error_code ec;
    std::filesystem::remove(paths::caches() / "Security.db", ec);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    app::useSimulator(sim);
  }
  void TearDown() override {
    resetIdentificationLibrary();
    config::clearOverrides();
    sim.stop();
    RealClockTest::TearDown();
  }

  // The log entries of the service's "/macquery".
  std::vector<sim::LogEntry> queries() const { return sim.log("/macquery"); }

  // Runs one lookup through the client's queue and waits for its callback.
  std::vector<CloudDeviceInfoRef> lookup(const std::vector<std::string>& macs) {
    std::vector<CloudDeviceInfoRef> out;
    bool done = false;
    KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [&](std::vector<CloudDeviceInfoRef> r) {
      out = std::move(r);
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }, 30));
    return out;
  }

  sim::Simulator sim;
};

}  // namespace velk::test
