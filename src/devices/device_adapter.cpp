/*
 * Turns each call into a command object, fills in its arguments and passes it with a matching
 * parser to the service dispatcher. Requests without arguments go through sendPlain, the others
 * build the command themselves and go through send, so the dispatcher is reached from one place.
 * The parser chosen here decides the type of the result, and the success block must read it as
 * that type. No state is shared between calls, so their order does not matter here.
 */
#include "devices/device_adapter.h"

#include <memory>

#include "api/device_commands.h"
#include "api/host_monitor_commands.h"
#include "api/host_rule_commands.h"
#include "api/network_status.h"
#include "api/radio_commands.h"
#include "api/router_identity.h"
#include "api/wifi_commands.h"

namespace {

// Takes both objects by their base types, so the pairing of command and parser is not checked by
// the compiler; a wrong pair shows only when a reply is parsed. The handle returned is the
// dispatcher's own.
VELKServiceHandlerRef send(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                           VELKSuccessBlock success, VELKFailureBlock fail) {
  return VELKServiceDispacher::shareInstance().sendCommand(std::move(command), std::move(parser), std::move(success),
                                                           std::move(fail));
}

// For commands that are complete once constructed. The two types must be given explicitly, command
// first, since neither can be deduced from the callbacks.
template <typename Command, typename Parser>
VELKServiceHandlerRef sendPlain(VELKSuccessBlock success, VELKFailureBlock fail) {
  return send(std::make_shared<Command>(), std::make_shared<Parser>(), std::move(success), std::move(fail));
}

}  // namespace

VELKDeviceAdapter& VELKDeviceAdapter::adapter() {
  // Initialised once, on first use, even with several threads calling. As the object is not
  // deleted, it can still be used while other static objects are being destroyed at exit.
  static VELKDeviceAdapter* instance = new VELKDeviceAdapter();  // never destroyed
  return *instance;
}

VELKServiceHandlerRef VELKDeviceAdapter::checkRouterInitSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKCGICheckInitCommand, VELKCGIParser>(std::move(success), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getRouterConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKCGIConnectStatusCommand, VELKCGIConnectStatusParser>(std::move(success), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getRouterSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  // The concrete command type is kept here because uiname has to be set before send takes the
  // command as its base type.
  auto command = velk::api::newCommand<VELKCGIHostMonitorConnectSpeedCommand>();
  command->uiname = "WAN1";
  return send(command, std::make_shared<VELKCGIHostMonitorConnectSpeedParser>(), std::move(success),
              std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getRouterRunDaysSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  // Hands over the whole system status, not a number of days; the caller picks the run time out of
  // it.
  return sendPlain<VELKCGISystemStatusCommand, VELKCGISystemStatusParser>(std::move(success), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getRouterSSIDSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKCGIQueryWirelessBaseInfoCmd, VELKCGIWirelessBaseInfoParser>(std::move(success),
                                                                                    std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKWebOrbDeviceListCommand, VELKWebOrbDeviceListParser>(std::move(success), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getLimitSpeedListSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKCGIQOSLimitDevicesCommand, VELKCGIQOSLimitSpeedRuleParser>(std::move(success),
                                                                                   std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getBlackListSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKWebOrbBlackListGetCommand, VELKWebOrbBlackListParser>(std::move(success), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::addDeviceToBlackListByMac(const std::string& mac, VELKSuccessBlock withSuccess,
                                                                   VELKFailureBlock fail) {
  // Uses the family's plain parser, as do the other writes below, so success receives the reply's
  // "data" value and no typed record.
  auto command = velk::api::newCommand<VELKWebOrbBlackListSetCommand>();
  command->mac = mac;
  return send(command, std::make_shared<VELKWebOrbParser>(), std::move(withSuccess), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::removeDeviceFromBlackListByMac(const std::string& mac,
                                                                        VELKSuccessBlock withSuccess,
                                                                        VELKFailureBlock fail) {
  auto command = velk::api::newCommand<VELKWebOrbBlackListRemoveCommand>();
  command->mac = mac;
  return send(command, std::make_shared<VELKWebOrbParser>(), std::move(withSuccess), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::renameDeviceWithName(const std::string& name, const std::string& andMac,
                                                              VELKSuccessBlock sucess, VELKFailureBlock fail) {
  auto command = velk::api::newCommand<VELKWebOrbAliasSetCommand>();
  // Name and MAC are both strings, so swapped arguments would compile; the caller must pass the
  // name first.
  command->aliasName = name;
  command->mac = andMac;
  return send(command, std::make_shared<VELKWebOrbParser>(), std::move(sucess), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::limitDeviceOfMac(const std::string& mac, const std::string& withDownloadSpeed,
                                                          const std::string& andUploadSpeed, VELKSuccessBlock success,
                                                          VELKFailureBlock fail) {
  auto command = velk::api::newCommand<VELKWebOrbSpeedLimitCommand>();
  command->mac = mac;
  // The parameters come download first while the fields are filled upload first. Both are texts,
  // so a mix-up would set the limits the wrong way round without an error.
  command->uploadSpeed = andUploadSpeed;
  command->downloadSpeed = withDownloadSpeed;
  return send(command, std::make_shared<VELKWebOrbParser>(), std::move(success), std::move(fail));
}

VELKServiceHandlerRef VELKDeviceAdapter::getRadioPowerSucess(VELKSuccessBlock success, VELKFailureBlock fail) {
  return sendPlain<VELKWebOrbRadioPowerGetCommand, VELKWebOrbRadioPowerParser>(std::move(success), std::move(fail));
}
