/*
 * Registers the scripted account command, which splits its argument text into words and picks a
 * branch by the first word and the word count. With no words it reports the signed-in account from
 * the shared manager; the other branches read or change the simulator and are refused without one.
 * Anything that matches no branch ends in the usage text.
 */
#include "app/account_command.h"

#include <string>

#include "session/account.h"

namespace velk::app {

namespace {

// Splits on spaces only and drops empty pieces: "sms  555 " gives "sms" and "555".
std::vector<std::string> wordsOf(const std::string& rest) {
  std::vector<std::string> out;
  std::string word;
  for (char c : rest) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(std::move(word)), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

}  // namespace

void addAccountCommand(velk::ui::ScriptRunner& runner, velk::sim::Simulator* sim) {
  using Result = velk::ui::ScriptRunner::Result;
  // The lambda keeps the raw simulator pointer, so a non-null one must outlive the registered
  // command.
  runner.addCommand("account", [sim](const std::string& rest) {
    auto args = wordsOf(rest);
    if (args.empty()) {
      auto account = VELKAccountManager::shareInstance().currentAccount();
      if (!account) return Result{true, "帐号: 未登录", false};
      std::string name = account->accountName().empty() ? account->username : account->accountName();
      return Result{true, std::string("帐号: ").append(name).append(" (").append(account->qid).append(")"), false};
    }
    if (!sim) return Result{false, "the account service is not the simulated one", false};
    if (args[0] == "sms" && args.size() == 2) {
      std::string code = sim->account().latestSmsCode(args[1]);
      if (code.empty()) return Result{false, std::string("no SMS code was sent to ").append(args[1]), false};
      return Result{true, std::string("短信验证码: ").append(code), false};
    }
    if (args[0] == "captcha" && args.size() <= 2) {
      auto state = sim->account().state();
      // Without a reference: the picture the service made last.
      std::string sc = args.size() == 2 ? args[1] : state.captchaOrder.empty() ? "" : state.captchaOrder.back();
      // The iterator points into the local copy of the state, so it stays valid until the reply is
      // built.
      auto it = state.captchas.find(sc);
      if (it == state.captchas.end()) return Result{false, std::string("no captcha ").append(sc), false};
      return Result{true, std::string("验证码: ").append(it->second), false};
    }
    if (args[0] == "bind-pending" && args.size() == 2) {
      int times = 0;
      try {
        times = std::stoi(args[1]);
      } catch (...) {
        // Text that is no number or does not fit an int becomes -1, which the range test below
        // turns into the usage reply.
        times = -1;
      }
      if (times < 1 || times > 100) return Result{false, "usage: account bind-pending <1..100>", false};
      velk::sim::Fault f;
      f.server = "router";
      f.path = "/webOrb/bind.cgi";
      f.kind = velk::sim::FaultKind::ErrorCode;
      f.code = -4038;
      f.times = times;
      sim->addFault(f);
      return Result{true, "ok", false};
    }
    return Result{false, "usage: account | account sms <number> | account captcha [sc] | account bind-pending <n>", false};
  });
}

}  // namespace velk::app
