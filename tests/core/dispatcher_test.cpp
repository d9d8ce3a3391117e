// The dispatcher: services by identifier (letter case ignored), priority order
// within one identifier, and nothing sent (no callback) for an unknown one.
#include <gtest/gtest.h>

#include "core/service.h"

namespace {

// Stands in for a real service and only counts what it is sent. It calls neither callback, so a
// callback counted in these tests could only come from the dispatcher.
class RecordingService : public VELKService {
 public:
  RecordingService(std::string id, int prio) {
    serviceId = std::move(id);
    priority = prio;
  }
  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKCommand>, std::shared_ptr<VELKBaseHttpParser>,
                                    VELKSuccessBlock, VELKFailureBlock) override {
    ++sent;
    // A handler that is not null lets a test tell a sent command from one without a service, for
    // which the dispatcher returns null.
    return std::make_shared<VELKServiceHandler>();
  }
  int sent = 0;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // The dispatcher is one shared instance, so services left in it would reach later tests.
  void TearDown() override { VELKServiceDispacher::shareInstance().removeAllServices(); }
  VELKServiceDispacher& d = VELKServiceDispacher::shareInstance();
};

TEST_F(DispatcherTest, PicksTheFirstServiceOfTheIdentifierIgnoringCase) {
  // Services registered before this test would upset the count of groups below.
  d.removeAllServices();
  auto low = std::make_shared<RecordingService>("vx10-cgi-http", 0);
  auto high = std::make_shared<RecordingService>("VX10-CGI-HTTP", 3);
  auto other = std::make_shared<RecordingService>("vx10-webOrb-http", 0);
  d.addService(low);
  d.addService(high);
  d.addService(other);
  d.addService(std::make_shared<RecordingService>("", 9));  // ignored
  // Two groups: the first two identifiers differ only in case and share one, and the empty
  // identifier adds none despite its priority of 9.
  ASSERT_EQ(d.servicesArray().size(), 2u);
  EXPECT_EQ(d.servicesArray()[0]->servives().front(), high) << "higher priority first";

  auto command = std::make_shared<VELKCommand>();
  command->serviceTypeId = "Vx10-Cgi-Http";
  EXPECT_NE(d.sendCommand(command, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(high->sent, 1);
  EXPECT_EQ(low->sent, 0);

  // An unknown identifier, and an identifier whose services were all removed:
  // nothing is sent, nothing is called.
  int called = 0;
  auto count = [&](const auto&) { ++called; };
  command->serviceTypeId = "vx10-unknown";
  EXPECT_EQ(d.sendCommand(command, nullptr, count, count), nullptr);
  d.removeService(other);
  command->serviceTypeId = "vx10-weborb-http";
  EXPECT_EQ(d.sendCommand(command, nullptr, count, count), nullptr);
  EXPECT_EQ(called, 0);
  EXPECT_NE(d.getServiceConfig(other), nullptr) << "the config stays, empty";
}

// a stands alone, c with -1 goes behind it, then b with the same priority as a goes in front: b,
// a, c. On a tie the service added last is therefore the one picked.
TEST(ServiceConfigTest, EqualPriorityGoesInFront) {
  auto a = std::make_shared<RecordingService>("s", 0);
  auto b = std::make_shared<RecordingService>("s", 0);
  auto c = std::make_shared<RecordingService>("s", -1);
  VELKServiceConfig config("s", a);
  config.addServive(c);
  config.addServive(b);
  EXPECT_EQ(config.servives(), (std::vector<VELKServiceRef>{b, a, c}));
}

}  // namespace
