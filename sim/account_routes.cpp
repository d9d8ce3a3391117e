// The operations of the simulated account service, one row per method. Each
// gets the opened, signature-checked parameters and answers errno, errmsg and
// what the reply carries.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>

#include "sim/account_service.h"

namespace velk::sim {

namespace account_routes {
namespace {

// An absent key and an empty value both read as "", so the operations below need one empty() test
// for either case.
std::string param(const Form& p, const char* key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

// Builds the answer of a refused operation. The keys of `extra` are merged into the top level of
// the reply after errno and errmsg, so a key with one of those names would replace it.
AccountResult fail(int code, std::string msg, json extra = json::object()) {
  AccountResult r;
  r.errNo = code;
  r.errMsg = std::move(msg);
  r.extra = std::move(extra);
  return r;
}

// Success is the same result with errNo 0, the value on which the request.php handler decides to
// encrypt the answer.
AccountResult ok(std::string msg, json extra = json::object()) { return fail(0, std::move(msg), std::move(extra)); }

// Carries the account's Q and T along with the answer. addCookies() turns them into Set-Cookie
// headers, so an operation that must not sign the client in uses ok() instead.
AccountResult signedIn(std::string msg, json extra, const AccountUser& u) {
  AccountResult r = ok(std::move(msg), std::move(extra));
  r.q = u.q;
  r.t = u.t;
  return r;
}

// The length is tested first, which keeps front() off an empty string.
bool validPhone(const std::string& s) {
  return s.size() == 11 && s.front() == '1' &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Wants something before the first "@", a dot somewhere after it and no dot at the end. back() is
// reached only after an "@" was found, so the string is not empty there.
bool looksLikeEmail(const std::string& s) {
  auto at = s.find('@');
  return at != std::string::npos && at > 0 && s.find('.', at) != std::string::npos && s.back() != '.';
}

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter `b`. The casts matter too: std::tolower is undefined for negative char values.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Puts "mail." before the part behind the last "@"; a name without "@" is used whole.
std::string mailHostUrl(const std::string& email) {
  auto at = email.rfind('@');
  return "http://mail." + (at == std::string::npos ? email : email.substr(at + 1));
}

// A captcha given with the request, checked and used up. Nothing when it is right.
std::optional<AccountResult> checkCaptcha(AccountService& svc, const Form& p) {
  // A request without "sc" or "uc" is refused before the lookup, so it uses up no captcha.
  const auto& c = svc.config().codes;
  const std::string sc = param(p, "sc"), uc = param(p, "uc");
  if (sc.empty() || uc.empty()) return fail(c.needCaptcha, "请输入验证码");
  auto& captchas = svc.s().captchas;
  auto it = captchas.find(sc);
  const bool right = it != captchas.end() && equalsIgnoringCase(it->second, uc);
  // Erased whether the answer was right or wrong: a captcha allows one try, and after a mistake
  // the client has to fetch a new one. `right` is worked out above because `it` is invalid from
  // here on.
  if (it != captchas.end()) captchas.erase(it);
  if (!right) return fail(c.wrongCaptcha, "验证码错误");
  return std::nullopt;
}

// The Q and T of a Cookie header; a value is everything after the first "=".
std::pair<std::string, std::string> qtOfCookie(std::string_view header) {
  // Splits at ";" and drops leading spaces, so "Q=ab==; T=x" gives "ab==" and "x". Parts without
  // "=" are skipped, and of two cookies with the same name the later one wins.
  std::string q, t;
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (part.substr(0, eq) == "Q") q = part.substr(eq + 1);
    if (part.substr(0, eq) == "T") t = part.substr(eq + 1);
  }
  return {q, t};
}

// Signs in by any name findUser() knows. Failures are counted per name as typed, including names
// without an account, so the user name and the e-mail address of one account have separate counts.
AccountResult login(AccountService& svc, const Form& p, const std::string&) {
  const auto& c = svc.config().codes;
  const std::string name = param(p, "username"), password = param(p, "password");
  if (name.empty() || password.empty()) return fail(c.badParameter, "参数错误");
  AccountState& st = svc.s();
  // operator[] starts an unknown name at 0. The reference stays valid until the erase below, after
  // which it must not be used.
  int& failures = st.failures[name];
  // Once the limit is reached, the captcha is checked before the password, so even a right
  // password is refused without one. A limit of 0 asks for a captcha from the first sign-in.
  if (failures >= st.captchaAfterFailures) {
    if (auto refused = checkCaptcha(svc, p)) return *refused;
  }
  AccountUser* u = svc.findUser(name);
  // The password is compared as sent with the stored text, which for the demo account is a
  // lower-case MD5 in hex; the client therefore has to send that form.
  if (!u || u->password != password) {
    ++failures;
    // With a limit of 3, the first wrong password answers restTimes 2 and the second 1, while the
    // third already answers needCaptcha.
    if (failures >= st.captchaAfterFailures) return fail(c.needCaptcha, "请输入验证码");
    return fail(c.wrongPassword, "密码错误", {{"errdetail", {{"restTimes", st.captchaAfterFailures - failures}}}});
  }
  // The count is cleared as soon as the password is right, even if an activation check below still
  // refuses the sign-in.
  st.failures.erase(name);
  if (name == u->secEmail && !u->secEmailActive) {
    return fail(c.secEmailNotActivated, "该邮箱尚未激活，请使用原帐号登录",
                {{"errdetail", {{"loginEmail", u->secEmail}, {"mailHostUrl", mailHostUrl(u->secEmail)}}}});
  }
  // Applies whichever name was typed: an account whose login address awaits activation can't sign
  // in by user name either.
  if (!u->loginEmail.empty() && !u->loginEmailActive) {
    return fail(c.notActivated, "登录失败，请先激活登录邮箱",
                {{"errdetail", {{"loginEmail", u->loginEmail}, {"mailHostUrl", mailHostUrl(u->loginEmail)}}}});
  }
  return signedIn("登录成功", {{"user", svc.userDict(*u)}}, *u);
}

// The answer stays in the service's state; the client gets the picture and, as a header, the "sc"
// it must send back with its "uc".
AccountResult getCaptcha(AccountService& svc, const Form&, const std::string&) {
  std::string answer;
  AccountResult r;
  r.sc = svc.newCaptcha(&answer);
  r.picture = captchaPng(answer);
  return r;
}

// Identifies the user by the cookie alone and ignores the form. Both values must be present and
// belong to the same account.
AccountResult getUserInfo(AccountService& svc, const Form&, const std::string& cookie) {
  auto [q, t] = qtOfCookie(cookie);
  if (!q.empty() && !t.empty()) {
    for (const auto& u : svc.s().users) {
      if (u.q == q && u.t == t) return signedIn("", {{"data", svc.userDict(u)}}, u);
    }
  }
  return fail(svc.config().codes.cookieInvalid, "登录状态已失效");
}

// Type "1" registers an e-mail address and type "2" a phone number, which also needs an SMS code.
// The password is stored as received, in the form login() later compares.
AccountResult registerAccount(AccountService& svc, const Form& p, const std::string&) {
  const auto& c = svc.config().codes;
  const std::string account = param(p, "account"), type = param(p, "type"), password = param(p, "password");
  if (account.empty() || password.empty() || (type != "1" && type != "2")) return fail(c.badParameter, "参数错误");
  if (svc.s().registerNeedsCaptcha) {
    if (auto refused = checkCaptcha(svc, p)) return *refused;
  }
  if (type == "2" && !validPhone(account)) return fail(c.badPhone, "手机号格式有误");
  if (type == "1" && !looksLikeEmail(account)) return fail(c.badParameter, "邮箱格式有误");
  if (svc.findUser(account)) return fail(c.accountExists, "帐号已注册");
  // Last of the checks because it uses the code up: a request refused above for its format or a
  // taken name leaves the code valid. "2" is the condition under which sendSmsCode() issued it.
  if (type == "2" && !svc.takeSmsCode(account, "2", param(p, "smscode"))) return fail(c.wrongSmsCode, "校验码错误");
  AccountUser u;
  u.username = account;
  u.password = password;
  u.nickname = param(p, "userName");
  if (type == "2") {
    u.mobile = account;
  } else {
    u.loginEmail = account;
    u.loginEmailActive = param(p, "is_need_active") != "1";
  }
  // `u` is moved from here on. `made` refers to the stored account with its qid, Q and T filled
  // in, and stays valid until another user is added.
  AccountUser& made = svc.createUser(std::move(u));
  // An account awaiting activation gets no Q and T, just the address of its mail host.
  if (!made.loginEmailActive) {
    svc.newActivationLink(account);
    return ok("帐号需要激活", {{"data", mailHostUrl(account)}});
  }
  return signedIn("注册成功", {{"data", svc.userDict(made)}}, made);
}

// The condition ties a code to its purpose: "2" is for registering, so the number must be free,
// and "1" is for a new password, so the account must exist. takeSmsCode() accepts a code under the
// same condition alone.
AccountResult sendSmsCode(AccountService& svc, const Form& p, const std::string&) {
  const auto& c = svc.config().codes;
  const std::string account = param(p, "account"), condition = param(p, "condition");
  if (!validPhone(account)) return fail(c.badPhone, "手机号格式有误");
  if (condition == "2") {
    if (svc.findUser(account)) return fail(c.accountExists, "帐号已注册");
  } else if (condition == "1") {
    if (!svc.findUser(account)) return fail(c.accountNotFound, "帐号不存在");
  } else {
    return fail(c.badParameter, "参数错误");
  }
  svc.newSmsCode(account, condition);
  return ok("发送成功");
}

AccountResult checkAccountExist(AccountService& svc, const Form& p, const std::string&) {
  const std::string account = param(p, "account");
  if (account.empty()) return fail(svc.config().codes.badParameter, "参数错误");
  if (svc.findUser(account)) return fail(svc.config().codes.accountExists, "帐号已注册");
  return ok("帐号可以注册");
}

// Replaces the password on the strength of an SMS code issued under condition "1". The failure
// count of this name is cleared, so the next sign-in under it starts without a captcha unless the
// limit is 0.
AccountResult findAccountPwd(AccountService& svc, const Form& p, const std::string&) {
  const auto& c = svc.config().codes;
  const std::string account = param(p, "account"), newPwd = param(p, "newpwd");
  AccountUser* u = svc.findUser(account);
  if (!u) return fail(c.accountNotFound, "帐号不存在");
  if (!svc.takeSmsCode(account, "1", param(p, "smscode"))) return fail(c.wrongSmsCode, "校验码错误");
  if (newPwd.empty()) return fail(c.badParameter, "参数错误");
  u->password = newPwd;
  svc.s().failures.erase(account);
  if (param(p, "autoLogin") == "1") return signedIn("", {{"user", svc.userDict(*u)}}, *u);
  return ok("修改成功");
}

AccountResult sendActiveEmail(AccountService& svc, const Form& p, const std::string&) {
  const auto& c = svc.config().codes;
  const std::string account = param(p, "account");
  AccountUser* u = svc.findUser(account);
  if (!u) return fail(c.accountNotFound, "帐号不存在");
  // The second address is judged by its own flag; any other name falls back to the login address,
  // and an account without one counts as active. findUser() rejects "", so an empty secEmail can't
  // match here.
  const bool active = account == u->secEmail ? u->secEmailActive : (u->loginEmail.empty() || u->loginEmailActive);
  if (active) return fail(c.alreadyActive, "帐号已激活");
  svc.newActivationLink(account);
  return ok("发送成功", {{"data", {{"mailHostUrl", mailHostUrl(account)}}}});
}

// dispatch() compares the signed "method" parameter with these names exactly, case included. A new
// operation needs a row here to be reachable.
constexpr AccountService::Route kRoutes[] = {
    {"UserIntf.login", &login},
    {"UserIntf.getCaptcha", &getCaptcha},
    {"CommonAccount.getUserInfo", &getUserInfo},
    {"CommonAccount.register", &registerAccount},
    {"CommonAccount.sendSmsCode", &sendSmsCode},
    {"CommonAccount.checkAccountExist", &checkAccountExist},
    {"CommonAccount.findAccountPwd", &findAccountPwd},
    {"CommonAccount.sendActiveEmail", &sendActiveEmail},
};

// ---- the captcha picture: an 8-bit grey PNG, stored without compression ----

std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0) {
  // The table for the reflected CRC-32 that PNG uses is built once, on the first call. Inverting
  // on entry and on return lets a caller pass an earlier result as `crc` to continue over more
  // data.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  // Without the cast, a byte of 0x80 or more could be sign-extended and disturb the upper bits.
  for (char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum require: 112 becomes 00 00 00 70.
void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// The length counts the data alone, while the CRC covers the four type letters as well.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, crc32(body));
}

// 3x5 glyphs of the captcha's letters and digits, one row per 3 bits.
std::array<int, 5> glyph(char c) {
  // The highest of the three bits is the left pixel: 'A' starts with 2 (010), then 5 (101) and 7
  // (111).
  switch (c) {
    case 'A': return {2, 5, 7, 5, 5};
    case 'B': return {6, 5, 6, 5, 6};
    case 'C': return {3, 4, 4, 4, 3};
    case 'D': return {6, 5, 5, 5, 6};
    case 'E': return {7, 4, 6, 4, 7};
    case 'F': return {7, 4, 6, 4, 4};
    case 'G': return {3, 4, 5, 5, 3};
    case 'H': return {5, 5, 7, 5, 5};
    case 'J': return {1, 1, 1, 5, 2};
    case 'K': return {5, 5, 6, 5, 5};
    case 'L': return {4, 4, 4, 4, 7};
    case 'M': return {5, 7, 7, 5, 5};
    case 'N': return {6, 5, 5, 5, 5};
    case 'P': return {6, 5, 6, 4, 4};
    case 'Q': return {2, 5, 5, 6, 3};
    case 'R': return {6, 5, 6, 5, 5};
    case 'S': return {3, 4, 2, 1, 6};
    case 'T': return {7, 2, 2, 2, 2};
    case 'U': return {5, 5, 5, 5, 7};
    case 'V': return {5, 5, 5, 5, 2};
    case 'W': return {5, 5, 7, 7, 5};
    case 'X': return {5, 5, 2, 5, 5};
    case 'Y': return {5, 5, 2, 2, 2};
    case 'Z': return {7, 1, 2, 4, 7};
    case '2': return {6, 1, 2, 4, 7};
    case '3': return {6, 1, 2, 1, 6};
    case '4': return {5, 5, 7, 1, 1};
    case '5': return {7, 4, 6, 1, 6};
    case '6': return {3, 4, 6, 5, 2};
    case '7': return {7, 1, 2, 2, 2};
    case '8': return {2, 5, 2, 5, 2};
    case '9': return {2, 5, 3, 1, 6};
    // Other characters draw as blanks. newCaptcha() avoids I, O, 0 and 1, which have no glyph
    // here.
    default: return {0, 0, 0, 0, 0};
  }
}

}  // namespace
}  // namespace account_routes
using namespace account_routes;

// The span points into a constant array of static lifetime, so callers may keep it.
std::span<const AccountService::Route> AccountService::routes() { return kRoutes; }

namespace {

// An 8-bit grey PNG of w x h pixels, each pixel's grey from `grey`; the image
// data as stored (uncompressed) deflate blocks.
std::string greyPng(int w, int h, const std::function<int(int x, int y)>& grey) {
  std::string pixels;  // each row: filter byte 0, then w grey bytes
  for (int y = 0; y < h; ++y) {
    pixels.push_back('\0');
    for (int x = 0; x < w; ++x) pixels.push_back(static_cast<char>(grey(x, y)));
  }
  // The two-byte zlib header, which the deflate blocks and the checksum follow.
  std::string z = "\x78\x01";
  for (std::size_t pos = 0; pos < pixels.size();) {
    // A stored block holds at most 65535 bytes because its length field has 16 bits; larger images
    // take several blocks.
    const std::size_t n = std::min<std::size_t>(65535, pixels.size() - pos);
    const bool last = pos + n == pixels.size();
    // The lowest bit marks the last block, and the zero type bits mean "stored". Then come the
    // length and its complement, low byte first: the 112 x 40 captcha has 40 * 113 = 4520 bytes,
    // written A8 11 57 EE.
    z.push_back(last ? '\x01' : '\x00');
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(pixels, pos, n);
    pos += n;
  }
  // Adler-32 of the uncompressed rows, filter bytes included, which closes the zlib stream.
  std::uint32_t a = 1, b = 0;
  for (char ch : pixels) {
    a = (a + static_cast<unsigned char>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  // The length is given explicitly here and for the header fields below, where the zero bytes
  // would otherwise end the string early.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(w));
  put32(ihdr, static_cast<std::uint32_t>(h));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

std::string captchaPng(const std::string& answer) {
  constexpr int kScale = 6, kW = 112, kH = 40;
  return greyPng(kW, kH, [&](int x, int y) {
    int grey = 235 - ((x * 7 + y * 13) % 23);  // light noise
    // A character takes 24 pixels: three glyph columns of 6 and one as a gap. Pixel (38, 17) gives
    // col 1, gx 1 and gy 2, the centre of the second character.
    const int col = (x - 8) / (4 * kScale), gx = ((x - 8) % (4 * kScale)) / kScale, gy = (y - 5) / kScale;
    // The tests on x and y are needed because division truncates towards zero, so a pixel just
    // left of or above the text would also give index 0. gx 3 is the gap.
    if (x >= 8 && y >= 5 && col < static_cast<int>(answer.size()) && gx < 3 && gy < 5) {
      if ((glyph(answer[static_cast<std::size_t>(col)])[static_cast<std::size_t>(gy)] >> (2 - gx)) & 1) grey = 40;
    }
    return grey;
  });
}

std::string avatarPng() {
  constexpr int kSize = 64;
  return greyPng(kSize, kSize, [](int x, int y) {
    // The head is a disc around (32, 24). The shoulders' centre lies below the 64-pixel image, so
    // just the top of that disc shows, from y = 40 down.
    const int dx = x - kSize / 2, headY = y - 24, bodyY = y - 70;
    if (dx * dx + headY * headY <= 13 * 13) return 120;        // head
    if (dx * dx + bodyY * bodyY <= 30 * 30) return 120;        // shoulders
    return 225;
  });
}

}  // namespace velk::sim
