// The home screen's extender panel: the extender's own web page, logged in
// with the extender's ticket, in place of the router display; the error panel
// with its retry button; the watch for login pages and the page's script calls.
#include <cmath>
#include <cstdio>

#include "core/app_config.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "home/home_view_controller.h"
#include "platform/cookie_storage.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace {

constexpr const char* kHttp = "http://";
// The text is a lookup key, spelling included: removeDetectionObservers in the home controller
// names the same string literally, so a change here has to be made there as well.
constexpr const char* kRepeaterLoginAutoNotice = "key notification of requiring repeter login auto";
// How long reloadRepeaterWebView gives a page before cancelWeb ends the wait; a load put off by a
// second has that second taken from these ten.
constexpr double kLoadGuardSeconds = 10;
// Matched anywhere in an address, so a query after the page name does not hide it.
// webViewShouldStartLoad refuses these pages, and webViewDidFailLoad uses the same list to
// recognise a load that was refused.
const char* const kLoginPages[] = {"login.htm", "login_judge.htm", "login_pc.htm", "login_mobile.htm"};

// compare clips its range to the length of s, so a text shorter than the prefix simply compares
// unequal.
bool startsWithText(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The size test has to come first: the sizes are unsigned, and with a longer suffix the
// subtraction would wrap to a huge position, on which compare throws.
bool endsWithText(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
// Gives an address one form, with or without the scheme in the stored value, so that
// webViewShouldStartLoad can compare two of them as plain text.
std::string withHttp(const std::string& address) { return startsWithText(address, kHttp) ? address : kHttp + address; }
std::string withoutHttp(const std::string& address) {
  return startsWithText(address, kHttp) ? address.substr(std::char_traits<char>::length(kHttp)) : address;
}
std::string panelAdministrationHost() { return velk::config::routerHost(); }
std::string panelAdministrationUrl() { return kHttp + velk::config::routerHost(); }
// The host part of an address (no port), as cookie domains take it.
std::string cookieDomainOf(const std::string& hostAndPort) {
  // The port is cut first, then a path: "host:8080/x" ends at the colon and "host/x" at the slash,
  // both giving "host". The scheme has to be off already, because its colon would be taken for the
  // port's.
  auto colon = hostAndPort.rfind(':');
  std::string host = colon == std::string::npos ? hostAndPort : hostAndPort.substr(0, colon);
  auto slash = host.find('/');
  return slash == std::string::npos ? host : host.substr(0, slash);
}

double wideSize(double v) { return v * velk::uikit::wideFactor(); }

}  // namespace

// ---- the script object ---------------------------------------------------------------------------------------

void WebViewJavascriptBridge::installIn(ScriptContext& context) {
  // The functions given to the page keep a copy of this weak pointer, taken now. The delegate must
  // therefore be set before installIn runs, and a call that arrives after the panel has gone finds
  // nothing to lock and answers null.
  std::weak_ptr<WebViewJavascriptBridgeDelegate> weak = delegate;
  // Takes both ways the page may pass its values: one object, used as it is, or two values in
  // order. The arguments ["Home", "X1"] become {"ssid": "Home", "model": "X1"}; a missing or null
  // value leaves its key out.
  auto initConfig = [weak](const nlohmann::json& args) -> nlohmann::json {
    auto d = weak.lock();
    if (!d) return nullptr;
    nlohmann::json params = nlohmann::json::object();
    // Answers null for arguments that are not an array or are too few, so the tests below need no
    // bounds checks of their own.
    const auto arg = [&](std::size_t i) { return args.is_array() && args.size() > i ? args[i] : nlohmann::json(); };
    if (arg(0).is_object()) {
      params = arg(0);
    } else {
      if (!arg(0).is_null()) params["ssid"] = arg(0);
      if (!arg(1).is_null()) params["model"] = arg(1);
    }
    // javascriptDidCallSelector looks for "notify_init_config" inside this name, so the rest of
    // the text does not affect the choice.
    d->javascriptDidCallSelector("notify_init_config:_done:", params);
    return nullptr;
  };
  context.setObject("WebViewJavascriptBridge",
                    {{"notify_init_config", initConfig},
                     {"notify_init_config_done", initConfig},
                     {"notify_network_error", [weak](const nlohmann::json&) -> nlohmann::json {
                        if (auto d = weak.lock()) d->javascriptDidCallSelector("notify_network_error", nullptr);
                        return nullptr;
                      }}});
}

// ---- building and switching ----------------------------------------------------------------------------------

std::pair<std::string, std::string> VELKHomeViewController::ticketCookie(const std::string& ticket) {
  // Splits at the first equals sign only, so a value may hold more of them: "a=b=c" gives the name
  // "a" and the value "b=c". A ticket without one serves as both name and value.
  const auto eq = ticket.find('=');
  if (eq == std::string::npos) return {ticket, ticket};
  return {ticket.substr(0, eq), ticket.substr(eq + 1)};
}

// Runs once, at the end of setUpUI, and leaves the whole panel hidden until switchRouterRepeaterUI
// asks for it. The error view is added after the web view and therefore covers it whenever it is
// shown; hiding it is what brings the page back into sight.
void VELKHomeViewController::initRepeaterContenterView() {
  const Rect frame = getRealLayoutFrame();
  const double W = frame.width();
  // The height taken by the bar at the top: from iOS 7 on, the view also runs under the 20 points
  // of the status bar.
  const double t = VELKCommonUtility::isAboveIOS7() ? 64 : 44;
  repeaterContentView_ = make<VELKGradualChangeView>(frame);
  repeaterContentView_->setBackgroundColor(Color::rgb(46, 107, 190));
  repeaterContentView_->setAccessibilityIdentifier("home.repeater");
  view()->addSubview(repeaterContentView_);
  // The panel was just added on top of everything, the bar included, so the bar has to be raised
  // again to stay visible and usable.
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());

  repeaterWebView_ = make<WebView>(Rect{0, t, W, frame.height() - t});
  repeaterWebView_->setBackgroundColor(Color::clear());
  repeaterWebView_->setDelegate(std::static_pointer_cast<WebViewDelegate>(self()));
  repeaterContentView_->addSubview(repeaterWebView_);
  velk::SettingsStore::standard().registerDefaults({{"UserAgent", "Corvane_OrbT4_iOS"}});

  const double H = view()->bounds().height();
  repeaterErrorMsgView_ = make<View>(Rect{0, 0, W, H});
  repeaterErrorMsgView_->setBackgroundColor(Color::rgb(82, 112, 154));
  repeaterErrorMsgView_->setAccessibilityIdentifier("home.repeater.error");
  // Gaps for screens up to 480, up to 568 and higher.
  const double gap = H <= 480 ? 12 : H <= 568 ? 20 : 32;
  auto line = make<View>(Rect{15, t - 1, W - 30, 1});
  line->setBackgroundColor(Color::rgb(153, 153, 153));
  repeaterErrorMsgView_->addSubview(line);
  auto icon = make<ImageView>(Rect{(W - 107) / 2, t + gap, 107, 107});
  icon->setImage(Image::named("repeater_icon_notlink"));
  repeaterErrorMsgView_->addSubview(icon);
  const Font titleFont = Font::system(wideSize(18));
  auto title = make<Label>(Rect{(W - 300) / 2, icon->frame().maxY() + gap, 300, 34});
  title->setText("无法连接OrbWiFi扩展器");
  title->setTextAlignment(TextAlignment::Center);
  title->setTextColor(Color::whiteColor());
  title->setFont(titleFont);
  repeaterErrorMsgView_->addSubview(title);
  auto reasons = make<Label>(Rect{15, title->frame().maxY() + gap / 2, 200, wideSize(34)});
  reasons->setText("可能有以下原因：");
  reasons->setTextColor(Color::whiteColor());
  reasons->setFont(titleFont);
  repeaterErrorMsgView_->addSubview(reasons);
  const char* const lines[] = {"当前局域网环境未发现OrbWiFi扩展器",
                               "OrbWiFi扩展器已恢复出厂，请手机连接OrbWiFi扩展器WiFi进行配置",
                               "OrbWiFi扩展器未恢复出厂，请确保OrbWiFi扩展器处于上电状态"};
  const double unit = velk::uikit::isWideScreen() ? 34 : 28;
  const Font lineFont = Font::system(wideSize(16));
  double y = reasons->frame().maxY();
  for (int i = 0; i < 3; ++i) {
    // The first reason gets one row and the other two get two rows, five in all: 140 points on a
    // narrow screen and 170 on a wide one. The retry button is placed from the y this loop ends
    // with.
    const double height = unit * (i == 0 ? 1 : 2);
    auto number = make<Label>(Rect{15, y, 15, unit});
    number->setText(std::to_string(i + 1).append(". "));
    number->setTextColor(Color::whiteColor());
    number->setFont(lineFont);
    repeaterErrorMsgView_->addSubview(number);
    auto text = make<TextView>(Rect{30, y, W - 45, height});
    text->setText(lines[i]);
    text->setTextColor(Color::whiteColor());
    text->setFont(lineFont);
    text->setEditable(false);
    text->setBackgroundColor(Color::clear());
    repeaterErrorMsgView_->addSubview(text);
    y += height;
  }
  auto retry = make<Button>(Rect{(W - 120) / 2, y + gap, 120, wideSize(36)});
  retry->setTitle("重新连接");
  retry->setTitleFont(titleFont);
  retry->setBackgroundImage(Image::named("home_yc_btn").stretchable(8, 8));
  retry->setBackgroundImage(Image::named("home_yc_btn_pre").stretchable(8, 8), StateHighlighted);
  retry->setAccessibilityIdentifier("home.repeater.retry");
  // The controller owns the button and the button keeps this closure; a strong reference would
  // close the circle and neither would be released.
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  retry->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->repeaterReloadClick();
  }, TouchUpInside);
  repeaterErrorMsgView_->addSubview(retry);
  repeaterContentView_->addSubview(repeaterErrorMsgView_);
  repeaterErrorMsgView_->setHidden(true);
  repeaterContentView_->setHidden(true);
}

// Turns the screen over to the extender (true) or the router (false). The views change later, on
// the main loop, while the polling changes at once: on the extender's side the observers are
// dropped so that no router reply writes to the hidden header.
void VELKHomeViewController::switchToRepeterManage(bool repeater) {
  switchRouterRepeaterUI(repeater);
  auto& monitor = VELKDeviceMonitor::monitor();
  if (repeater) {
    monitor.stopMonitor();
    monitor.clearObservers();
    return;
  }
  // Back to the router: a flow a prompt paused detection for has ended.
  if (pausedForFlow_) {
    pausedForFlow_ = false;
    VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  }
  // Polling runs only while the screen is in a window; otherwise viewWillAppear starts it on the
  // way back.
  if (isViewLoaded() && view()->window()) monitor.startMonitor();
  loadHomeData();
}

// Only posts the change, so a caller must not count on the views having switched when this
// returns. The views are looked up when the block runs, which also covers a call made before they
// were built.
void VELKHomeViewController::switchRouterRepeaterUI(bool repeater) {
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  velk::RunLoop::main().post([weak, repeater] {
    auto s = weak.lock();
    if (!s || !s->containerView_ || !s->repeaterContentView_) return;
    auto shown = repeater ? s->repeaterContentView_ : s->containerView_;
    auto hidden = repeater ? s->containerView_ : s->repeaterContentView_;
    if (repeater) {
      s->reloadRepeaterWebView();
    } else {
      ShowToast::dismissToast(*s);
      s->repeaterWebViewCloseKeyBoard();
    }
    // The two displays do not fade at the same time: the shown one fades out first and its
    // completion brings in the other. When the other is already hidden, as after the retry button,
    // there is nothing to wait for.
    if (!hidden->isHidden()) {
      hidden->setHiddenGradualChange(true, [shown] { shown->setHiddenGradualChange(false); });
    } else {
      shown->setHiddenGradualChange(false);
    }
  });
}

// ---- loading -------------------------------------------------------------------------------------------------

void VELKHomeViewController::showRepeaterError() {
  // Leaves the load guard alone: a caller whose load has ended stops the guard itself, while the
  // login watch keeps it running.
  if (repeaterErrorMsgView_) repeaterErrorMsgView_->setHidden(false);
  ShowToast::dismissToast(*this);
}

// Puts the ticket into the cookies, then either reports an extender without an address or loads
// its page under a time limit. The cookies come first so that the first request already carries
// them.
void VELKHomeViewController::reloadRepeaterWebView() {
  if (!repeaterContentView_) return;
  repeaterContentView_->setHidden(false);
  auto repeater = VELKRouterManager::manager().currentRepeter();
  const std::string ticket = repeater && repeater->routerBindInfo ? repeater->routerBindInfo->ticket : std::string();
  if (!ticket.empty()) {
    const auto [name, value] = ticketCookie(ticket);
    const std::string extenderHost = repeater->wanIP.empty() ? panelAdministrationHost() : withoutHttp(repeater->wanIP);
    // A cookie belongs to one domain, and the extender may be reached by the administration host
    // or by its own address, so both get it. Without an address both entries are the same host.
    for (const std::string& host : {panelAdministrationHost(), extenderHost}) {
      velk::HttpCookie cookie;
      cookie.name = name;
      cookie.value = value;
      cookie.path = "/";
      cookie.domain = cookieDomainOf(host);
      velk::HttpCookieStorage::shared().setCookie(cookie);
    }
  }
  if (!repeater || repeater->wanIP.empty()) {
    std::weak_ptr<VELKHomeViewController> weak = weakSelf();
    // Posted so that the switch which called this finishes its own work on the views first.
    velk::RunLoop::main().post([weak] {
      if (auto s = weak.lock()) s->showRepeaterError();
    });
    return;
  }
  // With a ticket its management page; without one its address alone, where
  // an extender not set up shows its set-up page and one set up leads to its
  // login page (which the panel turns into the login) or its management page.
  const std::string address = withHttp(repeater->wanIP) + (ticket.empty() ? "" : "/new_index.htm");
  repeaterErrorMsgView_->setHidden(true);
  // Cleared before the load starts, because cancelWeb reads it to decide whether the wait ended
  // with a page or in the error panel.
  repeaterPageShown_ = false;
  ShowToast::showToastAutoDismiss(*this, 2, "加载中", false);
  // Only one guard may run. Retrying 8 seconds into a load would otherwise let the old timer cut
  // the new load off after 2 seconds.
  if (webloadTime_) webloadTime_->invalidate();
  std::weak_ptr<VELKHomeViewController> weak = weakSelf();
  webloadTime_ = velk::RunLoop::main().postAfter(kLoadGuardSeconds, [weak] {
    if (auto s = weak.lock()) s->cancelWeb();
  });
  URLRequest request{address};
  // A load under way is stopped and the new one follows a second later; a further call in that
  // second replaces the waiting load. The guard already runs by then, which leaves the new load
  // about 9 seconds.
  if (repeaterWebView_->isLoading()) {
    repeaterWebView_->stopLoading();
    if (delayedLoad_) delayedLoad_->invalidate();
    delayedLoad_ = velk::RunLoop::main().postAfter(1, [weak, request] {
      if (auto s = weak.lock()) s->repeaterWebView_->loadRequest(request);
    });
  } else {
    repeaterWebView_->loadRequest(request);
  }
}

// Goes through the whole switch, so a retry reads the current extender, its ticket and its address
// afresh.
void VELKHomeViewController::repeaterReloadClick() { switchRouterRepeaterUI(true); }

// Taking the focus from the page's active field is what closes a keyboard opened for it.
void VELKHomeViewController::repeaterWebViewCloseKeyBoard() {
  if (repeaterWebView_) repeaterWebView_->stringByEvaluatingJavaScriptFromString("document.activeElement.blur()");
}

// Runs when the load guard fires. Stopping a load is reported with code -999, which
// webViewDidFailLoad ignores, so the choice between page and error panel has to be made here.
void VELKHomeViewController::cancelWeb() {
  if (repeaterWebView_ && repeaterWebView_->isLoading()) repeaterWebView_->stopLoading();
  // A load that drew nothing in its time (still loading, a login page that
  // led nowhere, an empty page) ends in the error panel: the panel is never
  // left empty.
  if (!repeaterPageShown_) showRepeaterError();
  ShowToast::dismissToast(*this);
  if (webloadTime_) webloadTime_->invalidate();
  webloadTime_ = nullptr;
}

// ---- the web view's reports ----------------------------------------------------------------------------------

bool VELKHomeViewController::webViewShouldStartLoad(WebView& webView, const URLRequest& request,
                                                    WebViewNavigationType) {
  const std::string& url = request.url;
  bool login = false;
  for (const char* page : kLoginPages) login = login || url.find(page) != std::string::npos;
  if (!login) {
    // An address that begins this way ends the detector's pause; the load itself still goes ahead.
    if (startsWithText(url, "initsuccess")) VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
    return true;
  }
  std::string base;
  if (startsWithText(url, kHttp)) {
    const std::string rest = url.substr(std::char_traits<char>::length(kHttp));
    base = kHttp + rest.substr(0, rest.find('/'));
  }
  auto& manager = VELKRouterManager::manager();
  auto repeater = manager.currentRepeter();
  // Empty without an extender. As base must be non-empty to match, the branch below is entered
  // only when there is an extender to read from.
  const std::string extender = repeater ? withHttp(repeater->wanIP) : std::string();
  if (!base.empty() && base == extender) {
    auto info = manager.local_model_Info();
    const std::string joined = info ? info->bind_bssid : std::string();
    const std::string mine = repeater->routerBindInfo ? repeater->routerBindInfo->bssid : std::string();
    const bool onItsWifi = VELKCommonUtility::compareMac(mine, joined);
    // The administration address alone does not tell which device answered, so there the login is
    // asked for only when the joined BSSID is the extender's. At an address of its own the
    // extender is known by the address.
    if (onItsWifi || !endsWithText(base, panelAdministrationUrl())) {
      velk::NotificationCenter::defaultCenter().post(kRepeaterLoginAutoNotice);
    }
  } else {
    showRepeaterError();
  }
  webView.stringByEvaluatingJavaScriptFromString("stop_loop_refresh(\"Corvane_iOS\");");
  webView.stopLoading();
  // The login page is refused in both branches. The load guard is still running, so a login that
  // leads nowhere ends in cancelWeb.
  return false;
}

// A load can end here in three ways: an error status stops the guard and shows the error panel, an
// empty page changes nothing and leaves the guard to decide, and a page with content stops the
// guard and gets the script object.
void VELKHomeViewController::webViewDidFinishLoad(WebView& webView) {
  if (webView.statusCode() >= 400) {
    // The extender answered with an error instead of its page.
    if (webloadTime_) webloadTime_->invalidate();
    webloadTime_ = nullptr;
    showRepeaterError();
    return;
  }
  // A page with nothing to show leaves the load guard running.
  if (webView.page().lines.empty()) return;
  repeaterPageShown_ = true;
  if (webloadTime_) webloadTime_->invalidate();
  webloadTime_ = nullptr;
  ShowToast::dismissToast(*this);
  if (auto* context = webView.scriptContext()) {
    // Made anew for each page that has a script context. The delegate is set before installIn,
    // which copies it.
    bridge_ = std::make_shared<WebViewJavascriptBridge>();
    bridge_->delegate = std::static_pointer_cast<WebViewJavascriptBridgeDelegate>(self());
    bridge_->installIn(*context);
  }
}

void VELKHomeViewController::webViewDidFailLoad(WebView&, const WebError& error) {
  // The platform's code for a cancelled load; the panel cancels loads itself, so this is no
  // failure to show.
  if (error.code == -999) return;
  ShowToast::dismissToast(*this);
  std::fprintf(stderr, "didFailLoadWithError -error---%s\n", error.failingUrl.c_str());
  // A login page stopped by the login watch: the login it asked for brings
  // the page, or the load guard ends the wait with the error panel.
  for (const char* page : kLoginPages)
    if (error.failingUrl.find(page) != std::string::npos) return;
  if (webloadTime_) webloadTime_->invalidate();
  webloadTime_ = nullptr;
  showRepeaterError();
}

// Names are matched by a part of their text, since the selector carries more than the function's
// name. Parameters may be null, as they are for a network error.
void VELKHomeViewController::javascriptDidCallSelector(const std::string& name, const nlohmann::json& params) {
  std::fprintf(stderr, "SelectorName:%s\n", name.c_str());
  if (name.find("notify_network_error") != std::string::npos) {
    if (webloadTime_) webloadTime_->invalidate();
    webloadTime_ = nullptr;
    showRepeaterError();
    return;
  }
  if (name.find("notify_init_config") != std::string::npos) {
    const auto& ssid = velk::jsonv::member(params, "ssid");
    const std::string text = std::string("WiFi扩展器设置完成，请用手机连接WiFi网络:\n")
                                 .append(ssid.is_string() ? ssid.get<std::string>() : std::string())
                                 .append(" ");
    // The closure holds only the finished text, so the alert still appears if the panel has gone
    // within that second.
    velk::RunLoop::main().postAfter(1, [text] {
      VELKCommonAlertView::showNormalAlertWithTitle("", text, "确定", "", [](velk::uikit::AlertView&) {}, nullptr);
    });
  }
}
