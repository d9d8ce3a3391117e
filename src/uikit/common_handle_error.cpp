/*
 * Turns a request error into what the user sees: a toast, a dismissed toast, or a login. Three of
 * the entry points only fill in defaults, and the last one decides by error code. Some codes also
 * change shared state, through the login manager or the current router's online state.
 */
#include "uikit/common_handle_error.h"

#include "platform/strings.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "uikit/hud.h"

namespace CommonHandleError {

namespace {
constexpr int kErrorToast = 1;
constexpr std::int32_t kNotOnRouterWifi = 3;
}  // namespace

void doCommonHandleForError(ViewController& vc, const VELKErrorRef& error) {
  doCommonHandleForErrorWithCustmizedMsgAttachWindow(vc, error, std::nullopt, false);
}

void doCommonHandleForErrorAttachWindow(ViewController& vc, const VELKErrorRef& error, bool attachWindow) {
  doCommonHandleForErrorWithCustmizedMsgAttachWindow(vc, error, std::nullopt, attachWindow);
}

void doCommonHandleForErrorWithCustmizedMsg(ViewController& vc, const VELKErrorRef& error, const std::string& msg) {
  doCommonHandleForErrorWithCustmizedMsgAttachWindow(vc, error, msg, false);
}

void doCommonHandleForErrorWithCustmizedMsgAttachWindow(ViewController& vc, const VELKErrorRef& error,
                                                        const std::optional<std::string>& msg, bool attachWindow) {
  // A missing message and an empty one are treated alike from here on.
  const std::string custom = msg.value_or("");
  auto toast = [&](const std::string& text) { ShowToast::showToastAttachToWindow(vc, kErrorToast, text, attachWindow); };
  // A null error becomes code 0 and takes the default branch, ending in the custom or the generic
  // text.
  const std::int64_t code = error ? error->errorCode : 0;
  switch (code) {
    case 110001:
    case 110002:
      // The loading toast has to go before the login takes over, as no other toast replaces it on
      // this path.
      ShowToast::dismissToast(vc);
      VELKLoginManager::shareInstance().handleLoginEvent();
      return;
    case 110005:
    case 300005:
      ShowToast::dismissToast(vc);
      return;
    case 300006: {
      auto& manager = VELKRouterManager::manager();
      // The change is announced only when the state really changes, so a run of failing requests
      // notifies once. Without a current router just the toast remains.
      if (auto router = manager.currentRouter(); router && router->onlineState != kNotOnRouterWifi) {
        router->onlineState = kNotOnRouterWifi;
        manager.currentRouterOnlineStateChanged();
      }
      // Without a custom message this case shows nothing; the error's own text is not used.
      if (!custom.empty()) toast(custom);
      return;
    }
    case -1004:
      // This text wins even over a custom message.
      toast("当前功能不支持");
      return;
    default:
      // The caller's message comes first, then the error's own, then the localized generic one, so
      // this branch shows a toast in each case.
      if (!custom.empty()) {
        toast(custom);
      } else if (error && !error->errorMsg.empty()) {
        toast(error->errorMsg);
      } else {
        toast(velk::localizedString("request error"));
      }
  }
}

}  // namespace CommonHandleError
