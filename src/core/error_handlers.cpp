/*
 * Decides what the user sees for a mapped error, through handlers that may consume it and lookup
 * functions that supply texts and pictures for codes. An error manager sets a handler's error
 * field and calls run; 0 means consumed and ends the chain, 1 passes the error on. The alert
 * handler shows its dialog through the process-wide VELKAlertComponent, which has to be installed
 * first for anything to appear.
 */
#include "core/error_handlers.h"


#include "core/alert_component.h"
#include "platform/strings.h"
#include "core/road_session.h"

using velk::localizedString;

namespace {

constexpr std::int64_t kRouterNotExist = 100001;
constexpr std::int64_t kNotConnected = 200001;
constexpr std::int64_t kCannotConnect = 200002;

// Created on first use, so it can be reached during the start-up of other static objects.
std::shared_ptr<VELKAlertComponent>& installedComponent() {
  static std::shared_ptr<VELKAlertComponent> component;
  return component;
}

std::function<velk::ui::Image(std::int32_t)>& breakdownImageGetter() {
  static std::function<velk::ui::Image(std::int32_t)> getter;
  return getter;
}

}  // namespace

std::shared_ptr<VELKAlertComponent> VELKAlertComponent::installed() { return installedComponent(); }

// Replaces the earlier component; null leaves none installed, a case the alert handler allows for.
void VELKAlertComponent::install(std::shared_ptr<VELKAlertComponent> component) {
  installedComponent() = std::move(component);
}

// ---- handlers ---------------------------------------------------------------------------------

int VELKAlertErrorHandler::run() {
  if (!VELKRoadSession::installed()->currentAccount()) return 1;
  if (!error || error->errorCode != kRouterNotExist) return 1;
  auto alerts = VELKAlertComponent::installed();
  // Several requests can fail with the same code in a row; the later ones are consumed here so
  // that alerts do not stack.
  if (alerts && alerts->hasShown()) return 0;
  if (alerts) {
    // The button's callback holds neither the handler nor a strong reference to the jumper, so an
    // open alert keeps neither alive. If the jumper is gone when the button is pressed, nothing
    // happens.
    std::weak_ptr<VELKAppJumper> weakJumper = jumper;
    alerts->show(localizedString("dialog reminder"), localizedString("account remote failed"),
                 {{localizedString("NO"), VELKAlertButton::kStyleCancel, {}},
                  {localizedString("YES"), VELKAlertButton::kStyleDefault, [weakJumper] {
                     if (auto j = weakJumper.lock()) j->jumpToViewController("account");
                   }}});
  }
  // Also reached when no component is installed: the error counts as handled, and later handlers
  // do not see it.
  return 0;
}

int VELKToastErrorHandler::run() {
  if (!error) return 1;
  // transferSystemError gives these codes for a lost connection and an unreachable host; its
  // timeout code 200004 passes on to the next handler.
  if (error->errorCode == kNotConnected || error->errorCode == kCannotConnect) {
    showToast(error->errorMsg);
    return 0;
  }
  return 1;
}

// ---- breakdown codes ------------------------------------------------------------------------

bool VELKRouterErrorUtility::isBreakdownError(std::int32_t code) { return code >= -1000 && code <= 1000; }

bool VELKRouterErrorUtility::isRecoveryBreakdownError(std::int32_t code) {
  return code == 6 || code == 7 || code == 100;
}

// The same codes get "click to view" from operationDescForBreakdownError, so the two lists have to
// change together.
bool VELKRouterErrorUtility::canCheckDetailInfo(std::int32_t code) {
  switch (code) {
    case 1: case 4: case 5: case 646: case 647: case 648: case 649: case 691:
      return true;
    default:
      return false;
  }
}

// Tries the breakdown texts, then the cloud texts, then a generic text with the number. Code 4 has
// neither, so it ends as the localised "unknown error" followed by ":4".
std::string VELKRouterErrorUtility::textDescForBreakdownError(std::int32_t code) {
  const char* key = nullptr;
  switch (code) {
    case 1: case 5: key = "unknown error"; break;
    case 2: key = "no line in"; break;
    case 3: key = "net card error"; break;
    case 6: key = "IP error"; break;
    case 7: key = "DNS error"; break;
    case 100: key = "router lost connect"; break;
    case 646: case 647: case 648: case 649: case 691: key = "no money"; break;
    default: break;
  }
  if (key) return localizedString(key);
  std::string text = getErrorMsgByErrorCode(code);
  if (!text.empty()) return text;
  return localizedString("unknown error") + ":" + std::to_string(code);
}

std::string VELKRouterErrorUtility::operationDescForBreakdownError(std::int32_t code) {
  switch (code) {
    case 1: case 4: case 5: case 646: case 647: case 648: case 649: case 691:
      return localizedString("click to view");
    case 6: return localizedString("realloc the ip");
    case 7: return localizedString("quick to recovery");
    default: return "";
  }
}

// Never falls back to an empty key: codes without their own detail, such as 1 and 5, share the
// generic one. 691 differs from 646 to 649 here, although all five have the same short text.
std::string VELKRouterErrorUtility::detailDescForBreakdownError(std::int32_t code) {
  switch (code) {
    case 2: return localizedString("no line in-detail");
    case 3: return localizedString("net card error-detail");
    case 4: return localizedString("network mode error-detail");
    case 646: case 647: case 648: case 649: return localizedString("no money-detail");
    case 691: return localizedString("account or psw error-detail");
    default: return localizedString("unknown error-detail");
  }
}

velk::ui::Image VELKRouterErrorUtility::imageForBreakdownError(std::int32_t code) {
  // The getter is empty until set, and calling an empty std::function throws.
  if (const auto& getter = breakdownImageGetter()) return getter(code);
  return {};
}

void VELKRouterErrorUtility::setBreakdownImageGetter(std::function<velk::ui::Image(std::int32_t)> getter) {
  breakdownImageGetter() = std::move(getter);
}

std::string VELKRouterErrorUtility::getErrorMsgByErrorCode(std::int32_t code) {
  switch (code) {
    case 100001: return localizedString("router is not exist");
    case 100002: return localizedString("router is not online");
    case 100003: return localizedString("router is not binded");
    case 100004: case 100006: return localizedString("router lost connect");
    case 100005: return localizedString("router don't support the feature");
    case 110000: return localizedString("server is exception");
    case 200002: return localizedString("network exception");
    default: return "";
  }
}
