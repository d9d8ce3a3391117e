// Error handlers that the error managers offer each mapped error to, and the
// texts of the router's WAN breakdown codes.
//
// The module wiring registers one VELKAlertErrorHandler with the router and
// cloud managers: while an account is signed in, the cloud's "router is not
// exist" (100001) brings up one alert that leads to the account screen. The
// toast and router-status handlers exist but nothing registers them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/app_jumper.h"
#include "core/error_manager.h"
#include "platform/view/graphics.h"

class VELKAlertErrorHandler : public VELKErrorHandlerProtocol {
 public:
  // Consumes 100001 while an account is signed in: silently while an alert is
  // on screen, else by showing the login-expired alert.
  int run() override;
  std::shared_ptr<VELKAppJumper> jumper;
};

class VELKToastErrorHandler : public VELKErrorHandlerProtocol {
 public:
  // Consumes 200001 and 200002 after handing the message to showToast.
  int run() override;
  bool showHud = false;  // read by nothing

 protected:
  // Shows nothing.
  virtual void showToast(const std::string& message) {}
};

class VELKRouterStatusErrorHandler : public VELKErrorHandlerProtocol {
 public:
  int run() override { return 1; }
};

// Texts, actions and pictures of the router's WAN breakdown codes and of some
// cloud codes. Texts are localised from the strings table. Nothing calls it yet.
class VELKRouterErrorUtility {
 public:
  static bool isBreakdownError(std::int32_t code);          // -1000 ... 1000
  static bool isRecoveryBreakdownError(std::int32_t code);  // 6, 7, 100
  static std::string textDescForBreakdownError(std::int32_t code);
  static std::string operationDescForBreakdownError(std::int32_t code);  // "" for none
  static bool canCheckDetailInfo(std::int32_t code);
  static std::string detailDescForBreakdownError(std::int32_t code);
  // The picture the connected-devices image getter gives for the code; an
  // empty picture until that getter is set.
  static velk::ui::Image imageForBreakdownError(std::int32_t code);
  static void setBreakdownImageGetter(std::function<velk::ui::Image(std::int32_t)> getter);
  static std::string getErrorMsgByErrorCode(std::int32_t code);  // "" for codes without a text
};
