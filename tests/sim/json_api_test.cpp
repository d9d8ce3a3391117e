// The router's JSON API under its RSA/AES wrapping, and the older cloud base.
#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

// Adds call(), which seals a request, posts it to the router and opens the reply, so that the
// tests can work with plain JSON on both sides.
class JsonApiTest : public SimTest {
 protected:
  // The application's local JSON API request: the body encrypted under a
  // random AES key, the key under the router's RSA public key.
  json call(const json& request, int* status = nullptr) {
    auto pub = crypto::RsaKey::fromPem(sim.jsonApiPublicKeyPem());
    EXPECT_TRUE(pub);
    // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded by
    // EXPECT and a null json is returned, which matches none of the expected codes.
    if (!pub) return json();
    // Sixteen characters make an AES-128 key. The reply is opened with this same key, so the
    // router has to seal its answer under the key it was sent.
    const std::string aesKey = "ABCDEFGHIJKLMNOP";
    auto data = crypto::aesEncrypt(aesKey, request.dump(), crypto::CipherMode::CBC, std::string(16, '\0'));
    auto key = crypto::rsaPublicEncrypt(*pub, aesKey);
    EXPECT_TRUE(data && key);
    auto c = routerClient();
    auto r = post(*c, "/home1/", {{"data", crypto::base64Encode(*data)}, {"key", crypto::base64Encode(*key)}});
    EXPECT_TRUE(r);
    if (!r) return json();
    // Stored before the body is opened, so the caller has the status even when the reply cannot be
    // decrypted.
    if (status) *status = r->status;
    auto sealed = crypto::base64Decode(r->body);
    if (!sealed) return json();
    auto plain = crypto::aesDecrypt(aesKey, *sealed, crypto::CipherMode::CBC, std::string(16, '\0'));
    return plain ? parseJson(*plain).value_or(json()) : json();
  }
};

TEST_F(JsonApiTest, LoginRoundTripUnderTheWrapping) {
  json reply = call({{"cmd", "login.login"}, {"admpwd", "simadmin1"}, {"plat", "iphone"}, {"versioncode", 1}});
  EXPECT_EQ(reply["errcode"], 0);
  EXPECT_EQ(reply["vdata"]["router_id"], sim.routerState().rid);
  // Nothing in this test has bound the router.
  EXPECT_EQ(reply["vdata"]["has_bind"], false);
  std::string ticket = reply["vdata"]["ticket"];
  EXPECT_EQ(call({{"cmd", "system.checkticket"}, {"ticket", ticket}})["errcode"], 0);

  // The log shows the decrypted request with the secrets masked.
  auto entries = sim.log("/home1/");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].decrypted["cmd"], "login.login");
  EXPECT_EQ(entries[0].decrypted["admpwd"], "***");
  // The raw body is searched too, since masking the decrypted field says nothing about what was
  // logged as received.
  EXPECT_EQ(entries[0].body.find("simadmin1"), std::string::npos);
}

TEST_F(JsonApiTest, FailuresCarryTheirCodes) {
  const CloudCodes& codes = sim.config().cloudCodes;
  json reply = call({{"cmd", "login.login"}, {"admpwd", "nope"}});
  EXPECT_EQ(reply["errcode"], codes.wrongPassword);
  EXPECT_EQ(reply["vdata"]["count"], 1);
  // Each call() uses a new client, yet the count goes from 1 to 2: failures are counted in the
  // router's state, not per connection.
  EXPECT_EQ(call({{"cmd", "login.login"}, {"admpwd", "nope"}})["vdata"]["count"], 2);
  // Sets the count directly instead of sending more wrong passwords. At 5 even the right password
  // is refused, so the lock wins over the password check.
  sim.updateRouter([](RouterState& s) { s.jsonLoginFailures = 5; });
  EXPECT_EQ(call({{"cmd", "login.login"}, {"admpwd", "simadmin1"}})["errcode"], codes.accountLocked);
  EXPECT_EQ(call({{"cmd", "no.such"}})["errcode"], codes.notSupported);
  EXPECT_EQ(call({{"cmd", "system.checkticket"}, {"ticket", "sid=stale"}})["errcode"], codes.ticketInvalid);
  EXPECT_EQ(call({{"cmd", "init.check"}})["vdata"]["type"], 1);

  // A key that is not ours cannot be answered in kind.
  auto c = routerClient();
  // "AAAA" is valid base64 for three bytes, which hold no usable AES key. With no key to seal a
  // reply under, the refusal is a plain HTTP 400.
  auto r = post(*c, "/home1/", {{"data", "AAAA"}, {"key", "AAAA"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

TEST_F(JsonApiTest, CloudBaseTakesTheFormWithTicketAndRouterId) {
  auto c = cloudClient();
  const std::string rid = sim.routerState().rid;
  // The cloud takes the fields unsealed, and the router id is called router_id here, not rid. The
  // same map serves all three logins, so each differs from the last in one thing: first the
  // binding, then the ticket.
  std::map<std::string, std::string> form = {{"router_id", rid}, {"plat", "iphone"}, {"versioncode", "1"},
                                             {"qt", kQt},        {"admpwd", "simadmin1"}};
  // Not bound yet, then bound.
  EXPECT_EQ(body(post(*c, "/login/login", form))["errcode"], sim.config().cloudCodes.routerNotBound);
  bindRouterToDefaultAccount();
  json reply = body(post(*c, "/login/login", form));
  EXPECT_EQ(reply["errcode"], 0);
  EXPECT_EQ(reply["vdata"]["has_bind"], true);
  // The router is still bound, so the refusal comes from the ticket alone.
  form["qt"] = "old;ticket";
  EXPECT_EQ(body(post(*c, "/login/login", form))["errcode"], sim.config().cloudCodes.loginExpired);
  // Feedback needs no account.
  EXPECT_EQ(body(post(*c, "/system/addFeedback", {{"feedback", "works"}}))["errcode"], 0);
  EXPECT_EQ(sim.cloudState().feedback.size(), 1u);
}

}  // namespace
}  // namespace velk::sim::test
