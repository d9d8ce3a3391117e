/*
 * Exercises observations made through an owner object: each is identified by name and sender,
 * refused when repeated, and ended by removal or by the owner's destruction. Callbacks append a
 * tag to a log held by the fixture, so the log shows who was called and in what order, even after
 * the owner is gone. All tests share the default notification center, so what one leaves
 * registered can be seen by the next.
 */
#include <gtest/gtest.h>

#include "core/observer_proxy.h"
#include "support/loop_fixture.h"

namespace {

using velk::Notification;
using velk::NotificationCenter;

// Compared with the captured standard error, so it must match the printed warning exactly.
const char kWarning[] = "warning! >>>>> duplication notification observation";

// A screen-like owner whose callbacks capture `this`.
class Owner : public VELKObserverProxy {
 public:
  // The log is borrowed and must outlive the owner.
  explicit Owner(std::vector<std::string>* log) : log_(log) {}
  void observe(const std::string& name, std::shared_ptr<const void> sender, const std::string& tag) {
    // The callback holds a bare pointer to its owner, so it relies on the observation ending
    // before the owner is destroyed.
    addObserverForName(name, std::move(sender), nullptr, [this, tag](const Notification&) { log_->push_back(tag); });
  }

 private:
  std::vector<std::string>* log_;
};

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ObserverProxyTest : public velk::test::VirtualClockTest {
 protected:
  NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
  std::vector<std::string> log_;
};

TEST_F(ObserverProxyTest, ADuplicateIsRefusedWithOneWarningAndDeliversOnce) {
  Owner owner(&log_);
  ::testing::internal::CaptureStderr();
  owner.observe("wifi changed", nullptr, "first");
  owner.observe("wifi changed", nullptr, "second");
  std::string err = ::testing::internal::GetCapturedStderr();
  // The refused call must say so once, and the holder count below shows that it added nothing.
  EXPECT_EQ(occurrences(err, kWarning), 1u);
  EXPECT_EQ(owner.observerHolders().size(), 1u);

  center().post("wifi changed");
  center().post("wifi changed");
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "first"})) << "the first observation stays";
}

TEST_F(ObserverProxyTest, OneNameForTwoSendersAndForAnySender) {
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  Owner owner(&log_);
  ::testing::internal::CaptureStderr();
  owner.observe("n", a, "a");
  owner.observe("n", b, "b");
  owner.observe("n", nullptr, "any");
  EXPECT_EQ(occurrences(::testing::internal::GetCapturedStderr(), kWarning), 0u);
  EXPECT_EQ(owner.observerHolders().size(), 3u);

  // Posting for b reaches b's observation and the any-sender one, but not a's.
  center().post("n", b);
  EXPECT_EQ(log_, (std::vector<std::string>{"b", "any"}));
  EXPECT_EQ(owner.observerHolderForName("n", a)->unsafe_object, a.get());
  EXPECT_EQ(owner.observerHolderForName("n", nullptr)->unsafe_object, nullptr);
  EXPECT_FALSE(owner.observerHolderForName("other", nullptr));

  // Once a sender is gone its holder matches neither a new sender nor "any sender",
  // so observing again is not taken for a duplicate.
  a.reset();
  auto c = std::make_shared<int>(3);
  EXPECT_FALSE(owner.observerHolderForName("n", c));
  owner.removeObserverForName("n", nullptr);
  EXPECT_FALSE(owner.observerHolderForName("n", nullptr)) << "the any-sender holder is gone, the dead sender's is no match";
}

TEST_F(ObserverProxyTest, NothingIsCalledAfterTheOwnerIsDestroyed) {
  // Other observers may already be registered with the shared center, so counts are taken relative
  // to this one.
  std::size_t baseline = center().observerCount();
  auto sender = std::make_shared<int>(0);
  {
    Owner owner(&log_);
    owner.observe("n", nullptr, "any");
    owner.observe("n", sender, "sender");
    EXPECT_EQ(center().observerCount(), baseline + 2);
  }
  EXPECT_EQ(center().observerCount(), baseline) << "every holder removed its observation";
  center().post("n", sender);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ObserverProxyTest, AnOwnerMayEndItsObservationsFromInsideACallback) {
  auto owner = std::make_unique<Owner>(&log_);
  owner->addObserverForName("close", nullptr, nullptr, [&](const Notification&) {
    log_.push_back("closing");
    // This destroys the holder of the very observation being delivered, so the center must keep
    // the callback alive until it returns. Nothing may use the owner afterwards.
    owner.reset();  // the screen goes away in reaction to the notification
  });
  // Gives the owner a second holder, so two observations end while a delivery is under way.
  owner->observe("close", std::make_shared<int>(0), "unused");
  center().post("close");
  center().post("close");
  EXPECT_EQ(log_, (std::vector<std::string>{"closing"}));
}

TEST_F(ObserverProxyTest, RemovingEndsOnlyTheMatchingObservation) {
  auto sender = std::make_shared<int>(0);
  Owner owner(&log_);
  owner.observe("n", nullptr, "any");
  owner.observe("n", sender, "sender");

  // Four removals without a match: an unknown name, a known name with another sender, no holder,
  // and a holder this owner does not have.
  owner.removeObserverForName("missing", nullptr);
  owner.removeObserverForName("n", std::make_shared<int>(1));
  owner.removeObserverHoldersObject(nullptr);
  owner.removeObserverHoldersObject(
      VELKObserverHolder::observerHolderForNotification("n", nullptr, center().addObserver("n", nullptr, nullptr, [](auto&) {})));
  EXPECT_EQ(owner.observerHolders().size(), 2u) << "removing what does not exist changes nothing";

  // A null sender selects the any-sender observation alone, not every observation of that name, so
  // the one for sender goes on.
  owner.removeObserverForName("n", nullptr);
  center().post("n", sender);
  EXPECT_EQ(log_, (std::vector<std::string>{"sender"}));
  owner.observe("n", nullptr, "again");  // not a duplicate any more
  center().post("n");
  EXPECT_EQ(log_, (std::vector<std::string>{"sender", "again"}));

  // Called without a name or callback, nothing is registered.
  owner.addObserverForName("", nullptr, nullptr, [](const Notification&) {});
  owner.addObserverForName("n2", nullptr, nullptr, nullptr);
  // The two left are "sender" and "again".
  EXPECT_EQ(owner.observerHolders().size(), 2u);
}

TEST_F(ObserverProxyTest, AHolderNeedsANameAndATokenAndRemovesItsToken) {
  auto token = center().addObserver("n", nullptr, nullptr, [&](const Notification&) { log_.push_back("called"); });
  EXPECT_FALSE(VELKObserverHolder::observerHolderForNotification("", nullptr, token));
  EXPECT_FALSE(VELKObserverHolder::observerHolderForNotification("n", nullptr, nullptr));
  auto holder = VELKObserverHolder::observerHolderForNotification("n", nullptr, token);
  ASSERT_TRUE(holder);
  // The holder refers to the token weakly, so it has to be locked before it can be compared.
  EXPECT_EQ(holder->observer.lock(), token);
  // Destroying the holder ends the observation, though the test still owns the token and can ask
  // it for its state.
  holder.reset();
  EXPECT_TRUE(token->isRemoved());
  center().post("n");
  EXPECT_TRUE(log_.empty());
}

}  // namespace
