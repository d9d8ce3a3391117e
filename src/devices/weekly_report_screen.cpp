/*
 * Shows a router's weekly report as a web page and shares a picture of it. Data runs from the
 * current router's BSSID to a device id, kept locally or asked from the router, then to the report
 * and a cloud lookup of device names, and ends in a script call into the page. The page loads on
 * its own meanwhile, so two flags, hasReady for the data and webloadingReady for the page, meet in
 * injectJSWithData(), and whichever comes last triggers the call. Until reveal() runs, the page
 * and the share button stay hidden behind the loading or error display.
 */
#include "devices/weekly_report_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "api/router_identity.h"
#include "cloud_query/cloud_query.h"
#include "core/app_config.h"
#include "core/common_utility.h"
#include "core/data_persister.h"
#include "core/service.h"
#include "devices/guest_report_rules.h"
#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/account.h"
#include "session/current_router.h"
#include "share/sheet/share_sheet.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"

using namespace velk::ui;

namespace weekly_report_screen_parts {

constexpr const char* kReportWebKey = "report_web_base";
constexpr const char* kReportPath = "/client_transcriptst.html";
constexpr double kPictureSide = 51;

using velk::lowerMac;

// The height the page's text needs, as the web view lays it out.
double pageHeight(const WebView& web) {
  // Width left for text after the side margins: a 375 wide view gives 351, and a view narrower
  // than 24 gives 0 instead of a negative width.
  const double w = std::max(0.0, web.bounds().width() - 24);
  const auto& page = web.page();
  double y = 12;
  for (std::size_t i = 0; i < page.lines.size(); ++i) {
    // page.headings holds indexes into page.lines, so a line is a heading when its own index is in
    // that list.
    const bool heading = std::find(page.headings.begin(), page.headings.end(), i) != page.headings.end();
    const Font font = heading ? Font::boldSystem(18) : Font::system(14);
    // Each wrapped row counts: a body line that wraps to 3 rows adds 3 line heights plus a gap of
    // 6, a heading of 1 row adds one line height plus 10.
    y += text::layout(page.lines[i], font, w).lines.size() * font.lineHeight() + (heading ? 10 : 6);
  }
  return y + 12;
}

}  // namespace weekly_report_screen_parts
using namespace weekly_report_screen_parts;

namespace velk::devices {

// Turns an image into PNG bytes by drawing it as SVG through a throwaway image view, writing that
// to a temporary file and reading the file back. A null or zero-sized image, a missing temporary
// directory or a failed write gives an empty string, so callers must expect one.
std::string pngOfImage(const Image& image) {
  if (!image || image.size().width <= 0 || image.size().height <= 0) return {};
  auto holder = make<ImageView>(Rect{0, 0, image.size().width, image.size().height});
  holder->setImage(image);
  const std::string svg = renderViewSvg(*holder);
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::random_device rd;
  // The random number makes it unlikely that two calls share a file and read each other's picture.
  const auto path = dir / ("velk-share-" + std::to_string(rd()) + ".png");
  std::string bytes;
  if (writePng(svg, path)) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs after a failed write too, so that a half-written file does not stay behind. Passing ec
  // keeps a failed removal from throwing.
  std::filesystem::remove(path, ec);
  return bytes;
}

}  // namespace velk::devices

std::string VELKWeeklyDataReportViewController::reportPageAddress() {
  // The static initialiser registers the key and its default once, on the first call, and has to
  // run before the value is read below.
  static const bool registered = [] {
    velk::config::registerKey(kReportWebKey, "http://127.0.0.1:18091",
                              "the maker's report web host that serves the weekly report page");
    return true;
  }();
  (void)registered;
  // kReportPath starts with a slash, so trailing slashes are cut from the base first; otherwise
  // the address would hold "//" before the page name.
  std::string base = velk::config::value(kReportWebKey);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kReportPath;
}

void VELKWeeklyDataReportViewController::viewDidLoad() {
  // Filled in before the base class's viewDidLoad() runs; an address set by the caller is kept.
  if (webURLStr.empty()) webURLStr = reportPageAddress();
  VELKWebViewController::viewDidLoad();
  setupUIs();
  // Has to come before getData(), which can show the no-data display at once when no router is
  // bound. The other way round, the loading text would overwrite that error.
  showLoading();
  getData();
  std::weak_ptr<VELKWeeklyDataReportViewController> weak =
      std::static_pointer_cast<VELKWeeklyDataReportViewController>(shared_from_this());
  // Ends a wait that nothing else ended, such as an empty device id from the router. The weak
  // reference lets a closed screen go before the timer fires. A report that arrives after the
  // timeout can still replace the error, because reveal() hides the error display.
  velk::RunLoop::main().postAfter(kWatchdogSeconds, [weak] {
    if (auto s = weak.lock(); s && s->isAnimating()) s->showNetworkError();
  });
}

void VELKWeeklyDataReportViewController::setupUIs() {
  auto bar = navigationBar();
  bar->styledBar({std::vector<Image>{Image::named("topbar_back_new_n"), Image::named("topbar_back_new_h")},
                  std::string()});
  if (auto close = bar->rightBarButtonItem()) close->setHidden(true);
  bar->setBackgroundColor(Color::clear());
  if (auto bg = bar->backgroundImageView()) bg->setHidden(true);

  const Rect whole = view()->bounds();
  const double W = whole.width(), H = whole.height();
  // The report's own dark ground around the page once the picture is hidden.
  view()->setBackgroundColor(Color::rgb(27, 42, 74));
  const Image picture = Image::named("bg_weekly_score");
  double bgHeight = H;
  // Scales the height by the screen's width against a 320 wide design: a picture 480 high on a 375
  // wide screen gives 480 / 320 * 375 = 562.5. Wide screens stretch the picture over the whole
  // view instead.
  if (!velk::uikit::isWideScreen()) bgHeight = std::trunc(picture.size().height) / 320 * screen::bounds().width();
  bgView = make<ImageView>(Rect{0, 0, W, bgHeight});
  bgView->setImage(picture);
  bgView->setContentMode(velk::uikit::isWideScreen() ? ContentMode::ScaleToFill : ContentMode::ScaleAspectFill);
  bgView->setClipsToBounds(true);
  // Index 0 puts the picture beneath the views that the base class has already added.
  view()->insertSubview(bgView, 0);

  // On a 375 by 667 view the side margin is trunc(17.58) = 17 and the bottom edge 667 - 20 = 647,
  // so the button starts at 603 and is 341 wide.
  const double side = std::trunc(W * 3 / 64);
  const double bottom = H - std::trunc(H / 32);
  shareBtn = make<Button>(Rect{side, bottom - 44, W - 2 * side, 44}, ButtonType::Custom);
  const Image mark = Image::named("device_admin_mark").stretchable(15, 8);
  shareBtn->setBackgroundImage(mark, StateNormal);
  shareBtn->setBackgroundImage(mark, StateHighlighted);
  shareBtn->setTitle("快给小伙伴们炫耀一下！");
  shareBtn->setTitleColor(Color::whiteColor());
  shareBtn->setAccessibilityIdentifier("weekly.share");
  // The screen owns the button and the button keeps this handler, so a strong reference would be a
  // cycle that frees neither.
  std::weak_ptr<VELKWeeklyDataReportViewController> weak =
      std::static_pointer_cast<VELKWeeklyDataReportViewController>(shared_from_this());
  shareBtn->addTarget(this, [weak](Control&) {
    if (auto s = weak.lock()) s->shareBtnPressed();
  }, TouchUpInside);
  shareBtn->setHidden(true);
  view()->addSubview(shareBtn);

  const double top = std::trunc(H / 2 + screen::bounds().height() / 160);
  loadingImageView()->setFrame({(W - kPictureSide) / 2, top, kPictureSide, kPictureSide});
  loadingImageView()->setImage(Image::named("data_sumary_loading"));
  loadingTextLB()->setFrame({15, top + kPictureSide + 10, W - 30, 30});
  loadingTextLB()->setText(kLoadingText);
  loadingTextLB()->setFont(Font::system(15 * velk::uikit::wideFactor()));
  loadingTextLB()->setTextColor(Color::whiteColor());

  // The page starts under the bar: the web view here shows a page's text
  // without its own layout, so the page cannot leave that room itself.
  const double pageTop = getRealLayoutFrameByIsInnerNavigationBar(false).y();
  // The page ends 10 above the share button; on a very low view the height stops at 0. This needs
  // shareBtn's frame, so the button is laid out first.
  webView()->setFrame({0, pageTop, W, std::max(0.0, shareBtn->frame().y() - 10 - pageTop)});
  webView()->setBackgroundColor(Color::clear());
  webView()->setHidden(true);
  // The last view brought forward lies on top, so the bar ends above the loading picture and text.
  view()->bringSubviewToFront(loadingImageView());
  view()->bringSubviewToFront(loadingTextLB());
  view()->bringSubviewToFront(bar);
}

// Unhides the picture and the text itself because reveal() hides both.
void VELKWeeklyDataReportViewController::showLoading() {
  VELKWebViewController::showLoading();
  loadingImageView()->setHidden(false);
  loadingTextLB()->setText(kLoadingText);
  loadingTextLB()->setHidden(false);
}

// Shown when no router is bound, when the device id command fails and when the report holds
// nothing to show.
void VELKWeeklyDataReportViewController::showNoDataError() {
  showErr(kNoDataText, Image::named("data_sumary_nodata"));
}

void VELKWeeklyDataReportViewController::showNetworkError() {
  showErr(kNetworkText, Image::named("data_sumary_err_timeout"));
}

// Finds the device id that the report query needs: first the one stored for this router's BSSID,
// and only without it a command to the router.
void VELKWeeklyDataReportViewController::getData() {
  auto router = VELKRouterManager::manager().currentRouter();
  const std::string bssid = router && router->routerBindInfo ? router->routerBindInfo->bssid : std::string();
  if (bssid.empty()) {
    showNoDataError();
    return;
  }
  const std::string cached = VELKDataPersister::sharedInstance().getDevIdByBSSID(bssid);
  if (!cached.empty()) {
    getReportData(cached);
    return;
  }
  std::weak_ptr<VELKWeeklyDataReportViewController> weak =
      std::static_pointer_cast<VELKWeeklyDataReportViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>(),
      [weak, bssid](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* id = velkResultAs<std::string>(result);
        if (!id || id->empty()) return;  // the watchdog ends the wait
        // Stored under the BSSID the request began with, not the router current at the time of the
        // answer, so a switch in between cannot mix up the two. The next visit then skips the
        // command.
        VELKDataPersister::sharedInstance().addDevIDDic({{"bssid for dev id", bssid}, {"dev_id for dev id", *id}});
        self->getReportData(*id);
      },
      [weak](const VELKErrorRef&) {
        if (auto self = weak.lock()) self->showNoDataError();
      });
}

void VELKWeeklyDataReportViewController::getReportData(const std::string& deviceId) {
  auto command = velk::api::newCommand<VELKQueryWeeklyReportCommand>();
  command->setDeviceId(deviceId);
  std::weak_ptr<VELKWeeklyDataReportViewController> weak =
      std::static_pointer_cast<VELKWeeklyDataReportViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWeeklyReportParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* report = velkResultAs<std::shared_ptr<VELKWeeklyReportInfo>>(result);
        // A result of another type leaves info null; startCloudQuery() then finds no MACs and goes
        // straight on to the data check.
        self->info = report ? *report : nullptr;
        self->startCloudQuery();
      },
      [weak](const VELKErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoading();
        self->showNetworkError();
      });
}

// Looks up names for the report's devices before the page gets the data. The lookup is optional:
// without MACs or results the report goes on with the names it has.
void VELKWeeklyDataReportViewController::startCloudQuery() {
  std::vector<std::string> macs;
  if (info) {
    for (const auto& d : info->deviceList)
      if (d) macs.push_back(lowerMac(d->mac));
  }
  if (macs.empty()) {
    injectJSWithData();
    return;
  }
  // A strong reference, unlike the other callbacks here: it keeps the screen alive until the
  // lookup answers.
  auto self = std::static_pointer_cast<VELKWeeklyDataReportViewController>(shared_from_this());
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [self](std::vector<CloudDeviceInfoRef> results) {
    if (self->info && !results.empty()) velk::devices::nameReportDevices(*self->info, results);
    self->injectJSWithData();
  });
}

void VELKWeeklyDataReportViewController::injectJSWithData() {
  // Also the guard for the dereference of info further down, which relies on a null report being
  // turned away here.
  if (!velk::devices::reportHasData(info.get())) {
    showNoDataError();
    return;
  }
  // Set before the page check, so that a load finishing later finds the data waiting and calls
  // back in here.
  hasReady = true;
  // The page receives its data once it has loaded: a call into a page still
  // loading would reach no page, and the finished load makes the one call.
  if (!webloadingReady) return;
  // Both stay empty when nobody is signed in.
  std::string avatar, name;
  if (auto account = VELKAccountManager::shareInstance().currentAccount()) {
    avatar = account->head_pic;
    name = account->accountName();
  }
  const auto data = velk::devices::weeklyReportViewData(*info, avatar, name);
  webView()->stringByEvaluatingJavaScriptFromString(velk::devices::setViewDataScript(data));
  ++dataCalls_;
  std::weak_ptr<VELKWeeklyDataReportViewController> weak =
      std::static_pointer_cast<VELKWeeklyDataReportViewController>(shared_from_this());
  velk::RunLoop::main().postAfter(1, [weak] {
    if (auto s = weak.lock()) s->reveal();
  });
}

void VELKWeeklyDataReportViewController::reveal() {
  hideLoading();
  webView()->setHidden(false);
  shareBtn->setHidden(false);
  bgView->setHidden(true);
  // An error display shown before gives way to the page.
  loadingImageView()->setHidden(true);
  loadingTextLB()->setHidden(true);
  revealed_ = true;
}

// Without the check, a page that loads before the report arrives would get the no-data error while
// the query is still running.
void VELKWeeklyDataReportViewController::injectJS() {
  if (hasReady) injectJSWithData();
}

bool VELKWeeklyDataReportViewController::webViewShouldStartLoad(WebView&, const URLRequest& request,
                                                                 WebViewNavigationType) {
  if (velk::devices::isReportWebAddress(request.url, webURLStr)) return true;
  showNetworkError();
  return false;
}

void VELKWeeklyDataReportViewController::webViewDidFinishLoad(WebView&) {
  // Must be set before injectJS(), since injectJSWithData() returns early without it.
  webloadingReady = true;
  if (hasReady) injectJS();
}

// webloadingReady is left alone, so after a failed first load a report that arrives later only
// sets hasReady and the page stays hidden.
void VELKWeeklyDataReportViewController::webViewDidFailLoad(WebView&, const WebError&) {
  hideLoading();
  showNetworkError();
}

void VELKWeeklyDataReportViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKWeeklyDataReportViewController::shareBtnPressed() {
  auto web = webView();
  const Rect frame = web->frame();
  // The web view is stretched to its full text height for the snapshot, so the picture also holds
  // what lies below the visible part, and gets its old frame back right after.
  Rect whole = frame;
  whole.size.height = std::max(frame.height(), pageHeight(*web));
  web->setFrame(whole);
  const double w = 200;
  // Keeps the proportions at a width of 200: a page 375 wide and 900 high gives 200 * 900 / 375 =
  // 480. The lower limit of 1 avoids a division by zero.
  const double h = std::trunc(200 * whole.height() / std::max(1.0, whole.width()));
  auto picture = UIImageSnapshot::imageFromView(*web, {w, h});
  web->setFrame(frame);
  KZShareInfo share;
  share.title = "我的路由器成绩单";
  share.desc = info && info->shareNote ? *info->shareNote : std::string();
  // Without a snapshot the share still goes out, with its title and note alone.
  if (picture) {
    sharedPicture_ = *picture;
    share.image = velk::devices::pngOfImage(*picture);
    share.thumbnailImage = velk::devices::pngOfImage(UIImageSnapshot::imageWithImage(*picture, {20, 100}));
  }
  ShareCategory::shareMessage(*this, "快给小伙伴们分享一下", share);
}
