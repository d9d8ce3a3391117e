// The simulated account service's own checks, spoken to by hand.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace velk::sim::test {
namespace {

// Plays the client's side of the account protocol: it signs and encrypts a form, posts it to the
// simulated cloud, and checks the error code or decrypts the answer. A form is built by
// requestForm, usually through login, and sent by call, and building it leaves the session key in
// the fixture for reading the reply. The tests spoil one part of a good form at a time, so each
// error code can be traced to its cause.
class AccountServiceTest : public SimTest {
 protected:
  // A "/request.php" form: parameters signed with `signKey`, encrypted under
  // the last 8 characters of a 117-character key wrapped with `pem`.
  std::map<std::string, std::string> requestForm(std::map<std::string, std::string> params, const std::string& signKey,
                                                 const std::string& pem, const std::string& from = "zid_uradar_adi") {
    params["from"] = from;
    params["mid"] = "m";
    params["v"] = "3.2.0";
    std::string s, t;
    // The map iterates in key order, and the signature depends on it. The signed text is the raw
    // pairs run together, as in "from=...method=...mid=m", while the text sent is URL-encoded and
    // joined with "&". The signature is appended after the loop, so it does not cover itself.
    for (const auto& [k, v] : params) {
      s += k + "=" + v;
      t += (t.empty() ? "" : "&") + k + "=" + urlEncode(v);
    }
    t += "&sig=" + crypto::toHex(crypto::md5(s + signKey));
    random = std::string(109, '!') + "Kk7#Lm2$";
    // The last 8 characters, from index 109 on, serve as both the DES key and the initial vector.
    // They are kept because the reply is encrypted under them too.
    desKey = random.substr(109);
    auto key = crypto::RsaKey::fromPem(pem);
    return {{"from", from},
            {"method", params["method"]},
            {"parad", crypto::base64Encode(*crypto::desEncrypt(desKey, t, crypto::CipherMode::CBC, desKey))},
            {"key", crypto::base64Encode(*crypto::rsaPublicEncrypt(*key, random))}};
  }

  json call(const std::map<std::string, std::string>& form) { return body(post(*cloudClient(), "/request.php", form)); }

  // The password travels as the hex of its MD5, and the form is wrapped with the default public
  // key, which matters once that key has been rotated.
  std::map<std::string, std::string> login(const std::string& signKey) {
    return requestForm({{"method", "UserIntf.login"}, {"username", "simuser"},
                        {"password", crypto::toHex(crypto::md5("simpass1"))}},
                       signKey, sim.account().defaultPublicKeyPem());
  }

  std::string random, desKey;
};

TEST_F(AccountServiceTest, OnlyASignedRequestOfTheKnownClientIsAnswered) {
  const auto& cfg = sim.config().account;
  json ok = call(login(cfg.signKey));
  ASSERT_EQ(ok["errno"], 0);
  auto inner = crypto::desDecrypt(desKey, *crypto::base64Decode(ok["ret"].get<std::string>()),
                                  crypto::CipherMode::CBC, desKey);
  ASSERT_TRUE(inner);
  EXPECT_EQ(parseJson(*inner).value()["user"]["qid"], "100001");

  EXPECT_EQ(call(login("wrong-key"))["errno"], cfg.codes.badSignature);
  auto form = login(cfg.signKey);
  form["method"] = "CommonAccount.register";  // the outer name must match the signed one
  EXPECT_EQ(call(form)["errno"], cfg.codes.badParameter);
  // The other client name is used in both the outer form and the signed text, so the signature
  // still holds and the name alone causes the refusal.
  EXPECT_EQ(call(requestForm({{"method", "UserIntf.login"}}, cfg.signKey, sim.account().defaultPublicKeyPem(),
                             "someone-else"))["errno"],
            cfg.codes.unknownClient);
}

TEST_F(AccountServiceTest, AKeyThatDoesNotOpenIsAnsweredWithTheCurrentKeySignedByTheUpgradeKey) {
  const auto& cfg = sim.config().account;
  auto form = login(cfg.signKey);
  form.erase("key");
  json reply = call(form);
  ASSERT_EQ(reply["errno"], cfg.codes.keyUpgrade);
  auto upgrade = crypto::RsaKey::fromPem(sim.account().upgradePublicKeyPem());
  // The reply is opened with a public key, which works only if the matching private key produced
  // it; that is how a client can tell that the new key is genuine.
  auto opened = crypto::rsaPublicDecrypt(*upgrade, *crypto::base64Decode(reply["ret"].get<std::string>()));
  EXPECT_EQ(opened, sim.account().defaultPublicKeyPem());

  sim.account().rotateKey();
  // After the rotation login still wraps with the default key, so the service cannot open it and
  // sends the current one. The form is then built anew with that key and accepted, which completes
  // the upgrade.
  reply = call(login(cfg.signKey));
  ASSERT_EQ(reply["errno"], cfg.codes.keyUpgrade);
  opened = crypto::rsaPublicDecrypt(*upgrade, *crypto::base64Decode(reply["ret"].get<std::string>()));
  EXPECT_EQ(opened, sim.account().currentPublicKeyPem());
  auto again = requestForm({{"method", "UserIntf.login"}, {"username", "simuser"},
                            {"password", crypto::toHex(crypto::md5("simpass1"))}},
                           cfg.signKey, *opened);
  EXPECT_EQ(call(again)["errno"], 0);
}

TEST_F(AccountServiceTest, NewAccountsAreKnownToTheCloudAndTheLogKeepsNoSecret) {
  AccountUser fresh;
  fresh.username = "fresh";
  sim.account().addUser(fresh, "freshpass1");
  bool known = false;
  for (const auto& a : sim.cloudState().accounts) known = known || a.username == "fresh";
  EXPECT_TRUE(known);

  call(login(sim.config().account.signKey));
  auto entries = sim.log("/request.php");
  ASSERT_EQ(entries.size(), 1u);
  // The password is masked in the log even though only its hash was sent, while the method stays
  // readable.
  EXPECT_EQ(entries[0].decrypted["password"], "***");
  EXPECT_EQ(entries[0].decrypted["method"], "UserIntf.login");
}

}  // namespace
}  // namespace velk::sim::test
