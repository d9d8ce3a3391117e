// Whether the router can be used before a screen sends it a request, whether
// it is managed on the home network and whether remote management is
// possible; with a toast that tells the user why not, when asked.
#pragma once

#include <string>

#include "platform/view/controller.h"

namespace VELKRouterCheck {

using velk::ui::ViewController;

// Why the router cannot be used now ("" when it can): no router or the phone
// off its Wi-Fi, or the router offline (told apart by the phone's own
// connection). With showToast the reason is shown as an error toast.
std::string checkRouterAvailableMsg(ViewController& vc, bool showToast);
bool checkRouterAvailable(ViewController& vc, bool showToast);
bool checkRouterAvailable(ViewController& vc);
// The current router's local mode (false without a router); when false and
// asked, the toast "remote manage can not use".
bool checkRouterInLocalManageModeWithShowErrorToast(ViewController& vc, bool showToast);
// An account is signed in and the current router is one of its routers.
bool currentrRouterIsInRemoteState();
// The phone has a network connection / has it through Wi-Fi.
bool phoneNetworkAvailable();
bool phoneIsReachableViaWiFi();

}  // namespace VELKRouterCheck
