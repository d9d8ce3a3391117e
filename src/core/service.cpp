/*
 * Routes a command to a service by its identifier. The dispatcher keeps one config per identifier,
 * and each config keeps its services by descending priority, so the front one receives the
 * command. None of this takes a lock.
 */
#include "core/service.h"

#include <algorithm>
#include <cctype>

namespace velk {

bool sameServiceId(const std::string& a, const std::string& b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has. The casts
  // are needed since tolower is undefined for negative values other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace velk

void VELKHttpServiceHandler::cancelService() {
  if (operation) operation->cancel();
  // Dropping the task makes a second cancel do nothing.
  operation.reset();
}

VELKServiceHandlerRef VELKService::sendCommand(std::shared_ptr<VELKCommand>, std::shared_ptr<VELKBaseHttpParser>,
                                               VELKSuccessBlock, VELKFailureBlock) {
  return nullptr;
}

VELKServiceConfig::VELKServiceConfig(std::string serviceId, VELKServiceRef service) : serviceId_(std::move(serviceId)) {
  servives_.reserve(1);
  if (service) servives_.push_back(std::move(service));
}

void VELKServiceConfig::addServive(VELKServiceRef service) {
  if (!service) return;
  // With priorities 5, 3, 1, a newcomer of 3 lands before the old 3 and so takes precedence over
  // it. If no member qualifies, the search gives end() and the newcomer is appended.
  auto at = std::find_if(servives_.begin(), servives_.end(),
                         [&](const VELKServiceRef& s) { return s->priority <= service->priority; });
  servives_.insert(at, std::move(service));
}

void VELKServiceConfig::removeService(const VELKServiceRef& service) {
  servives_.erase(std::remove(servives_.begin(), servives_.end(), service), servives_.end());
}

VELKServiceDispacher::VELKServiceDispacher() {
  servicesArray_.reserve(2);
  loadDefaultServices();
}

VELKServiceDispacher& VELKServiceDispacher::shareInstance() {
  static VELKServiceDispacher instance;
  return instance;
}

VELKServiceConfig* VELKServiceDispacher::getServiceConfig(const VELKServiceRef& service) {
  if (!service) return nullptr;
  for (auto& config : servicesArray_) {
    if (velk::sameServiceId(config->serviceId(), service->serviceId)) return config.get();
  }
  return nullptr;
}

void VELKServiceDispacher::addService(VELKServiceRef service) {
  if (!service || service->serviceId.empty()) return;
  if (auto* config = getServiceConfig(service)) {
    config->addServive(std::move(service));
    return;
  }
  // The first service's spelling of the identifier names the config; later ones that differ only
  // in case join it.
  std::string id = service->serviceId;
  servicesArray_.push_back(std::make_shared<VELKServiceConfig>(std::move(id), std::move(service)));
}

void VELKServiceDispacher::removeService(const VELKServiceRef& service) {
  if (!service || service->serviceId.empty()) return;
  // The config stays in the list even when its last service leaves, and a later service with that
  // identifier joins it again.
  if (auto* config = getServiceConfig(service)) config->removeService(service);
}

VELKServiceHandlerRef VELKServiceDispacher::sendCommand(std::shared_ptr<VELKCommand> command,
                                                        std::shared_ptr<VELKBaseHttpParser> parser,
                                                        VELKSuccessBlock success, VELKFailureBlock failure) {
  if (!command) return nullptr;
  for (const auto& config : servicesArray_) {
    if (!velk::sameServiceId(config->serviceId(), command->serviceTypeId)) continue;
    // An emptied config ends the search with null, just like an unknown identifier.
    if (config->servives().empty()) return nullptr;
    // Keep the service alive for the call even if it is removed meanwhile.
    VELKServiceRef service = config->servives().front();
    // The front service's answer is final: if it returns null, services of lower priority are not
    // tried.
    return service->sendCommand(std::move(command), std::move(parser), std::move(success), std::move(failure));
  }
  return nullptr;
}
