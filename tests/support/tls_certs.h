// Test certificates made with OpenSSL: a certificate authority of its own and
// server certificates it signs for chosen host names, as PEM and DER.
#pragma once

#include <string>
#include <vector>

namespace velk::test {

struct TestCertificate {
  std::string certPem;
  std::string keyPem;  // the private key, PKCS#8 PEM
  std::string certDer;
};

// Both return an empty TestCertificate (certPem empty) if OpenSSL fails.

// A self-signed certificate authority (P-256 key, valid from an hour ago for ten years).
TestCertificate makeTestCa(const std::string& commonName);

// A server certificate signed by `ca` for `names`: each name that reads as an
// IPv4 or IPv6 address becomes an IP entry, every other a DNS entry.
TestCertificate makeServerCertificate(const TestCertificate& ca, const std::vector<std::string>& names);

}  // namespace velk::test
