// Deployment values of the simulated account service. The client keys and the
// source id must equal the application's configuration (its defaults are these
// values); the error numbers are the ones the account SDK and its screens know.
#pragma once

#include <string>

namespace velk::sim {

struct AccountCodes {
  int keyUpgrade = 1021001;        // the request key does not open: "ret" carries the current public key
  int wrongPassword = 5009;        // "errdetail": {"restTimes": sign-ins left before a captcha is asked}
  int needCaptcha = 5010;          // a captcha is required (after repeated failures), or was not given
  int wrongCaptcha = 5011;
  int notActivated = 20000;        // sign-in with an e-mail account not yet activated
  int secEmailNotActivated = 20005;  // sign-in with a second e-mail address not yet activated
  int accountExists = 1037;
  int alreadyActive = 1020801;     // activation mail for an active account
  int badPhone = 1660;             // not "1" and ten digits
  int wrongSmsCode = 1351;
  // The simulator's own numbers for what the client never special-cases.
  int badParameter = 1001;
  int badSignature = 1002;
  int unknownMethod = 1003;
  int unknownClient = 1004;
  int accountNotFound = 1020;
  int cookieInvalid = 1022;
};

struct AccountSimConfig {
  std::string from = "zid_uradar_adi";
  std::string signKey = "q7w2e9r4t";      // "/request.php" and the application's signing key
  std::string clientDesKey = "m3n8b5v1";  // "/api.php"
  // Failed sign-ins of one name after which a captcha is required.
  int captchaAfterFailures = 3;
  // The account that exists from the start; its Q and T are the cloud's default ticket "simq;simt".
  std::string demoUser = "simuser";
  std::string demoPassword = "simpass1";
  std::string demoEmail = "simuser@sim.test";
  std::string demoMobile = "13800000001";
  std::string demoQ = "simq";
  std::string demoT = "simt";
  AccountCodes codes;
};

}  // namespace velk::sim
