// A certificate authority made for one run of the simulated cloud, and the
// server certificate it signs for "localhost" and 127.0.0.1. The application
// pins the CA certificate (its "ca.der" resource) as the only trust anchor.
#pragma once

#include <optional>
#include <string>

namespace velk::sim {

struct TestPki {
  std::string caDer;
  std::string caPem;
  std::string serverCertPem;
  std::string serverKeyPem;
};

// nullopt when OpenSSL fails (the reason goes to *error).
std::optional<TestPki> makeTestPki(std::string* error);

}  // namespace velk::sim
