// The session as the request road sees it: the router that commands address
// (its router id, its login cookie and its bind BSSID) and whether it is
// reached on the home network, the bind BSSID that the device recognised on the
// joined Wi-Fi reports, and the signed-in account. The road reads it afresh for
// every request. The session installs its own when its current-router
// provider is first made, and its account manager hands over a reader of the
// signed-in account when it is first made; until then (a program or a test
// without a session) no router is under management, requests go to the
// router on the joined Wi-Fi and no account is signed in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VELKRoadSession {
 public:
  // The router under management as a request addresses it; a text is empty
  // when the router has no bind record.
  struct Router {
    std::string routerId;
    std::string ticket;  // the local login cookie
    std::string bssid;   // the bind BSSID
  };
  // The signed-in account as a request carries it.
  struct Account {
    std::string qid;
    std::string qt;  // the login ticket "q;t"; "" unless both cookies are set
  };

  virtual ~VELKRoadSession() = default;
  // The router under management; none when there is none.
  virtual std::optional<Router> currentRouter() const { return std::nullopt; }
  // Whether the router under management is reached on the home network.
  virtual bool isInLocalMode() const { return true; }
  // The recognised device's bind BSSID ("" when none is known).
  virtual std::string bindBssid() const { return {}; }
  // The signed-in account; none when no one is signed in. The base asks the
  // account reader.
  virtual std::optional<Account> currentAccount() const;

  // The installed session, else the base (no router, local, no account).
  static std::shared_ptr<const VELKRoadSession> installed();
  // Replaces the installed session; none puts the base back.
  static void install(std::shared_ptr<const VELKRoadSession> session);
  // Replaces the reader of the signed-in account that the base asks; none
  // means that no one is signed in.
  using AccountReader = std::function<std::optional<Account>()>;
  static void setAccountReader(AccountReader reader);
};
