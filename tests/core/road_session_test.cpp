// What the road reads of the session: the base asks the account reader that
// the account manager hands over; a session that answers for the account
// itself is not overruled by it.
#include <gtest/gtest.h>

#include "core/road_session.h"

namespace {

class OwnAccount : public VELKRoadSession {
 public:
  std::optional<Account> currentAccount() const override { return Account{"9", "Q=own;T=own"}; }
};

TEST(RoadSessionTest, TheBaseAsksTheAccountReaderUnlessTheSessionAnswersItself) {
  const auto previous = VELKRoadSession::installed();
  VELKRoadSession::install(nullptr);
  VELKRoadSession::setAccountReader(nullptr);
  EXPECT_FALSE(VELKRoadSession::installed()->currentAccount()) << "no reader: no one is signed in";

  int asked = 0;
  VELKRoadSession::setAccountReader([&]() -> std::optional<VELKRoadSession::Account> {
    ++asked;
    return VELKRoadSession::Account{"7", "Q=1;T=2"};
  });
  auto account = VELKRoadSession::installed()->currentAccount();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->qid, "7");
  EXPECT_EQ(account->qt, "Q=1;T=2");
  VELKRoadSession::installed()->currentAccount();
  EXPECT_EQ(asked, 2) << "read afresh each time";

  VELKRoadSession::install(std::make_shared<OwnAccount>());
  EXPECT_EQ(VELKRoadSession::installed()->currentAccount()->qt, "Q=own;T=own");
  EXPECT_EQ(asked, 2);

  VELKRoadSession::setAccountReader(nullptr);
  VELKRoadSession::install(previous);
}

}  // namespace
