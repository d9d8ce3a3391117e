// Which protections of the current router are on: four reads of the router
// (URL interception, ARP defence, anti-attack, DNS tamper protection) and the
// phone's own Wi-Fi password detection flag, each written into the items of
// the router's security catalogue. A read that changed something (and every
// successful interception read) has the router manager announce "router
// security info changed" on the main queue.
//
// Each pass belongs to the router that was current when it started: its
// answers go into that router's catalogue only, and its notices are posted
// only while that router is still the current one, so that a slow answer
// never lands on another router.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class VELKCorvane;
class VELKSecurityCategory;
class VELKSecurityItem;

class VELKSecurityInfoGetter : public std::enable_shared_from_this<VELKSecurityInfoGetter> {
 public:
  virtual ~VELKSecurityInfoGetter() = default;

  // Starts the five reads one after the other, for the current router; none
  // waits for another.
  virtual void requestSecurityInfo();
  // Every read of the last pass has ended.
  bool isBusy() const { return urlReady && netPermitReady && arpReady && ddosReady && dnsTramperReady; }

  void requestURLBlock();
  void requestNetPermitStatus();
  void requestARPStatus();
  void requestDDOSStatus();
  void requestDNSTramperStatus();

  // Schedules the change notice on the main queue (for the pass's router).
  void notify();
  // The category of the name in the catalogue of the pass's router, or none.
  std::shared_ptr<VELKSecurityCategory> getCategory(const std::string& name) const;

  bool urlReady = true;
  bool netPermitReady = true;
  bool arpReady = true;
  bool ddosReady = true;
  bool dnsTramperReady = true;
  int requests = 0;  // passes started

 private:
  // One value into the first item of the name in the category; a notice when it changed.
  static void apply(const std::weak_ptr<VELKCorvane>& router, const char* category, const char* item,
                    std::int32_t value);
  static void notifyFor(const std::weak_ptr<VELKCorvane>& router);

  std::weak_ptr<VELKCorvane> router_;
};
