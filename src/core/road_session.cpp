/*
 * Keeps the installed session and the account reader as process-wide values behind one mutex.
 * Callers receive a shared pointer, so a session replaced meanwhile stays alive for whoever still
 * uses it.
 */
#include "core/road_session.h"

#include <mutex>

namespace {

std::mutex& sessionMutex() {
  static std::mutex mutex;
  return mutex;
}

VELKRoadSession::AccountReader& accountReader() {
  static VELKRoadSession::AccountReader reader;
  return reader;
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

void VELKRoadSession::setAccountReader(AccountReader reader) {
  std::lock_guard<std::mutex> lock(sessionMutex());
  accountReader() = std::move(reader);
}

std::optional<VELKRoadSession::Account> VELKRoadSession::currentAccount() const {
  // The reader is copied under the lock and called after its release. The mutex isn't recursive,
  // so a reader that called installed() under the lock would deadlock.
  AccountReader reader;
  {
    std::lock_guard<std::mutex> lock(sessionMutex());
    reader = accountReader();
  }
  return reader ? reader() : std::nullopt;
}
