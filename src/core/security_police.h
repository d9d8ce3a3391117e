// Trust for cloud requests: the certificate shipped with the application is
// the only anchor (the system's anchors are not trusted), and the server's
// host name is checked against its certificate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_client.h"

class VELKSecurityPolice {
 public:
  // The shipped certificate (resource "ca", type "der", or the configured
  // override path) as a one-element list of DER bytes; nothing when absent.
  // Read once per certificate path.
  static std::optional<std::vector<std::string>> defaultCertificates();
  static std::shared_ptr<VELKSecurityPolice> defaultSecurityPolice();

  // Makes the request trust only certificates[0]. False (request untouched)
  // when there is no certificate: such a request must not be sent.
  bool applyTo(velk::net::HttpRequest& request) const;

  std::vector<std::string> certificates;  // DER
  std::vector<std::string> publicKeys;    // never used
};
