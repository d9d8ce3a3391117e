// The administrator login of the router on the joined Wi-Fi and of an
// extender at a given address. A successful router login makes the router the
// current router, managed locally, with the new login ticket.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/service.h"

// Notices of the login manager (no object unless said).
// The ticket is being renewed: screens hold back their requests to the router.
inline constexpr const char* kNotificationLoginCookieUneffect = "key notification of loging cookie uneffect";
// The ticket was renewed: screens may send to the router again.
inline constexpr const char* kNotificationLoginCookieEffect = "key notification of loging cookie effect";
// The user must log in by hand: the visible screen opens the router login.
inline constexpr const char* kNotificationRequiringBind = "key notification of requiring bind";
// The user must log in to the extender at {"ip": address}.
inline constexpr const char* kNotificationRequiringRepeterLogin = "key notification of requiring repeter login";

class VELKLoginManager {
 public:
  // Receives the login reply {"cookie", "tokenid"}.
  using VELKLoginSuccessBlock = std::function<void(const nlohmann::json&)>;

  static VELKLoginManager& shareInstance();

  // Encrypts the password with a random key fetched from the router on the
  // home network, logs in, saves the router token and makes the router current
  // with the new ticket and the password as typed.
  static void doLogin(std::string password, VELKLoginSuccessBlock success, VELKFailureBlock failure);
  // Logs in to an extender with the password as typed; with an address the
  // request goes to that extender's own login page. The address must be a
  // literal IPv4 address, optionally with a port and a leading "http://";
  // anything else fails (200000, the source an unusable address) unsent.
  static void doLoginRepeter(std::string password, std::string withDeviceIP, VELKLoginSuccessBlock success,
                             VELKFailureBlock failure);
  // "a.b.c.d" or "a.b.c.d:port" of such an address (the "http://" removed),
  // or nothing: decimal octets 0-255 and ports 1-65535 without leading
  // zeros, nothing before or after them.
  static std::optional<std::string> extenderAddress(std::string_view address);

  // ---- automatic re-login (the router asked for a new login: 110001, 110002)
  // Starts the automatic login; nothing while one is running.
  void handleLoginEvent();
  // Posts "loging cookie uneffect", then logs in again with the current
  // router's password (or the one stored for its BSSID); "loging cookie
  // effect" on success, "requiring bind" when that is not possible or fails.
  void doAutoLogin();
  // The same, and `done` is told how it ended (true: logged in again) once the
  // attempt under way, or a new one, ends.
  void doAutoLogin(std::function<void(bool renewed)> done);
  void loginCookieUnEffect();
  void loginCookieEffect();
  void requireManualBindRouter();
  void requireManualLoginRepeterWithIP(const std::string& ip);
  // For tests: both flags cleared, replies of earlier automatic logins ignored.
  static void resetForTesting();

  bool isInLogining = false;      // a manual login screen is in progress (kept for the screens)
  bool isInAutoLogining = false;  // an automatic login is running

  VELKLoginManager(const VELKLoginManager&) = delete;
  VELKLoginManager& operator=(const VELKLoginManager&) = delete;

 private:
  VELKLoginManager() = default;
};
