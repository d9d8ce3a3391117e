/*
 * Reads the router's protection settings and copies them into the item states of its catalogue. A
 * pass fixes the router in router_, then each read lowers its ready flag, sends its command with a
 * copy of that weak pointer, and raises the flag when the answer or error arrives. Most answers go
 * through apply, which writes a state and posts a notice only on a change; the interception answer
 * sets a whole category itself. A failed read leaves the states as they were.
 */
#include "session/security_info_getter.h"

#include "session/security_catalogue.h"
#include "api/security_protection.h"
#include "core/service.h"
#include "platform/runloop.h"
#include "session/managed_devices.h"
#include "session/router_records.h"
#include "session/security_data_persister.h"

namespace {

namespace sec = velk::security;

// Gives none when the router is gone, has no catalogue or lacks the category, so callers need only
// one null test.
std::shared_ptr<VELKSecurityCategory> categoryOf(const std::shared_ptr<VELKCorvane>& router, const char* name) {
  return router && router->safeSwitch() ? router->safeSwitch()->getCategoryByName(name) : nullptr;
}

}  // namespace

void VELKSecurityInfoGetter::requestSecurityInfo() {
  // Must come before the reads, since each of them copies router_ when it starts.
  router_ = VELKManagedDevices::shared().currentRouter();
  ++requests;
  requestURLBlock();
  requestNetPermitStatus();
  requestARPStatus();
  requestDDOSStatus();
  requestDNSTramperStatus();
}

void VELKSecurityInfoGetter::notifyFor(const std::weak_ptr<VELKCorvane>& router) {
  velk::RunLoop::main().post([router] {
    // The router is checked when the task runs, not when it is posted: a router released or
    // replaced in between gets no notice.
    auto r = router.lock();
    auto& manager = VELKManagedDevices::shared();
    if (r && manager.currentRouter() == r) manager.currentRouterSafeSwitchChanged();
  });
}

void VELKSecurityInfoGetter::notify() { notifyFor(router_); }

std::shared_ptr<VELKSecurityCategory> VELKSecurityInfoGetter::getCategory(const std::string& name) const {
  return categoryOf(router_.lock(), name.c_str());
}

// Takes the router captured by the read instead of router_, which a newer pass may already have
// pointed elsewhere.
void VELKSecurityInfoGetter::apply(const std::weak_ptr<VELKCorvane>& router, const char* category, const char* item,
                                   std::int32_t value) {
  auto c = categoryOf(router.lock(), category);
  auto i = c ? c->getItemByName(item) : nullptr;
  // An equal value ends here: state 1 with answer 1 posts nothing, while 0 with answer 1 writes
  // and posts one notice.
  if (!i || i->state == value) return;
  i->state = value;
  notifyFor(router);
}

void VELKSecurityInfoGetter::requestURLBlock() {
  urlReady = false;
  // The callbacks hold the getter strongly, so it lives until the answer arrives even if its owner
  // lets go; the router is held only weakly.
  auto self = shared_from_this();
  auto router = router_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIOrbInterceptCommand>(), std::make_shared<VELKCGIOrbInterceptParser>(),
      [self, router](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIOrbInterceptInfo>>(result);
        // Two tests are needed: the result may not hold this type, and the shared pointer inside
        // may be null. In either case the items keep their states, but the read still ends.
        if (info && *info) {
          const std::int32_t value = (*info)->enable ? 1 : 0;
          if (auto c = categoryOf(router.lock(), sec::kHomeCategory)) {
            // The router has one interception switch, so its value goes to every item of the
            // category.
            for (auto& item : c->items)
              if (item->state != value) item->state = value;
          }
          // A successful interception read always announces once.
          notifyFor(router);
        }
        self->urlReady = true;
      },
      [self](const VELKErrorRef&) { self->urlReady = true; });
}

void VELKSecurityInfoGetter::requestNetPermitStatus() {
  netPermitReady = false;
  auto self = shared_from_this();
  auto router = router_;
  // The flag is on the phone, so no command is sent. Posting the work lets this read end later, as
  // the router reads do. With nothing stored the flag reads as on, giving state 1.
  velk::RunLoop::main().post([self, router] {
    const bool on = VELKSecurityDataPersister::sharedInstance().getWiFiPswDetectionValue();
    apply(router, sec::kWiFiCategory, sec::kNetPermitItem, on ? 1 : 0);
    self->netPermitReady = true;
  });
}

void VELKSecurityInfoGetter::requestARPStatus() {
  arpReady = false;
  auto self = shared_from_this();
  auto router = router_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIAPRGetStatusCommand>(), std::make_shared<VELKCGIARPStatusParser>(),
      [self, router](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIARPStatusInfo>>(result);
        // A reply without info is written as 0, unlike a failed request, which changes nothing.
        // Other integers are kept as they come: a mode of 2 is stored as 2 and counts as on.
        apply(router, sec::kRouterCategory, sec::kArpItem, info && *info ? sec::int32Of((*info)->arp_mode) : 0);
        self->arpReady = true;
      },
      [self](const VELKErrorRef&) { self->arpReady = true; });
}

void VELKSecurityInfoGetter::requestDDOSStatus() {
  ddosReady = false;
  auto self = shared_from_this();
  auto router = router_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIDDOSStatusCommand>(), std::make_shared<VELKCGIDDOSStatusParser>(),
      [self, router](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIDDOSInfo>>(result);
        // The anti-attack status is what the WiFi password item shows; the setter's command for
        // that item writes the same wanping_status field.
        apply(router, sec::kWiFiCategory, sec::kWiFiPasswordItem, info && *info ? (*info)->wanping_status : 0);
        self->ddosReady = true;
      },
      [self](const VELKErrorRef&) { self->ddosReady = true; });
}

void VELKSecurityInfoGetter::requestDNSTramperStatus() {
  dnsTramperReady = false;
  auto self = shared_from_this();
  auto router = router_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbDNSTramperStateCommand>(), std::make_shared<VELKWebOrbDNSTramperStateParser>(),
      [self, router](const VELKResult& result) {
        // A reply without the value (no array, an empty one) reads as 0.
        const auto* value = velkResultAs<nlohmann::json>(result);
        apply(router, sec::kRouterCategory, sec::kDnsItem, value ? sec::int32Of(*value) : 0);
        self->dnsTramperReady = true;
      },
      [self](const VELKErrorRef&) { self->dnsTramperReady = true; });
}
