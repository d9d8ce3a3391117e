// The administrator login of the router on the joined Wi-Fi and of an
// extender at a given address. A successful router login makes the router the
// current router, managed locally, with the new login ticket.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/service.h"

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
  // request goes to that extender's own login page.
  static void doLoginRepeter(std::string password, std::string withDeviceIP, VELKLoginSuccessBlock success,
                             VELKFailureBlock failure);

  bool isInLogining = false;      // a manual login screen is in progress (kept for the screens)
  bool isInAutoLogining = false;  // an automatic login is running

  VELKLoginManager(const VELKLoginManager&) = delete;
  VELKLoginManager& operator=(const VELKLoginManager&) = delete;

 private:
  VELKLoginManager() = default;
};
