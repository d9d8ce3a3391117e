/*
 * Runs an account service in memory: it decrypts a form request, checks its signature, runs the
 * operation named by "method" and packs the answer. handle() holds mu_ while one of two handlers
 * works; /request.php brings its own DES key wrapped with RSA, /api.php uses a configured one, and
 * both end in dispatch(). The operations change state_ through helpers that rely on the caller's
 * lock. Tickets of new accounts are queued under the lock and reach the sink through
 * flushTickets() after its release. makeKeys() has to succeed before /request.php can serve
 * anything, while control() shows and changes the state as JSON.
 */
#include "sim/account_service.h"
#include "sim/key_supply.h"

#include <algorithm>
#include <cctype>

namespace velk::sim {

namespace {

// An unwrapped key string of any other length is treated like one that did not open.
constexpr std::size_t kRandomKeyLength = 117;

// Absent fields read as "", which the handlers treat like empty ones.
std::string value(const Form& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

// The client's key escaping (letters, digits, "-", ".", "_" and "~" kept).
std::string encodeKey(std::string_view s) {
  // Bytes from 0x80 up are always escaped, whatever isalnum() says of them in the current locale.
  // A space becomes "%20", with upper-case hex digits; the signature depends on this exact form.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x80 && std::isalnum(c) != 0) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Used for stored passwords and for request signatures; both are compared as text, so the letter
// case matters.
std::string lowerMd5(const std::string& text) { return crypto::toHex(crypto::md5(text), false); }

// The signed pairs of a plain text "k=v&k=v&sig=<hex>", in the order sent, and the signature.
struct Signed {
  // A vector rather than a Form, because the handlers check the order in which the names were
  // sent.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string sig;
};

std::optional<Signed> splitSigned(const std::string& plain) {
  // Searches from the end, so the signature is whatever follows the last "&sig=". For
  // "a=1&b=x%20y&sig=ab" the pairs are (a, 1) and (b, "x y"), and the signature is "ab".
  auto at = plain.rfind("&sig=");
  if (at == std::string::npos) return std::nullopt;
  Signed out;
  out.sig = plain.substr(at + 5);
  std::string_view body = std::string_view(plain).substr(0, at);
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // One pair without "=" rejects the whole text, whereas empty pairs, as in "a=1&&b=2", are
    // skipped.
    if (eq == std::string_view::npos) return std::nullopt;
    // Decoded after the split, so an escaped "&" or "=" stays part of its name or value.
    out.pairs.emplace_back(percentDecode(pair.substr(0, eq)), percentDecode(pair.substr(eq + 1)));
  }
  return out;
}

// Builds what is logged of a request: passwords, SMS codes and captcha answers become "***", other
// parameters stay readable.
json maskedParams(const Form& params) {
  json out = json::object();
  for (const auto& [k, v] : params) {
    bool secret = k == "password" || k == "newpwd" || k == "smscode" || k == "uc";
    out[k] = secret ? json("***") : json(v);
  }
  return out;
}

std::string maskCookie(const std::string& header) { return header.empty() ? header : std::string("***"); }

}  // namespace

// The captcha limit is copied into the state, where control() can change it while the
// configuration keeps its value. The demo account is added directly instead of through
// createUser(), so it queues no ticket.
AccountService::AccountService(AccountSimConfig config) : config_(std::move(config)) {
  state_.captchaAfterFailures = config_.captchaAfterFailures;
  AccountUser demo;
  demo.qid = "100001";
  demo.username = config_.demoUser;
  // Accounts hold the MD5 text, because that is what login() compares with the password sent.
  demo.password = lowerMd5(config_.demoPassword);
  demo.nickname = "Sim User";
  demo.loginEmail = config_.demoEmail;
  demo.loginEmailActive = true;
  demo.mobile = config_.demoMobile;
  demo.q = config_.demoQ;
  demo.t = config_.demoT;
  state_.users.push_back(std::move(demo));
}

// Makes both key pairs or sets neither, so a set defaultKey_ implies that currentKey_ and
// upgradeKey_ are set too. A repeated call keeps the existing keys and succeeds.
bool AccountService::makeKeys(int bits, std::string* error) {
  std::lock_guard lk(mu_);
  if (defaultKey_) return true;
  auto def = suppliedRsaKey(bits);
  auto up = suppliedRsaKey(bits);
  if (!def || !up) {
    if (error) *error = "cannot make the account service's key pairs";
    return false;
  }
  // Copied first and moved afterwards: at the start the default and the current key are the same
  // pair, and only rotateKey() makes them differ.
  defaultKey_ = def;
  currentKey_ = std::move(def);
  upgradeKey_ = std::move(up);
  return true;
}

bool AccountService::ready() const {
  std::lock_guard lk(mu_);
  return defaultKey_.has_value();
}

// Links are stored complete, so those made earlier keep the old base. newActivationLink() appends
// "?code=" to it, so the base should carry no query of its own.
void AccountService::setActivationBase(std::string base) {
  std::lock_guard lk(mu_);
  activationBase_ = std::move(base);
}

// Gives the demo account its picture address. The qid and ".png" are appended directly, so the
// base has to end in "/avatar/" for picture() to find the result.
void AccountService::setPictureBase(std::string base) {
  std::lock_guard lk(mu_);
  for (auto& u : state_.users) {
    if (u.username == config_.demoUser) u.headPic = base + u.qid + ".png";
  }
}

bool AccountService::isPicturePath(const std::string& path) { return path.rfind("/avatar/", 0) == 0; }

AccountReply AccountService::picture(const std::string& path) const {
  AccountReply r;
  std::lock_guard lk(mu_);
  // The path must have passed isPicturePath(): substr() throws if it is shorter than the prefix.
  const std::string name = path.substr(std::string("/avatar/").size());
  for (const auto& u : state_.users) {
    // An account without a picture address gets the 404, even if its qid matches.
    if (!u.headPic.empty() && name == u.qid + ".png") {
      r.contentType = "image/png";
      r.body = avatarPng();
      return r;
    }
  }
  r.status = 404;
  r.contentType = "text/plain";
  r.body = "no such picture";
  return r;
}

void AccountService::setTicketSink(std::function<void(const std::string&, const std::string&)> sink) {
  std::lock_guard lk(mu_);
  ticketSink_ = std::move(sink);
}

// Takes the lock itself, so it must be called after the caller has released it.
void AccountService::flushTickets() {
  std::vector<std::pair<std::string, std::string>> tickets;
  std::function<void(const std::string&, const std::string&)> sink;
  {
    std::lock_guard lk(mu_);
    // The queue is emptied in one step, so two threads can't deliver the same ticket twice.
    // Without a sink, the tickets taken here are dropped.
    tickets.swap(pendingTickets_);
    sink = ticketSink_;
  }
  if (!sink) return;
  // Called without the lock, so a slow sink holds up no other request and may itself call the
  // service.
  for (const auto& [name, qt] : tickets) sink(name, qt);
}

// Empty until makeKeys() has succeeded; the same holds for the two getters below.
std::string AccountService::defaultPublicKeyPem() const {
  std::lock_guard lk(mu_);
  return defaultKey_ ? defaultKey_->publicPem() : std::string();
}

// The key with which a client opens the "ret" of keyUpgradeReply(). rotateKey() leaves it alone.
std::string AccountService::upgradePublicKeyPem() const {
  std::lock_guard lk(mu_);
  return upgradeKey_ ? upgradeKey_->publicPem() : std::string();
}

std::string AccountService::currentPublicKeyPem() const {
  std::lock_guard lk(mu_);
  return currentKey_ ? currentKey_->publicPem() : std::string();
}

// Replaces the current key alone. A client still wrapping with the previous one no longer gets
// through and is answered with the new key, sealed by the unchanged upgrade key. If no key can be
// generated, the old one stays and the rotation is not counted.
void AccountService::rotateKey() {
  auto fresh = crypto::RsaKey::generate(defaultKey_ ? defaultKey_->sizeBytes() * 8 : 1024);
  std::lock_guard lk(mu_);
  if (!fresh) return;
  currentKey_ = std::move(fresh);
  ++state_.rotations;
}

// Returns a copy, so the caller can read it without the lock; later changes don't show in it.
AccountState AccountService::state() const {
  std::lock_guard lk(mu_);
  return state_;
}

// `fn` runs under the lock, so it must not call methods that take the lock themselves, such as
// state() or addUser().
void AccountService::update(const std::function<void(AccountState&)>& fn) {
  std::lock_guard lk(mu_);
  fn(state_);
}

std::string AccountService::latestSmsCode(const std::string& account) const {
  std::lock_guard lk(mu_);
  // Newest first, whatever the code's condition and whether or not it has been used.
  for (auto it = state_.sms.rbegin(); it != state_.sms.rend(); ++it) {
    if (it->account == account) return it->code;
  }
  return {};
}

std::string AccountService::addUser(AccountUser user, const std::string& clearPassword) {
  std::string qid;
  {
    std::lock_guard lk(mu_);
    user.password = lowerMd5(clearPassword);
    // The qid is copied while the lock is held, because createUser() returns a reference into a
    // vector that another thread may grow afterwards.
    qid = createUser(std::move(user)).qid;
  }
  flushTickets();
  return qid;
}

// ---- shared helpers (under the lock) -----------------------------------------

AccountUser* AccountService::findUser(const std::string& name) {
  // Accounts leave unused names empty, so without this test "" would match the first account
  // lacking, say, a second address. The pointer returned below is valid until a user is added.
  if (name.empty()) return nullptr;
  for (auto& u : state_.users) {
    if (u.username == name || u.loginEmail == name || u.mobile == name || u.secEmail == name) return &u;
  }
  return nullptr;
}

json AccountService::userDict(const AccountUser& u) const {
  // The mobile is an object when there is one and an empty string otherwise, so its JSON type
  // varies.
  json mobile = u.mobile.empty() ? json("") : json{{"zone", "+86"}, {"number", u.mobile}};
  return {{"qid", u.qid},
          {"username", u.username},
          {"nickname", u.nickname},
          {"loginemail", u.loginEmail},
          {"head_pic", u.headPic},
          {"head_flag", u.headPic.empty() ? 0 : 1},
          {"loginemail_status", !u.loginEmail.empty() && u.loginEmailActive ? 1 : 0},
          {"secemail", u.secEmail},
          {"secemail_status", u.secEmailActive ? 1 : 0},
          {"secmobile", mobile},
          {"secmobile_status", u.mobile.empty() ? 0 : 1},
          {"q", u.q},
          {"t", u.t}};
}

std::string AccountService::newCaptcha(std::string* answer) {
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string bytes = crypto::randomBytes(4);
  std::string a;
  // The alphabet has 32 characters, and 256 is a multiple of 32, so each is equally likely. I, O,
  // 0 and 1 are left out as easy to confuse.
  for (char b : bytes) a.push_back(kLetters[static_cast<unsigned char>(b) % 32]);
  std::string sc = randomHex(12);
  state_.captchas[sc] = a;
  state_.captchaOrder.push_back(sc);
  // Keeps the latest 100 and drops the oldest first. An entry used up by checkCaptcha() is still
  // in the order list; erasing its key again does nothing.
  while (state_.captchaOrder.size() > 100) {
    state_.captchas.erase(state_.captchaOrder.front());
    state_.captchaOrder.pop_front();
  }
  *answer = a;
  return sc;
}

// Six digits, leading zeros kept because the code is text. The code is stored with its condition,
// and takeSmsCode() later asks for both.
std::string AccountService::newSmsCode(const std::string& account, const std::string& condition) {
  std::string bytes = crypto::randomBytes(6);
  std::string code;
  for (char b : bytes) code.push_back(static_cast<char>('0' + static_cast<unsigned char>(b) % 10));
  state_.sms.push_back({account, condition, code, false});
  // Beyond 200 codes the oldest goes, and can then no longer be redeemed.
  if (state_.sms.size() > 200) state_.sms.erase(state_.sms.begin());
  return code;
}

bool AccountService::takeSmsCode(const std::string& account, const std::string& condition, const std::string& code) {
  if (code.empty()) return false;
  for (auto it = state_.sms.rbegin(); it != state_.sms.rend(); ++it) {
    // Passes over other accounts, other conditions and used codes, so the first entry left is the
    // newest unused one.
    if (it->account != account || it->condition != condition || it->used) continue;
    // A wrong guess leaves the entry unused, so the right code still works afterwards.
    if (it->code != code) return false;  // only the newest code counts
    it->used = true;
    return true;
  }
  return false;
}

// Earlier links of the account stay valid; each works once, through the "/activate" control path.
std::string AccountService::newActivationLink(const std::string& account) {
  std::string code = randomHex(16);
  std::string link = activationBase_ + "?code=" + code;
  state_.activations.push_back({account, code, link, false});
  return link;
}

AccountUser& AccountService::createUser(AccountUser user) {
  // Only empty fields are filled in, so a caller may bring its own qid, Q or T.
  if (user.qid.empty()) user.qid = std::to_string(state_.nextQid++);
  // Ticket values of the Base64 kind, "=" included, like the real service's.
  if (user.q.empty()) user.q = crypto::base64Encode(crypto::randomBytes(10));
  if (user.t.empty()) user.t = crypto::base64Encode(crypto::randomBytes(16));
  // Queued before `user` is moved into the list on the next line. The ticket goes under the user
  // name, or the login address if there is none, as "Q;T".
  pendingTickets_.emplace_back(user.username.empty() ? user.loginEmail : user.username, user.q + ";" + user.t);
  state_.users.push_back(std::move(user));
  // The reference is valid until the next account is added, since the vector may then move its
  // elements.
  return state_.users.back();
}

// ---- endpoints ---------------------------------------------------------------------

bool AccountService::isServicePath(const std::string& path) { return path == "/request.php" || path == "/api.php"; }

std::optional<std::string> AccountService::openApiParad(const Form& form) const {
  auto raw = crypto::base64Decode(value(form, "parad"));
  if (!raw || raw->empty()) return std::nullopt;
  // DES takes exactly eight bytes: a longer configured key is cut and a shorter one filled with
  // zero bytes. The same bytes serve as key and as initial vector.
  std::string key = config_.clientDesKey.substr(0, 8);
  key.resize(8, '\0');
  return crypto::desDecrypt(key, *raw, crypto::CipherMode::CBC, key, true);
}

// Finds the method without checking the signature. /request.php also sends it in the clear, while
// for /api.php the parameters have to be decrypted first; if that fails, the answer is "".
std::string AccountService::methodOf(const std::string& path, const Form& form) const {
  if (path == "/request.php") return value(form, "method");
  auto plain = openApiParad(form);
  if (!plain) return {};
  auto sig = splitSigned(*plain);
  if (!sig) return {};
  for (const auto& [k, v] : sig->pairs) {
    if (k == "method") return v;
  }
  return {};
}

AccountReply AccountService::errorReply(int code, const json& data) const {
  AccountReply r;
  json out = {{"errno", code}, {"errmsg", "simulated error"}};
  // Merged last, so an "errno" or "errmsg" in `data` replaces the one set above.
  if (data.is_object()) out.update(data);
  r.body = dumpJson(out);
  return r;
}

AccountReply AccountService::keyUpgradeReply() const {
  AccountReply r;
  // Sealed with the upgrade key's private half, so a client holding the public half can read it.
  // Both keys must exist; handleRequestPhp() makes sure by testing currentKey_ first.
  auto sealed = crypto::rsaPrivateEncrypt(*upgradeKey_, currentKey_->publicPem());
  json out = {{"errno", config_.codes.keyUpgrade}, {"errmsg", "公钥已更新"}};
  if (sealed) out["ret"] = crypto::base64Encode(*sealed);
  r.body = dumpJson(out);
  r.logged = {{"key", "refused: answered with the current public key"}};
  return r;
}

// Both values are needed for a session, so a result lacking either sets no cookie; the
// "set_cookies" setting can turn them off altogether.
void AccountService::addCookies(AccountReply& reply, const AccountResult& r) const {
  if (r.q.empty() || r.t.empty() || !state_.setCookies) return;
  reply.headers.emplace_back("Set-Cookie", "Q=" + r.q + "; path=/; HttpOnly");
  reply.headers.emplace_back("Set-Cookie", "T=" + r.t + "; path=/; HttpOnly");
}

// Runs under the lock taken by handle(), so an operation must not call a method that locks again.
AccountResult AccountService::dispatch(const Form& params, const std::string& cookieHeader) {
  const std::string method = value(params, "method");
  for (const auto& route : routes()) {
    if (route.method == method) return route.run(*this, params, cookieHeader);
  }
  return {config_.codes.unknownMethod, "未知的方法", json::object(), {}, {}, std::nullopt, {}};
}

AccountReply AccountService::handle(const std::string& path, const Form& form, const std::string& cookieHeader) {
  AccountReply reply;
  {
    std::lock_guard lk(mu_);
    reply = path == "/api.php" ? handleApiPhp(form, cookieHeader) : handleRequestPhp(form, cookieHeader);
  }
  // After the lock is released and before the reply is returned, so the sink has heard of a new
  // account's ticket by the time the client can use it.
  flushTickets();
  // Replies that logged no parameters as an object, such as the plain errors, get no cookie entry
  // either.
  if (!cookieHeader.empty() && reply.logged.is_object()) reply.logged["Cookie"] = maskCookie(cookieHeader);
  return reply;
}

AccountReply AccountService::handleRequestPhp(const Form& form, const std::string& cookieHeader) {
  // Errors found before the operation runs are answered unencrypted, since a DES key may not be
  // known yet.
  auto plainError = [&](int code, const char* msg) {
    AccountReply r;
    r.body = dumpJson(json{{"errno", code}, {"errmsg", msg}});
    return r;
  };
  const std::string from = value(form, "from");
  if (from != config_.from) return plainError(config_.codes.unknownClient, "未知的来源");
  if (!currentKey_) return plainError(config_.codes.badParameter, "服务未就绪");

  // The random key string: 117 characters under the current public key.
  std::optional<std::string> random;
  if (auto wrapped = crypto::base64Decode(value(form, "key"))) random = crypto::rsaPrivateDecrypt(*currentKey_, *wrapped);
  // A missing, undecodable or wrongly sized key gets the upgrade answer instead of an error, which
  // lets a client with an outdated public key recover.
  if (!random || random->size() != kRandomKeyLength) return keyUpgradeReply();
  // The last eight of the 117 characters, from index 109. They are key and initial vector both for
  // the request and for the encrypted answer.
  const std::string desKey = random->substr(kRandomKeyLength - 8);

  std::optional<std::string> plain;
  if (auto raw = crypto::base64Decode(value(form, "parad")); raw && !raw->empty()) {
    plain = crypto::desDecrypt(desKey, *raw, crypto::CipherMode::CBC, desKey, true);
  }
  if (!plain) return plainError(config_.codes.badParameter, "参数解密失败");
  auto sig = splitSigned(*plain);
  if (!sig) return plainError(config_.codes.badSignature, "签名错误");
  std::string signing;
  Form params;
  for (std::size_t i = 0; i < sig->pairs.size(); ++i) {
    const auto& [k, v] = sig->pairs[i];
    // Names must rise strictly in byte order, which also rejects a name sent twice; `params`
    // therefore never overwrites a value.
    if (i > 0 && !(sig->pairs[i - 1].first < k)) return plainError(config_.codes.badSignature, "签名错误");
    // Pairs are joined without a separator, names escaped and values decoded: (a, 1) and (b, "x
    // y") sign as "a=1b=x y" followed by the signing key.
    signing += encodeKey(k) + "=" + v;
    params[k] = v;
  }
  if (lowerMd5(signing + config_.signKey) != sig->sig) return plainError(config_.codes.badSignature, "签名错误");
  // The clear form fields must agree with the signed ones, otherwise methodOf() could report
  // another method than the one that runs. "method" may be missing from the form, but "mid" and
  // "v" are required.
  if (value(params, "from") != from || (form.count("method") && value(form, "method") != value(params, "method")) ||
      value(params, "mid").empty() || value(params, "v").empty()) {
    return plainError(config_.codes.badParameter, "参数错误");
  }

  AccountResult r = dispatch(params, cookieHeader);
  AccountReply reply;
  reply.logged = maskedParams(params);
  // Tested before errNo because a picture is sent as raw bytes, with its "sc" in a header instead
  // of a JSON body.
  if (r.picture) {
    reply.contentType = "image/png";
    reply.body = *r.picture;
    reply.headers.emplace_back("sc", r.sc);
  } else if (r.errNo == 0) {
    // The "accepted_errno" setting replaces the inner errno alone; the outer one stays 0. Null
    // means the ordinary 0.
    json inner = {{"errno", state_.acceptedErrno.is_null() ? json(0) : state_.acceptedErrno}, {"errmsg", r.errMsg}};
    inner.update(r.extra);
    auto sealed = crypto::desEncrypt(desKey, dumpJson(inner), crypto::CipherMode::CBC, desKey, true);
    reply.body = dumpJson(json{{"errno", 0}, {"errmsg", ""}, {"ret", sealed ? crypto::base64Encode(*sealed) : ""}});
  } else {
    // A refusal goes out unencrypted, its details beside errno and errmsg rather than inside
    // "ret".
    json out = {{"errno", r.errNo}, {"errmsg", r.errMsg}};
    out.update(r.extra);
    reply.body = dumpJson(out);
  }
  addCookies(reply, r);
  if (params.count("vt_guid") && state_.echoVtGuid) reply.headers.emplace_back("vt_guid", value(params, "vt_guid"));
  return reply;
}

// Same steps as handleRequestPhp(), but with the configured DES key, so there is no key upgrade,
// and "mid" and "v" are not required.
AccountReply AccountService::handleApiPhp(const Form& form, const std::string& cookieHeader) {
  auto plainError = [&](int code, const char* msg) {
    AccountReply r;
    r.body = dumpJson(json{{"errno", code}, {"errmsg", msg}});
    return r;
  };
  if (value(form, "from") != config_.from) return plainError(config_.codes.unknownClient, "未知的来源");
  auto plain = openApiParad(form);
  if (!plain) return plainError(config_.codes.badParameter, "参数解密失败");
  auto sig = splitSigned(*plain);
  if (!sig) return plainError(config_.codes.badSignature, "签名错误");
  std::string signing;
  Form params;
  for (std::size_t i = 0; i < sig->pairs.size(); ++i) {
    const auto& [k, v] = sig->pairs[i];
    if (i > 0 && !(sig->pairs[i - 1].first < k)) return plainError(config_.codes.badSignature, "签名错误");
    // Names enter the signature unescaped here, unlike in handleRequestPhp().
    signing += k + "=" + v;
    params[k] = v;
  }
  if (lowerMd5(signing + config_.signKey) != sig->sig) return plainError(config_.codes.badSignature, "签名错误");
  if (value(params, "from") != config_.from) return plainError(config_.codes.badParameter, "参数错误");

  AccountResult r = dispatch(params, cookieHeader);
  AccountReply reply;
  reply.logged = maskedParams(params);
  if (r.picture) {
    reply.contentType = "image/png";
    reply.body = *r.picture;
    reply.headers.emplace_back("sc", r.sc);
  } else {
    // Successes and refusals alike are sent unencrypted on this path.
    json out = {{"errno", r.errNo}, {"errmsg", r.errMsg}};
    out.update(r.extra);
    reply.body = dumpJson(out);
  }
  addCookies(reply, r);
  return reply;
}

// ---- control path ----------------------------------------------------------------

json AccountService::stateJson() const {
  // The caller must hold the lock. Passwords are masked, but SMS codes, links and captcha answers
  // are shown in full, so whoever drives the simulator can complete those steps.
  json users = json::array();
  for (const auto& u : state_.users) {
    json d = userDict(u);
    d["password"] = "***";
    d["loginemail_active"] = u.loginEmailActive;
    users.push_back(std::move(d));
  }
  json sms = json::array();
  for (const auto& m : state_.sms) {
    sms.push_back({{"account", m.account}, {"condition", m.condition}, {"code", m.code}, {"used", m.used}});
  }
  json links = json::array();
  for (const auto& a : state_.activations) {
    links.push_back({{"account", a.account}, {"code", a.code}, {"link", a.link}, {"used", a.used}});
  }
  json captchas = json::object();
  for (const auto& [sc, answer] : state_.captchas) captchas[sc] = answer;
  return {{"users", users},
          {"sms", sms},
          {"activations", links},
          {"captchas", captchas},
          {"failures", state_.failures},
          {"register_needs_captcha", state_.registerNeedsCaptcha},
          {"captcha_after_failures", state_.captchaAfterFailures},
          {"echo_vt_guid", state_.echoVtGuid},
          {"set_cookies", state_.setCookies},
          {"accepted_errno", state_.acceptedErrno},
          {"key_rotations", state_.rotations}};
}

std::pair<int, json> AccountService::control(const std::string& what, const std::string& method,
                                             const std::string& body, const std::map<std::string, std::string>& query) {
  auto q = [&](const char* k) {
    auto it = query.find(k);
    return it == query.end() ? std::string() : it->second;
  };
  auto parsed = parseJson(body);
  // A body that doesn't parse or isn't an object counts as {}, so the paths below see missing
  // fields instead of failing.
  const json in = parsed && parsed->is_object() ? *parsed : json::object();
  if ((what.empty() || what == "/") && method == "GET") {
    std::lock_guard lk(mu_);
    return {200, stateJson()};
  }
  if (what == "/sms" && method == "GET") {
    std::lock_guard lk(mu_);
    json all = stateJson()["sms"];
    if (std::string account = q("account"); !account.empty()) {
      json only = json::array();
      for (const auto& m : all) {
        if (m["account"] == account) only.push_back(m);
      }
      all = only;
    }
    return {200, all};
  }
  if (what == "/activations" && method == "GET") {
    std::lock_guard lk(mu_);
    return {200, stateJson()["activations"]};
  }
  if (what == "/captchas" && method == "GET") {
    std::lock_guard lk(mu_);
    return {200, stateJson()["captchas"]};
  }
  if (what == "/activate" && (method == "GET" || method == "POST")) {
    std::string code = q("code");
    // The query's code wins; the body is looked at when the query has none.
    if (code.empty() && in.contains("code") && in["code"].is_string()) code = in["code"].get<std::string>();
    std::lock_guard lk(mu_);
    for (auto& a : state_.activations) {
      // A used link is passed over, so opening it a second time ends in the 404 below.
      if (a.code != code || a.used) continue;
      a.used = true;
      if (AccountUser* u = findUser(a.account)) {
        if (u->loginEmail == a.account) u->loginEmailActive = true;
        if (u->secEmail == a.account) u->secEmailActive = true;
      }
      return {200, {{"ok", true}, {"account", a.account}}};
    }
    return {404, {{"error", "no such activation link"}}};
  }
  if (what == "/rotate_key" && method == "POST") {
    // Called before the lock is taken, because rotateKey() takes it itself.
    rotateKey();
    std::lock_guard lk(mu_);
    return {200, {{"ok", true}, {"key_rotations", state_.rotations}, {"public_key_pem", currentKey_->publicPem()}}};
  }
  if (what == "/users" && method == "POST") {
    AccountUser u;
    auto str = [&](const char* k) { return in.contains(k) && in[k].is_string() ? in[k].get<std::string>() : ""; };
    u.username = str("username");
    u.loginEmail = str("email");
    u.mobile = str("mobile");
    u.nickname = str("nickname");
    const std::string password = str("password");
    if ((u.username.empty() && u.loginEmail.empty() && u.mobile.empty()) || password.empty()) {
      return {400, {{"error", "username, email or mobile, and password are expected"}}};
    }
    json made;
    {
      // The lookup and the creation share one lock, so two requests at once can't both find the
      // name free. It looks for the first of user name, e-mail and mobile that is given.
      std::lock_guard lk(mu_);
      if (findUser(u.username.empty() ? (u.loginEmail.empty() ? u.mobile : u.loginEmail) : u.username)) {
        return {409, {{"error", "the account exists"}}};
      }
      u.password = lowerMd5(password);
      made = userDict(createUser(std::move(u)));
    }
    // Outside the block above, whose lock has to be released first.
    flushTickets();
    return {200, {{"ok", true}, {"user", made}}};
  }
  if (what == "/settings" && method == "POST") {
    // Checked before anything is changed, so a refused limit leaves all settings as they were.
    // Flags of the wrong type are ignored further down.
    std::optional<long long> failures;
    if (in.contains("captcha_after_failures")) {
      failures = wholeIn(in["captcha_after_failures"], 0, 1000);
      if (!failures) return {400, {{"error", "captcha_after_failures: a whole number from 0 to 1000"}}};
    }
    std::lock_guard lk(mu_);
    if (in.contains("register_needs_captcha") && in["register_needs_captcha"].is_boolean()) {
      state_.registerNeedsCaptcha = in["register_needs_captcha"].get<bool>();
    }
    if (failures) state_.captchaAfterFailures = static_cast<int>(*failures);
    if (in.contains("echo_vt_guid") && in["echo_vt_guid"].is_boolean()) {
      state_.echoVtGuid = in["echo_vt_guid"].get<bool>();
    }
    if (in.contains("set_cookies") && in["set_cookies"].is_boolean()) state_.setCookies = in["set_cookies"].get<bool>();
    // Any JSON value is taken, so success can be reported as, say, the string "0"; null restores
    // the number 0.
    if (in.contains("accepted_errno")) state_.acceptedErrno = in["accepted_errno"];
    // Counting starts afresh under the new settings. This happens on any accepted post, even one
    // with an empty body.
    state_.failures.clear();
    return {200, stateJson()};
  }
  // Also reached by a known path with the wrong method.
  return {404,
          {{"error", "unknown account control path"},
           {"paths", {"GET account", "GET account/sms[?account=]", "GET account/activations", "GET account/captchas",
                      "GET|POST account/activate?code=", "POST account/rotate_key", "POST account/users",
                      "POST account/settings"}}}};
}

}  // namespace velk::sim
