// The common reaction of every screen to a failed request, by the error's code:
//   110001, 110002   the router asks for a new login: the toast goes and the
//                    login manager starts the automatic re-login
//   110005, 300005   an extender's login page, a reply of another router: the
//                    toast goes, nothing else
//   300006           the phone is not on the router's Wi-Fi: online state 3
//                    (announced when it changed); a given message as a toast
//   -1004            the toast "当前功能不支持"
//   any other        the given message, else the error's, else "request error",
//                    as an error toast
// Toasts go on the screen, or on the application window with attachWindow.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "platform/view/controller.h"

namespace CommonHandleError {

using velk::ui::ViewController;

void doCommonHandleForError(ViewController& vc, const VELKErrorRef& error);
void doCommonHandleForErrorAttachWindow(ViewController& vc, const VELKErrorRef& error, bool attachWindow);
void doCommonHandleForErrorWithCustmizedMsg(ViewController& vc, const VELKErrorRef& error, const std::string& msg);
void doCommonHandleForErrorWithCustmizedMsgAttachWindow(ViewController& vc, const VELKErrorRef& error,
                                                        const std::optional<std::string>& msg, bool attachWindow);

}  // namespace CommonHandleError
