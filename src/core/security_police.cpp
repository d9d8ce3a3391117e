#include "core/security_police.h"

#include <map>
#include <mutex>

#include "core/app_config.h"
#include "platform/paths.h"

namespace {

// A certificate file's bytes; none when it cannot be read or is empty (a
// configured path that is a pipe or a device is refused, not waited on).
std::optional<std::string> readFile(const std::filesystem::path& path) {
  auto bytes = velk::paths::readFile(path);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::vector<std::string>> VELKSecurityPolice::defaultCertificates() {
  static std::mutex mu;
  static std::map<std::string, std::optional<std::vector<std::string>>> byPath;

  std::string path = velk::config::value(velk::config::kCaCertificatePath);
  if (path.empty()) {
    auto resource = velk::paths::resource("ca", "der");
    if (!resource) return std::nullopt;
    path = resource->string();
  }
  std::lock_guard lock(mu);
  auto it = byPath.find(path);
  if (it != byPath.end() && it->second) return it->second;
  std::optional<std::vector<std::string>> certs;
  if (auto der = readFile(path)) certs = std::vector<std::string>{std::move(*der)};
  // A missing file is looked up again next time; a read certificate is kept.
  byPath[path] = certs;
  return certs;
}

std::shared_ptr<VELKSecurityPolice> VELKSecurityPolice::defaultSecurityPolice() {
  auto police = std::make_shared<VELKSecurityPolice>();
  if (auto certs = defaultCertificates()) police->certificates = std::move(*certs);
  return police;
}

bool VELKSecurityPolice::applyTo(velk::net::HttpRequest& request) const {
  if (certificates.empty() || certificates.front().empty()) return false;
  request.pinnedAnchorDer = certificates.front();
  return true;
}
