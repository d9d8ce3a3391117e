// The handlers that nothing registers yet and the texts of the router's WAN
// breakdown codes.
#include "core/error_handlers.h"

#include <gtest/gtest.h>

#include "platform/strings.h"

namespace {

using velk::localizedString;

// run answers 0 when the handler has dealt with the error and 1 when the next handler should see
// it. The status handler passes all six codes on.
TEST(ErrorHandlers, ToastHandlerConsumesOnlyTheTwoConnectionCodes) {
  VELKToastErrorHandler toast;
  VELKRouterStatusErrorHandler status;
  for (std::int64_t code : {200001, 200002, 200000, 200004, 100001, 110002}) {
    SCOPED_TRACE(code);
    toast.error = VELKError::errWithType(VELKError::kTypeSystem, code, "text", nullptr);
    // Handlers take the error from this field, not from an argument, so it must be set before run.
    status.error = toast.error;
    EXPECT_EQ(toast.run(), code == 200001 || code == 200002 ? 0 : 1);
    EXPECT_EQ(status.run(), 1);
  }
}

// The breakdown range is -1000 to 1000 with both ends included. The recovery and detail checks
// pick single codes, and a code may pass one and not the other.
TEST(ErrorHandlers, BreakdownCodes) {
  using U = VELKRouterErrorUtility;
  EXPECT_TRUE(U::isBreakdownError(-1000));
  EXPECT_TRUE(U::isBreakdownError(1000));
  EXPECT_FALSE(U::isBreakdownError(1001));
  EXPECT_FALSE(U::isBreakdownError(-1001));
  for (int code : {6, 7, 100}) EXPECT_TRUE(U::isRecoveryBreakdownError(code));
  EXPECT_FALSE(U::isRecoveryBreakdownError(5));
  for (int code : {1, 4, 5, 646, 649, 691}) EXPECT_TRUE(U::canCheckDetailInfo(code));
  EXPECT_FALSE(U::canCheckDetailInfo(2));

  struct Row {
    int code;
    std::string text, operation, detail;
  };
  const std::string unknown = localizedString("unknown error");
  const std::string unknownDetail = localizedString("unknown error-detail");
  // Text, operation and detail fall back separately: code 6 has its own text and operation but the
  // unknown detail. An unknown text carries the number, as in ":4", except for code 1, and an
  // unknown operation is empty. Code 100002 lies outside the breakdown range but still gets its
  // own text.
  const Row rows[] = {
      {1, unknown, localizedString("click to view"), unknownDetail},
      {2, localizedString("no line in"), "", localizedString("no line in-detail")},
      {3, localizedString("net card error"), "", localizedString("net card error-detail")},
      {4, unknown + ":4", localizedString("click to view"), localizedString("network mode error-detail")},
      {6, localizedString("IP error"), localizedString("realloc the ip"), unknownDetail},
      {7, localizedString("DNS error"), localizedString("quick to recovery"), unknownDetail},
      {100, localizedString("router lost connect"), "", unknownDetail},
      {647, localizedString("no money"), localizedString("click to view"), localizedString("no money-detail")},
      {691, localizedString("no money"), localizedString("click to view"), localizedString("account or psw error-detail")},
      {-3, unknown + ":-3", "", unknownDetail},
      {100002, localizedString("router is not online"), "", unknownDetail},  // a cloud code's own text
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(U::textDescForBreakdownError(r.code), r.text);
    EXPECT_EQ(U::operationDescForBreakdownError(r.code), r.operation);
    EXPECT_EQ(U::detailDescForBreakdownError(r.code), r.detail);
  }
  EXPECT_EQ(U::getErrorMsgByErrorCode(100006), localizedString("router lost connect"));
  EXPECT_EQ(U::getErrorMsgByErrorCode(110000), localizedString("server is exception"));
  // Here an unknown code gives an empty string, not the unknown-error text, so the caller has to
  // supply its own fallback.
  EXPECT_EQ(U::getErrorMsgByErrorCode(12345), "");
}

}  // namespace
