#include "core/road_session.h"

#include <mutex>

namespace {

std::mutex& sessionMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const VELKRoadSession>& installedSession() {
  static std::shared_ptr<const VELKRoadSession> session = std::make_shared<VELKRoadSession>();
  return session;
}

}  // namespace

std::shared_ptr<const VELKRoadSession> VELKRoadSession::installed() {
  std::lock_guard<std::mutex> lock(sessionMutex());
  return installedSession();
}

void VELKRoadSession::install(std::shared_ptr<const VELKRoadSession> session) {
  if (!session) session = std::make_shared<VELKRoadSession>();
  std::lock_guard<std::mutex> lock(sessionMutex());
  installedSession() = std::move(session);
}
