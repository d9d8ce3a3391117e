// Shared ground of the account SDK's tests: the simulated account service on
// loopback with the application's configuration pointed at it, the SDK's
// singletons made anew, an empty "DruManager" folder, and a recorder of the
// SDK models' notifications.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account_sdk/dru_config.h"
#include "account_sdk/dru_interface.h"
#include "account_sdk/dru_plist_wrapper.h"
#include "account_sdk/dru_rsa.h"
#include "app/embedded_sim.h"
#include "core/app_config.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "sim/simulator.h"
#include "support/loop_fixture.h"

namespace velk::test {

// The account SDK's state back to a fresh process: no interface, keys read
// anew, no key file and no saved names, the shipped configuration.
inline void resetAccountSdk() {
  DRUInterface::resetSharedInterface();
  DRURsaProxy::resetSharedInstance();
  DRUPlistWrapper::removeInDirectory(kDRUManagerDirectory);
  DRUConfig::getInstance().initConf();
}

// The SDK configuration with "onlyUseHttps" switched as asked (the rest empty).
inline void useHttpsSwitch(bool onlyUseHttps) {
  auto file = paths::dataRoot() / "DRUConfig-test.plist";
  ASSERT_TRUE(plist::writeFile(file, nlohmann::json{{"intf", {{"onlyUseHttps", onlyUseHttps}}}}));
  DRUConfig::getInstance().initConfFromFile(file);
}

// A fault of the simulator: on a listener ("cloud" https, "router" http,
// "any"), for a path or an operation, `times` requests (0: until cleared).
inline velk::sim::Fault fault(std::string server, std::string path, velk::sim::FaultKind kind, int times = 0,
                              double seconds = 0) {
  velk::sim::Fault f;
  f.server = std::move(server);
  f.path = std::move(path);
  f.kind = kind;
  f.times = times;
  f.seconds = seconds;
  return f;
}

// Every notification of one name, as posted.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(const std::string& name) {
    token_ = NotificationCenter::defaultCenter().addObserver(
        name, nullptr, nullptr, [this](const Notification& n) { posted.push_back(n.userInfo); });
  }
  ~NotificationRecorder() { NotificationCenter::defaultCenter().removeObserver(token_); }
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  std::vector<nlohmann::json> posted;
  std::string code(std::size_t i = 0) const { return posted.at(i).value("errCode", ""); }
  std::string msg(std::size_t i = 0) const { return posted.at(i).value("errMsg", ""); }

 private:
  ObserverToken token_;
};

class AccountSimTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    velk::app::useSimulator(sim);
    resetAccountSdk();
    intf = DRUInterface::sharedDRUInterfaceWithSrc(sim.config().account.from, "test-machine",
                                                   config::value(config::kAccountSignKey),
                                                   config::value(config::kAccountDesKey));
  }

  void TearDown() override {
    resetAccountSdk();
    config::clearOverrides();
    sim.stop();
    RealClockTest::TearDown();
  }

  // What one send of the interface completed with.
  struct Completion {
    int calls = 0;
    std::optional<std::string> data;
    net::HttpResponse response;
    nlohmann::json cookies;
    std::optional<net::HttpError> error;
  };

  std::shared_ptr<Completion> send(int method, DRUParams params, std::optional<std::string> cookie = std::nullopt,
                                   bool bytes = false) {
    auto out = std::make_shared<Completion>();
    auto done = [out](const std::optional<std::string>& d, const net::HttpResponse& r, const nlohmann::json& c,
                      const std::optional<net::HttpError>& e) {
      out->calls++;
      out->data = d;
      out->response = r;
      out->cookies = c;
      out->error = e;
    };
    if (bytes) {
      intf->sendBytesRequestWIthMethod(method, std::move(params), std::move(cookie), nullptr, done);
    } else {
      intf->sendRequestWIthMethod(method, std::move(params), std::move(cookie), nullptr, done);
    }
    EXPECT_TRUE(waitFor([&] { return out->calls > 0; }, 30));
    loop().drain();
    return out;
  }

  // The simulator's control path over HTTPS, trusting its CA.
  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body = {}) {
    httplib::Client c(sim.cloudBase());
    c.enable_server_certificate_verification(true);
    X509_STORE* store = X509_STORE_new();
    std::string der = sim.caDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* ca = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    X509_STORE_add_cert(store, ca);
    X509_free(ca);
    c.set_ca_cert_store(store);
    c.set_read_timeout(5);
    c.set_default_headers({{"X-Velk", "1"}});
    auto r = method == "GET" ? c.Get(("/__sim/account" + path).c_str())
                             : c.Post(("/__sim/account" + path).c_str(), body.is_null() ? "" : body.dump(),
                                      "application/json");
    if (!r) return nullptr;
    return nlohmann::json::parse(r->body, nullptr, false);
  }

  // The account service's requests the simulator saw on a listener ("cloud" https, "router" http).
  std::vector<velk::sim::LogEntry> requests(const std::string& server, const std::string& path = "/request.php") {
    std::vector<velk::sim::LogEntry> out;
    for (const auto& e : sim.log(path)) {
      if (e.server == server) out.push_back(e);
    }
    return out;
  }

  velk::sim::Simulator sim;
  DRUInterface* intf = nullptr;
};

}  // namespace velk::test
