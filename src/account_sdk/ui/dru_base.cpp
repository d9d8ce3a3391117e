/*
 * Supplies what the account screens share: navigation by screen type, keyboard tracking, toasts
 * and progress, delayed and one-shot callbacks, the title bar and masked password editing. A
 * screen receives its input as a dict before it is shown and reads it in initProperty(), which
 * viewWillAppear() calls on each appearance; destructProperty() is the counterpart on
 * disappearance. Free helpers build e-mail suggestions and choose mail and page addresses. The web
 * page screen at the end uses the same life cycle to put the account cookies in the shared store
 * just before loading and to clear them when it goes.
 */
#include <algorithm>
#include <cctype>

#include "account_sdk/dru_config.h"
#include "account_sdk/ui/dru_screens.h"
#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/road_facts.h"
#include "account_sdk/dru_interface.h"
#include "platform/cookie_storage.h"
#include "platform/strings.h"
#include "platform/notification_center.h"
#include "platform/view/application.h"
#include "platform/view/text.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"

using namespace velk::ui;

namespace {
inline constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHide = "UIKeyboardWillHideNotification";
}  // namespace

// ---- navigation ---------------------------------------------------------------------------------------------

void UINavigationController_GOTO::goToViewController(NavigationController& nav,
                                                      const std::shared_ptr<ViewController>& vc, bool animated,
                                                      const std::optional<nlohmann::json>& dict) {
  if (!vc) return;
  const auto& stack = nav.viewControllers();
  const ViewController& wanted = *vc;
  // Searches from the top for a screen of exactly the wanted dynamic type; a subclass does not
  // match. With A, B, C on the stack and a new B passed in, the old B receives the dict and C is
  // popped, while the new B is never shown.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const ViewController& candidate = **it;
    if (typeid(candidate) != typeid(wanted)) continue;
    // Copied out of the stack, because the pop below changes the container the iterator points
    // into.
    auto found = *it;
    if (auto dru = std::dynamic_pointer_cast<DRUBasicViewController>(found)) dru->setDict(dict);
    if (found != nav.topViewController()) nav.popToViewController(found, animated);
    return;
  }
  // Handed over before the push, so that initProperty() finds it when the screen is about to
  // appear.
  if (auto dru = std::dynamic_pointer_cast<DRUBasicViewController>(vc)) dru->setDict(dict);
  nav.pushViewController(vc, animated);
}

// ---- DRUBasicViewController -----------------------------------------------------------------------------------

DRUBasicViewController::~DRUBasicViewController() {
  // Tasks still waiting in runDeferred() are called off together with the screen they were meant
  // for.
  for (auto& [slot, timer] : deferred_)
    if (timer) timer->invalidate();
}

void DRUBasicViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // The screens' requests need the shared interface; the first set-up in the process wins.
  if (!DRUInterface::sharedDRUInterface())
    DRUInterface::sharedDRUInterfaceWithSrc("zid_uradar_adi", VELKAppInfoUtility::uniqueueIdentifier(),
                                            velk::config::value(velk::config::kAccountSignKey),
                                            velk::config::value(velk::config::kAccountDesKey));
  if (auto v = view()) v->setBackgroundColor(DRUConfig::getInstance().getColor("druDefaultBackGroundColor"));
}

void DRUBasicViewController::viewWillAppear(bool animated) {
  addKeyboardObserver();
  ViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
  // Runs on every appearance, also on returning from a screen pushed above, so overrides must cope
  // with being called repeatedly.
  initProperty();
}

void DRUBasicViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Done after appearing, so that buttons added while the screen was being set up are reached too.
  if (auto v = viewIfLoaded()) setExclusiveTouchForButtons(*v);
}

void DRUBasicViewController::viewWillDisappear(bool animated) {
  removeKeyboardObserver();
  ViewController::viewWillDisappear(animated);
  destructProperty();
}

void DRUBasicViewController::keyboardWillShow(const nlohmann::json& info) {
  // The info outlives the keyboard: hiding resets only the flag, so test keyboardIsVisible before
  // relying on it.
  keyboardInfo = info;
  keyboardIsVisible = true;
}

void DRUBasicViewController::keyboardWillHide() { keyboardIsVisible = false; }

void DRUBasicViewController::showToastAlertViewWithMsg(const std::string& msg, double duration,
                                                       const std::string& position) {
  auto host = viewIfLoaded();
  if (!host) return;
  // At most one toast is up per screen; a new message replaces the old one at once instead of
  // waiting for it to time out.
  if (auto old = toast_.lock()) old->removeFromSuperview();
  auto hud = velk::uikit::ProgressHUD::addedTo(host);
  hud->setMode(velk::uikit::ProgressHUD::Mode::Text);
  hud->setDetailsLabelText(msg);
  hud->setAccessibilityIdentifier("toast");
  double h = host->bounds().height();
  // Offsets move the toast from its default place. For a height of 480, "bottom" gives 180 and
  // "top" gives -180; any other position leaves the offset alone.
  if (position == "bottom") hud->yOffset = h / 2 - 60;
  if (position == "top") hud->yOffset = -(h / 2 - 60);
  hud->removeFromSuperViewOnHide = true;
  hud->show(true);
  hud->hide(true, duration);
  toast_ = hud;
}

std::string DRUBasicViewController::shownToast() const {
  auto hud = toast_.lock();
  return hud && hud->isShowing() ? hud->detailsLabel()->text() : std::string();
}

void DRUBasicViewController::addWillEnterForeground() {
  // Removing first keeps repeated calls from stacking observers, which would run the hook several
  // times for one notification. The background and keyboard variants do the same.
  removeWillEnterForeground();
  addObserverForName(kApplicationWillEnterForegroundNotification, nullptr, nullptr,
                     [this](const velk::Notification&) { willEnterForeground(); });
}
void DRUBasicViewController::removeWillEnterForeground() {
  removeObserverForName(kApplicationWillEnterForegroundNotification, nullptr);
}
void DRUBasicViewController::addDidEnterBackground() {
  removeDidEnterBackground();
  addObserverForName(kApplicationDidEnterBackgroundNotification, nullptr, nullptr,
                     [this](const velk::Notification&) { didEnterBackground(); });
}
void DRUBasicViewController::removeDidEnterBackground() {
  removeObserverForName(kApplicationDidEnterBackgroundNotification, nullptr);
}
void DRUBasicViewController::addKeyboardObserver() {
  removeKeyboardObserver();
  addObserverForName(kKeyboardWillShow, nullptr, nullptr,
                     [this](const velk::Notification& n) { keyboardWillShow(n.userInfo); });
  addObserverForName(kKeyboardWillHide, nullptr, nullptr, [this](const velk::Notification&) { keyboardWillHide(); });
}
void DRUBasicViewController::removeKeyboardObserver() {
  removeObserverForName(kKeyboardWillShow, nullptr);
  removeObserverForName(kKeyboardWillHide, nullptr);
}
void DRUBasicViewController::removeAllObserver() { observerHolders().clear(); }

std::shared_ptr<ViewController> DRUBasicViewController::initVcByName(const std::string& name) {
  std::string cls = name;
  const auto& map = DRUConfig::getInstance().getSubViewController();
  // The configuration may replace a screen by mapping its name to another class name; without a
  // string entry the name itself is taken as the class.
  if (map.is_object() && map.contains(name) && map[name].is_string()) cls = map[name].get<std::string>();
  return makeScreen(cls);
}

void DRUBasicViewController::setExclusiveTouchForButtons(View& view) {
  for (const auto& sub : view.subviews()) {
    // Buttons get the flag and are not searched further; any other view is descended into, so
    // nested buttons are found at every depth.
    if (std::dynamic_pointer_cast<Button>(sub))
      sub->setExclusiveTouch(true);
    else
      setExclusiveTouchForButtons(*sub);
  }
}

void DRUBasicViewController::showProgress(const std::string& status) {
  auto host = viewIfLoaded();
  if (!host) return;
  // Clears an indicator that is still up, so that a single hideProgress() is enough however often
  // this was called.
  hideProgress();
  auto hud = velk::uikit::ProgressHUD::addedTo(host);
  hud->setLabelText(status);
  hud->dimBackground = false;
  hud->removeFromSuperViewOnHide = true;
  hud->setAccessibilityIdentifier("progress");
  hud->show(true);
  progress_ = hud;
}

void DRUBasicViewController::hideProgress() {
  if (auto hud = progress_.lock()) {
    // Hidden without animation and detached immediately, leaving nothing behind for a following
    // showProgress().
    hud->hide(false);
    hud->removeFromSuperview();
  }
  progress_.reset();
}

bool DRUBasicViewController::isProgressShown() const {
  auto hud = progress_.lock();
  return hud && hud->isShowing();
}

void DRUBasicViewController::runDeferred(const std::string& slot, std::function<void()> task) {
  // Each slot holds one pending task and a newer one replaces it: three calls within 0.3 seconds
  // under the same slot run only the third, 0.3 seconds after that last call. Different slots do
  // not affect each other.
  if (auto& old = deferred_[slot]) old->invalidate();
  std::weak_ptr<ViewController> weak = shared_from_this();
  deferred_[slot] = velk::RunLoop::main().postAfter(0.3, [weak, task = std::move(task)] {
    if (weak.lock()) task();
  });
}

void DRUBasicViewController::observeOnce(const std::string& name,
                                         std::function<void(const nlohmann::json&)> handler) {
  // One handler per name: registering again replaces the earlier handler.
  removeObserverForName(name, nullptr);
  addObserverForName(name, nullptr, nullptr, [this, name, handler](const velk::Notification& n) {
    // Handler and info are copied to locals because removing the observer can destroy this closure
    // and what it captured. Removal comes before the call, so the handler may itself register for
    // the same name again.
    auto run = handler;
    auto info = n.userInfo;
    removeObserverForName(name, nullptr);
    run(info);
  });
}

void DRUBasicViewController::goToScreenNamed(const std::string& name, const std::optional<nlohmann::json>& handed) {
  auto nav = navigationController();
  // A new screen is made even if one of its type is already on the stack; it then serves only to
  // identify the type. An unknown name or a missing navigation controller ends the call without
  // effect.
  auto vc = initVcByName(name);
  if (!nav || !vc) return;
  UINavigationController_GOTO::goToViewController(*nav, vc, true, handed);
}

void DRUBasicViewController::setTitleText(const std::string& title) {
  // Remembered as well as shown, because the bar may not exist yet; setContentView() creates it
  // with this title.
  navTitle = title;
  setTitle(title);
  if (bar_) bar_->setTitle(title);
  if (auto nav = navigationController()) UINavigationController_GOTO::setNavTitle(*nav, title);
}

void DRUBasicViewController::setContentView(const std::shared_ptr<View>& content) {
  auto root = view();
  double barH = velk::uikit::navigationBarHeight();
  Rect b = root->bounds();
  // The bar is built on the first call only; later calls put new content under the same bar.
  if (!bar_) {
    bar_ = make<VELKNavigationBar>(Rect{0, 0, b.width(), barH});
    bar_->setBackgroundColor(velk::uikit::barColor());
    bar_->styledBar({VELKNavigationBar::backElement(),
                     std::string(navTitle)});
    // The bar belongs to the screen's view, so its action holds the screen weakly to avoid a cycle
    // that would keep both alive.
    std::weak_ptr<ViewController> weak = shared_from_this();
    bar_->addTarget(static_cast<const void*>(this), [weak] {
      auto self = weak.lock();
      if (!self) return;
      // Back pops unless this is the bottom of the stack, where it dismisses a presented screen
      // instead; with neither possible it does nothing.
      if (auto nav = self->navigationController(); nav && nav->viewControllers().size() > 1)
        nav->popViewController(true);
      else if (self->presentingViewController())
        self->dismissViewController(true);
    }, 0);
    root->addSubview(bar_);
  }
  content_ = content;
  // The content fills what the bar leaves: in a 320 by 480 view with a bar of 44 it starts at 44
  // and is 436 high.
  content->setFrame({0, barH, b.width(), b.height() - barH});
  content->setAutoresizingMask(FlexibleSize);
  root->insertSubviewBelow(content, bar_);
}

// Applies an edit to the visible text and to the real password side by side, using the same range
// for both, so the mask must be as long in UTF-16 units as the text it hides. Returns false on
// every path: the edit has been carried out or refused here, and the caller must not apply it
// again.
bool DRUBasicViewController::maskedPasswordChange(DRUPassField& field, std::string& realPassword, TextRange range,
                                                  const std::string& replacement) {
  auto& tf = *field.passTextField;
  const std::string current = tf.text();
  const std::size_t curLen = utf16::length(current);
  std::u16string rep = utf16::fromUtf8(replacement);
  std::string shown = field.isShowPassword ? replacement : druFakeString(replacement);
  // Limits the range to the text that exists: with 6 units, location 4 and length 5, only 2 are
  // replaced. A location past the end replaces none.
  std::size_t rangeLen = std::min(range.length, curLen > range.location ? curLen - range.location : 0);
  std::size_t prospective = curLen - rangeLen + utf16::length(shown);
  std::string realInsert = replacement;
  // The field takes 20 UTF-16 units. With 18 present and nothing selected, pasting 5 leaves room
  // for 2, so only the start of the paste goes in; with no room left the edit is refused. The cut
  // is made between code points, so a surrogate pair is not split.
  if (prospective > 20) {
    std::size_t room = 20 - (curLen - rangeLen);
    if (room == 0) return false;
    // The first `room` characters of the replacement.
    std::u32string cps = utf16::codePoints(replacement);
    std::string cut;
    for (std::size_t i = 0; i < cps.size() && utf16::length(cut) < room; ++i) velk::appendUtf8(cut, cps[i]);
    realInsert = cut;
    shown = field.isShowPassword ? cut : druFakeString(cut);
  }
  (void)rep;
  tf.setText(utf16::replace(current, range, shown));
  tf.setSelectedRange({range.location + utf16::length(shown), 0});
  realPassword = utf16::replace(realPassword, range, realInsert);
  // If the field now holds just the inserted text, that is the whole password. This drops
  // leftovers when the two were out of step: with an empty field and "old" still stored, typing
  // "a" gives "aold" above and "a" here.
  if (utf16::length(tf.text()) == utf16::length(realInsert)) realPassword = realInsert;
  velk::ui::Application::shared().post(kTextFieldTextDidChangeNotification, tf.shared_from_this());
  return false;
}

void DRUBasicViewController::refillPassword(DRUPassField& field, const std::string& realPassword) {
  // With no stored password the field keeps its present text; it is not cleared.
  if (realPassword.empty()) return;
  field.passTextField->setText(field.isShowPassword ? realPassword : druFakeString(realPassword));
}

// ---- shared helpers -------------------------------------------------------------------------------------------

const std::vector<std::string>& druMailDomains() {
  // Suggestions are offered in this order.
  static const std::vector<std::string> domains = {"qq.com",     "163.com",     "126.com",   "sina.com",
                                                   "sohu.com",   "gmail.com",   "yeah.net",  "hotmail.com",
                                                   "139.com",    "aliyun.com",  "outlook.com"};
  return domains;
}

namespace {
std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can yield.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

std::optional<std::vector<std::string>> druEmailSuggestions(const std::string& s, bool ignoreCase,
                                                            const std::vector<std::string>* saved) {
  std::size_t n = utf16::length(s);
  if (s.empty() || n < 2) return std::nullopt;
  for (unsigned char c : s)
    if (c >= 0x80 || c == 0) return std::nullopt;
  std::vector<std::string> out;
  if (saved) {
    for (const auto& name : *saved) {
      std::string a = ignoreCase ? lower(name) : name, b = ignoreCase ? lower(s) : s;
      // A prefix test; a match is returned in its saved spelling even when case is ignored,
      // whereas completed addresses are lowered.
      if (a.rfind(b, 0) == 0) out.push_back(name);
    }
  }
  // From 26 units on nothing is suggested, and saved matches found above are dropped as well.
  if (n >= 26) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at each "@" and keeps empty parts, so "bob@" gives "bob" and "". That empty second part
  // selects the branch offering all domains.
  for (std::size_t at; (at = s.find('@', start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  std::vector<std::string> domain;
  if (parts.size() == 2 && !parts[1].empty()) {
    std::string part = ignoreCase ? lower(parts[1]) : parts[1];
    std::string local = ignoreCase ? lower(parts[0]) : parts[0];
    for (const auto& d : druMailDomains())
      if (d.rfind(part, 0) == 0) domain.push_back(local + "@" + d);
  } else if (parts.size() == 2) {
    std::string base = ignoreCase ? lower(s) : s;
    for (const auto& d : druMailDomains()) domain.push_back(base + d);
  } else if (parts.size() == 1) {
    // Before an "@" is typed, domains are offered only to callers without a saved list; with one,
    // only its matches appear.
    if (!saved) {
      std::string base = ignoreCase ? lower(s) : s;
      for (const auto& d : druMailDomains()) domain.push_back(base + "@" + d);
    }
  } else {
    return std::nullopt;
  }
  // A completion that is already among the saved matches is not repeated, so it keeps its earlier
  // place.
  for (const auto& d : domain)
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string druSafeMailHostUrl(const std::string& email, const std::string& offered) {
  // Worked out from the e-mail address itself, this is both the yardstick for the offered address
  // and the fallback. An offered address that cannot be parsed or names a port other than its
  // scheme's usual one is passed over.
  std::string derived = DRUUserModel::getMailHostUrl(email);
  if (offered.empty()) return derived;
  auto mine = velk::UrlParts::parse(derived);
  auto theirs = velk::UrlParts::parse(offered);
  // An address from a reply is opened only when it leads to the mail host of that very address.
  if (mine && theirs && theirs->host == mine->host && theirs->port == (theirs->scheme == "https" ? 443 : 80))
    return offered;
  return derived;
}

// ---- web page -----------------------------------------------------------------------------------------------

namespace {
// The account service's cookie domain: the parent domain of its host with a
// leading dot (the host itself for an address or a single-label host).
std::string accountCookieDomain() {
  auto parts = velk::UrlParts::parse(velk::config::value(velk::config::kAccountHttpsBase));
  if (!parts) return "";
  const std::string& host = parts->host;
  bool numeric = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  auto dot = host.find('.');
  // Needs at least two dots before the first label is cut off: a.b.c gives ".b.c", but b.c stays
  // as it is, since cutting it would leave only the top-level part.
  if (numeric || dot == std::string::npos || host.find('.', dot + 1) == std::string::npos) return host;
  return host.substr(dot);
}
}  // namespace

DRUIframeView::DRUIframeView(const Rect& frame) : View(frame) {
  setBackgroundColor(DRUConfig::getInstance().getColor("druDefaultBackGroundColor"));
  webView = make<WebView>(bounds());
  webView->setAutoresizingMask(FlexibleSize);
  webView->scalesPageToFit = true;
  addSubview(webView);
}

std::string druSecurePageUrl(const std::string& url) {
  // The account pages open over https only: an http address is asked for over
  // https, any other scheme opens nothing.
  if (url.rfind("https://", 0) == 0) return url;
  if (url.rfind("http://", 0) == 0) return "https://" + url.substr(7);
  return "";
}

void DRUIframeView::loadUrl(const std::string& address) {
  std::string url = druSecurePageUrl(address);
  // For a refused address no load is started and the web view is left as it was.
  if (!url.empty()) webView->loadRequest({url});
}

void DRUIframeView::loadUrl(const std::string& address, const std::optional<std::string>& q,
                            const std::optional<std::string>& t) {
  std::string url = druSecurePageUrl(address);
  if (url.empty()) return;
  // Cookie values that could end their cookie and add attributes are not set.
  if (q && t && velk::road::isUsableAccountCookie(*q) && velk::road::isUsableAccountCookie(*t)) {
    std::string domain = accountCookieDomain();
    auto& store = velk::HttpCookieStorage::shared();
    // Both cookies go into the store before the load, so that the first request can already carry
    // them. T is marked httponly, which keeps it from page scripts; Q is not. If either value is
    // unusable, neither is set and the page opens without them.
    store.setCookiesFromResponse({"Q=" + *q + ";path=/;domain=" + domain}, url);
    store.setCookiesFromResponse({"T=" + *t + ";path=/;domain=" + domain + ";httponly"}, url);
  }
  webView->loadRequest({url});
}

void DRUIframeViewController::viewDidLoad() {
  DRUBasicViewController::viewDidLoad();
  iframeView = make<DRUIframeView>(view()->bounds());
  setContentView(iframeView);
  auto self = std::static_pointer_cast<DRUIframeViewController>(shared_from_this());
  // Weak, because the screen owns the web view through iframeView; a strong delegate would form a
  // cycle.
  iframeView->webView->setDelegate(std::weak_ptr<WebViewDelegate>(self));
}

void DRUIframeViewController::initProperty() {
  // Missing or wrongly typed entries leave the current url and title unchanged.
  if (!dict || !dict->is_object()) return;
  if (dict->contains("url") && (*dict)["url"].is_string()) url = (*dict)["url"].get<std::string>();
  if (dict->contains("navTitle") && (*dict)["navTitle"].is_string()) setTitleText((*dict)["navTitle"].get<std::string>());
}

void DRUIframeViewController::viewWillAppear(bool animated) {
  // Empties the whole shared store, not just the account's cookies, so the page starts only with
  // those set below.
  velk::HttpCookieStorage::shared().removeAll();
  // Must come before the load: the base class calls initProperty(), which takes url from the dict.
  DRUBasicViewController::viewWillAppear(animated);
  auto text = [this](const char* key) -> std::optional<std::string> {
    if (dict && dict->is_object() && dict->contains(key) && (*dict)[key].is_string()) return (*dict)[key].get<std::string>();
    return std::nullopt;
  };
  auto q = text("Q"), t = text("T");
  // The cookies are used only as a pair; with one missing the page is loaded without either.
  if (q && t)
    iframeView->loadUrl(url, q, t);
  else
    iframeView->loadUrl(url);
}

void DRUIframeViewController::viewWillDisappear(bool animated) {
  // Keeps the account cookies from staying in the shared store after the page is left.
  velk::HttpCookieStorage::shared().removeAll();
  DRUBasicViewController::viewWillDisappear(animated);
}

bool DRUIframeViewController::webViewShouldStartLoad(WebView&, const URLRequest&, WebViewNavigationType) {
  showProgress(druText("请稍候"));
  std::weak_ptr<ViewController> weak = shared_from_this();
  // Limits the indicator to about one second, even if the page is still loading; the finish and
  // failure callbacks may take it down sooner. The weak reference lets the screen go away in the
  // meantime.
  velk::RunLoop::main().postAfter(1.0, [weak] {
    if (auto self = std::static_pointer_cast<DRUIframeViewController>(weak.lock())) self->hideProgress();
  });
  return true;
}

void DRUIframeViewController::webViewDidFinishLoad(WebView&) { hideProgress(); }
void DRUIframeViewController::webViewDidFailLoad(WebView&, const WebError&) { hideProgress(); }
