// A running simulator per test, with small clients that speak the
// application's side of the wire (form bodies, the field cipher, the JSON
// API's RSA/AES wrapping, the pinned cloud CA).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/crypto.h"
#include "sim/field_cipher.h"
#include "sim/simulator.h"
#include "sim/wire.h"

namespace velk::sim::test {

// Waits (in real time: the simulator's clock) until cond holds, at most `seconds`.
inline bool within(double seconds, const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// Percent-encodes everything but the unreserved characters.
inline std::string urlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

inline std::string formText(const std::map<std::string, std::string>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += "&";
    out += urlEncode(k) + "=" + urlEncode(v);
  }
  return out;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
  }
  void TearDown() override { sim.stop(); }

  std::unique_ptr<httplib::Client> routerClient() {
    auto c = std::make_unique<httplib::Client>(sim.routerBase());
    c->set_read_timeout(5);
    return c;
  }

  // A client of the control path: its actions carry the header it requires.
  std::unique_ptr<httplib::Client> controlClient() {
    auto c = routerClient();
    c->set_default_headers({{"X-Velk", "1"}});
    return c;
  }

  // A cloud client that trusts only the CA the simulator exported as DER.
  std::unique_ptr<httplib::Client> cloudClient(bool trustCa = true) {
    auto c = std::make_unique<httplib::Client>(sim.cloudBase());
    c->set_read_timeout(5);
    c->enable_server_certificate_verification(true);
    X509_STORE* store = X509_STORE_new();
    if (trustCa) {
      std::string der = sim.caDer();
      const auto* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* ca = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      X509_STORE_add_cert(store, ca);
      X509_free(ca);
    }
    c->set_ca_cert_store(store);  // the client owns the store
    return c;
  }

  httplib::Result post(httplib::Client& c, const std::string& path, const std::map<std::string, std::string>& form,
                       const std::string& cookie = {}) {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return c.Post(path.c_str(), headers, formText(form), "application/x-www-form-urlencoded; charset=utf-8");
  }

  static json body(const httplib::Result& r) {
    if (!r) return json();
    return parseJson(r->body).value_or(json());
  }

  // The application's random-key adapter: a fresh key from the router, then
  // index + ciphertext.
  std::string encryptForRouter(const std::string& text) {
    auto c = routerClient();
    json reply = body(post(*c, "/router/get_rand_key.cgi", {}));
    std::string randKey = reply.value("rand_key", "");
    EXPECT_GT(randKey.size(), 32u);
    return randKey.substr(0, 32) + clientCipher.encrypt(text, randKey.substr(32));
  }

  // Logs in as the application does; the cookie without ";path=/".
  std::string login(const std::string& password) {
    auto c = routerClient();
    auto r = post(*c, "/router/web_login.cgi", {{"user", "bryxo"}, {"pass", encryptForRouter(password)}});
    if (!r) return {};
    std::string cookie = r->get_header_value("Set-Cookie");
    const std::string suffix = ";path=/";
    if (cookie.size() >= suffix.size() && cookie.compare(cookie.size() - suffix.size(), suffix.size(), suffix) == 0) {
      cookie.resize(cookie.size() - suffix.size());
    }
    return cookie;
  }

  void bindRouterToDefaultAccount() {
    const std::string rid = sim.routerState().rid;
    sim.updateCloud([&](CloudState& c) { c.accounts.at(0).rids = {rid}; });
  }

  static constexpr const char* kQt = "simq;simt";

  Simulator sim;
  FieldCipher clientCipher;  // the application's default cipher configuration
};

}  // namespace velk::sim::test
