/*
 * Holds one process-wide maker and builds a fresh jumper from it on request, falling back to the
 * do-nothing base when none results.
 */
#include "core/app_jumper.h"

namespace {
VELKAppJumper::Maker& applicationMaker() {
  static VELKAppJumper::Maker maker;
  return maker;
}
}  // namespace

std::shared_ptr<VELKAppJumper> VELKAppJumper::makeApplicationJumper() {
  if (const auto& maker = applicationMaker())
    if (auto jumper = maker()) return jumper;
  return std::make_shared<VELKAppJumper>();
}

void VELKAppJumper::setApplicationJumperMaker(Maker maker) { applicationMaker() = std::move(maker); }
