// The one entry through which the application reads the router's connected
// devices and live figures and changes a device's name, speed limit and
// blocked state. Each operation makes one command with its parser, hands both
// to the service dispatcher and returns the dispatcher's handle (null when no
// service carries the command; then neither callback runs). The adapter keeps
// nothing and checks nothing: addresses, envelopes and error mapping are the
// service framework's. Callbacks run on the main queue, one of them per request.
#pragma once

#include <string>

#include "core/service.h"

class VELKDeviceAdapter {
 public:
  static VELKDeviceAdapter& adapter();

  // The whole local reply of the first-setup check ("no_param"); always asked
  // of the router directly, also while it is managed through the cloud.
  VELKServiceHandlerRef checkRouterInitSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // VELKCGIConnectStatusInfo (WAN1 and wireless-uplink link states).
  VELKServiceHandlerRef getRouterConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // VELKCGIHostMonitorConnectSpeedInfo of "WAN1".
  VELKServiceHandlerRef getRouterSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // VELKCGISystemStatus (run time, load, model, version).
  VELKServiceHandlerRef getRouterRunDaysSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // VELKCGIWirelessBaseInfo of the first radio.
  VELKServiceHandlerRef getRouterSSIDSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // VELKWebOrbDeviceList of the connected devices, in the router's order.
  VELKServiceHandlerRef getDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // A list of VELKCGIQOSLimitRuleInfo (local management only).
  VELKServiceHandlerRef getLimitSpeedListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // VELKWebOrbDeviceList of the blocked devices (each marked inBlackList).
  VELKServiceHandlerRef getBlackListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  // The writes hand over the reply's "data" unchanged. An empty MAC or name is
  // sent as the empty text.
  VELKServiceHandlerRef addDeviceToBlackListByMac(const std::string& mac, VELKSuccessBlock withSuccess,
                                                  VELKFailureBlock fail);
  VELKServiceHandlerRef removeDeviceFromBlackListByMac(const std::string& mac, VELKSuccessBlock withSuccess,
                                                       VELKFailureBlock fail);
  VELKServiceHandlerRef renameDeviceWithName(const std::string& name, const std::string& andMac,
                                             VELKSuccessBlock sucess, VELKFailureBlock fail);
  // Speeds in KB/s as decimal texts, download first; "0" lifts that direction's
  // limit, an empty text leaves the direction out of the request.
  VELKServiceHandlerRef limitDeviceOfMac(const std::string& mac, const std::string& withDownloadSpeed,
                                         const std::string& andUploadSpeed, VELKSuccessBlock success,
                                         VELKFailureBlock fail);
  // The "power" value of the first radio, or nil.
  VELKServiceHandlerRef getRadioPowerSucess(VELKSuccessBlock success, VELKFailureBlock fail);

 private:
  VELKDeviceAdapter() { construct(); }
  void construct() {}
};
