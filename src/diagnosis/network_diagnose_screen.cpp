/*
 * Runs a chain of router checks, shows what is wrong and repairs it on request. After a first WISP
 * query the steps go link, DNS, radio power and channel quality, each one sending a request,
 * writing its row and starting the next from its completion. The rows are shared between the
 * steps, the tables and the repair, which later looks for those still marked wrong. The repair
 * takes the same order without the link step. Answers and delays pass through a weak reference and
 * the `left` flag, so once the screen is left the chain stops by itself. A broken link or a failed
 * channel check ends the run early.
 */
#include "api/router_identity.h"
#include <chrono>
#include <cmath>

#include "api/network_status.h"
#include "api/radio_commands.h"
#include "api/wan_settings.h"
#include "api/wifi_commands.h"
#include "api/wireless_uplink.h"
#include "core/json_value.h"
#include "core/service.h"
#include "core/settings_keys.h"
#include "diagnosis/diagnosis_screens.h"
#include "diagnosis/screen_parts.h"
#include "platform/net/http_client.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using namespace velk::diagnosis::look;
using Screen = VELKNetworkDiagnoseViewController;

namespace {



// Replaces the first "%@" only and returns a pattern without one unchanged. fill("检测%@失败", "DNS")
// gives "检测DNS失败". The inserted value is not searched again, so a "%@" inside it stays as text.
std::string fill(const std::string& pattern, const std::string& value) {
  std::string out = pattern;
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// The size goes through wide(), so callers pass the plain design size and must not apply it
// themselves.
std::shared_ptr<Label> label(const Rect& frame, double size, const Color& color, TextAlignment align) {
  auto l = make<Label>(frame);
  l->setFont(Font::system(wide(size)));
  l->setTextColor(color);
  l->setTextAlignment(align);
  l->setBackgroundColor(Color::clear());
  return l;
}

}  // namespace

// ---- cells ---------------------------------------------------------------------------

VELKDiagnoseCell::VELKDiagnoseCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  setSelectionStyle(TableViewCellSelectionStyle::None);
  container = make<View>();
  container->setBackgroundColor(Color::clear());
  nameLabel = label({}, 14, kDark, TextAlignment::Left);
  stateLabel = label({}, 14, kGrey, TextAlignment::Right);
  ring = make<VELKCircleProgressView>(Rect{0, 0, 20, 20});
  ring->borderWidth = 2;
  ring->progressColor = kBlue;
  ring->trackColor = Color::rgb(230, 230, 230);
  ring->setBackgroundColor(Color::clear());
  // Hidden from the start because it lies over the end of the state text; startAnimation swaps
  // them.
  ring->setHidden(true);
  container->addSubview(nameLabel);
  container->addSubview(stateLabel);
  container->addSubview(ring);
  contentView()->addSubview(container);
  clear();
}

// The cell can go away in the middle of a check, for instance with its table, so the repeating
// timer is stopped here.
VELKDiagnoseCell::~VELKDiagnoseCell() {
  if (timer) timer->invalidate();
}

// Splits the inner width 60 to 40 between name and state. A cell 328 wide has a container of 300:
// the name takes 180, the state 120, and the ring sits from 280 to 300, inside the state's part.
void VELKDiagnoseCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  container->setFrame({14, 0, b.width() - 28, b.height()});
  const double w = container->frame().width(), h = b.height();
  nameLabel->setFrame({0, 0, w * 0.6, h});
  stateLabel->setFrame({w * 0.6, 0, w * 0.4, h});
  ring->setFrame({w - 20, (h - 20) / 2, 20, 20});
}

// Sets the texts and the colour only. It does not touch the ring or the timer, so binding a row
// while it is animated does not stop the animation; any state other than the three keeps the
// present colour.
void VELKDiagnoseCell::bindModel(const VELKDiagnoseInfo& info) {
  nameLabel->setText(info.itemName);
  stateLabel->setText(info.stateString);
  switch (info.diagnoseState) {
    case VELKDiagnoseInfo::kWaiting: stateLabel->setTextColor(kGrey); break;
    case VELKDiagnoseInfo::kNormal: stateLabel->setTextColor(kBlue); break;
    case VELKDiagnoseInfo::kWrong: stateLabel->setTextColor(kRed); break;
    default: break;
  }
}

void VELKDiagnoseCell::startAnimation() {
  stateLabel->setHidden(true);
  ring->setHidden(false);
  // Stops a timer still running from an earlier start; two of them would turn the ring at twice
  // the speed.
  if (timer) timer->invalidate();
  // Held weakly: a strong reference in the timer, which the cell itself keeps, would form a cycle
  // and the cell would never be destroyed.
  std::weak_ptr<VELKDiagnoseCell> weak = std::static_pointer_cast<VELKDiagnoseCell>(shared_from_this());
  timer = velk::RunLoop::main().scheduleTimer(step, true, [weak](velk::Timer& t) {
    auto self = weak.lock();
    if (!self) {
      t.invalidate();
      return;
    }
    // Half the interval is added per tick, so at step 0.01 it takes about 200 ticks, or 2 s, to go
    // round.
    self->progress += self->step / 2;
    // On the tick that passes 1 only the counter goes back to 0; the ring itself starts again on
    // the following tick.
    if (self->progress > 1) {
      self->progress = 0;
      return;
    }
    self->ring->setProgress(self->progress);
  });
}

void VELKDiagnoseCell::stopAnimation() {
  ring->setHidden(true);
  stateLabel->setHidden(false);
  // Also puts the progress back to 0, so the next animation starts from the beginning.
  clear();
}

void VELKDiagnoseCell::clear() {
  progress = 0;
  step = 0.01f;
  if (timer) timer->invalidate();
  timer.reset();
}

VELKDiagnoseWrongCell::VELKDiagnoseWrongCell() : TableViewCell(TableViewCellStyle::Default, "diagnose report wrong cell") {
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  setSelectionStyle(TableViewCellSelectionStyle::None);
  container = make<View>();
  container->setBackgroundColor(Color::clear());
  icon = make<ImageView>();
  mainLabel = label({}, 14, kRed, TextAlignment::Left);
  subLabel = label({}, 12, kGrey, TextAlignment::Left);
  container->addSubview(icon);
  container->addSubview(mainLabel);
  container->addSubview(subLabel);
  contentView()->addSubview(container);
}

// The new picture may have another size and the texts are placed from it, hence the layout request
// at the end.
void VELKDiagnoseWrongCell::bindModel(const VELKDiagnoseInfo& info) {
  icon->setImage(Image::named(info.wrongImageStr));
  mainLabel->setText(info.wrongText);
  subLabel->setText(info.wrongSubText);
  setNeedsLayout();
}

void VELKDiagnoseWrongCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  container->setFrame({14, 0, b.width() - 28, b.height()});
  const Size is = icon->image().size();
  icon->setFrame({0, (b.height() - is.height) / 2, is.width, is.height});
  const double x = icon->frame().maxX() + 10;
  // The texts start 10 after the icon and end 5 before the container's edge. With a container of
  // 300 and an icon 30 wide, x is 40 and w is 300 - 30 - 15 = 255, so they end at 295.
  const double w = container->frame().width() - is.width - 5 - 10;
  mainLabel->setFrame({x, icon->frame().y(), w, 20});
  subLabel->setFrame({x, mainLabel->frame().maxY(), w, 20});
}

// ---- the screen --------------------------------------------------------------------------

std::weak_ptr<Screen> Screen::weakSelf() { return std::static_pointer_cast<Screen>(shared_from_this()); }

// Wraps a function so that it can be handed to timers, animations and requests. The wrapper holds
// the screen weakly, so it neither keeps it alive nor touches it after its end, and `left` covers
// the time when the screen still exists but the user has gone.
std::function<void()> Screen::guarded(std::function<void(Screen&)> fn) {
  return [weak = weakSelf(), fn = std::move(fn)] {
    auto self = weak.lock();
    if (self && !self->left) fn(*self);
  };
}

void Screen::send(std::shared_ptr<VELKBaseHttpCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                  std::function<void(Screen&, const VELKResult&)> ok,
                  std::function<void(Screen&, const VELKErrorRef&)> fail) {
  // The dispatcher gets callbacks that hold only this weak reference, so a slow request does not
  // keep the screen alive.
  auto weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      std::move(command), std::move(parser),
      [weak, ok = std::move(ok)](const VELKResult& result) {
        auto self = weak.lock();
        // The test is made when the answer arrives, not when the request is sent, because the
        // screen may be left in between.
        if (self && !self->left) ok(*self, result);
      },
      [weak, fail = std::move(fail)](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (self && !self->left) fail(*self, error);
      });
}

void Screen::after(double seconds, std::function<void(Screen&)> fn) {
  velk::RunLoop::main().postAfter(seconds, guarded(std::move(fn)));
}

void Screen::toast(const std::string& text) { ShowToast::showToast(*this, 1, text); }

void Screen::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The order matters: setUpUI reloads tables that read the rows made here, and loadData animates
  // the card that setUpUI builds.
  initData();
  setUpUI();
  loadData();
}

void Screen::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // The flag lives in the shared settings store, not in this screen, so it has to be taken back in
  // viewWillDisappear; otherwise it would stay set for the screens that follow.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void Screen::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

// Also called when another screen is merely pushed on top. In that case this one is still in the
// navigation stack, `left` stays false and the run goes on.
void Screen::viewDidDisappear(bool animated) {
  VELKBaseViewController::viewDidDisappear(animated);
  // Popped by any means (not only the back arrow): the run ends with it.
  auto nav = navigationController();
  if (!nav) {
    left = true;
    return;
  }
  const auto& stack = nav->viewControllers();
  if (std::find(stack.begin(), stack.end(), shared_from_this()) == stack.end()) left = true;
}

void Screen::leftNavItemPressed() {
  // Leaving ends the run: no further step, repair or re-check starts.
  left = true;
  VELKBaseViewController::leftNavItemPressed();
}

void Screen::initData() {
  rows = velk::diagnosis::makeDiagnoseRows();
  // quality has to stay last: loadData removes it with pop_back in WISP mode.
  items = {rows.net, rows.dns, rows.power, rows.quality};
  wrongItems.clear();
  goodItems.clear();
  currentMode = kDiagnosing;
  isWispMode = false;
  isEndOfRequestThewisp = false;
  channels = {};
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  if (router && router->funcListInfo) {
    // The function info can be there without routerInfo; the model then counts as unknown.
    deviceModel = router->funcListInfo->routerInfo ? router->funcListInfo->routerInfo->getCurrentDeviceModel() : -1;
  } else if (router && router->funcListInfoErrCode == 53) {
    // Error code 53 in place of the function info is taken as model 2, which leads to the
    // single-channel check like any model other than 3.
    deviceModel = 2;
  } else {
    deviceModel = -1;
    // Posted to a later turn of the main loop; the diagnosis does not wait for it and begins with
    // the unknown model.
    velk::RunLoop::main().post([] { VELKRouterManager::manager().requestFuncListInfo(); });
  }
}

void Screen::setUpUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), "一键诊断网络状态"});
  view()->setBackgroundColor(Color::rgb(46, 107, 190));
  contentFrame_ = getRealLayoutFrameByIsInnerNavigationBar(false);
  const Rect f = contentFrame_;
  const double W = f.width(), H = f.height();
  topContainerView = make<View>(Rect{f.x(), f.y(), W, H * 0.35});
  topContainerView->setBackgroundColor(Color::clear());
  view()->addSubview(topContainerView);
  const double side = shortScreen() ? 100 : 135;
  const double topH = topContainerView->frame().height();
  modeBackgroundImageView = make<ImageView>(Rect{(W - side) / 2, (topH - side) / 2 - 20, side, side});
  topContainerView->addSubview(modeBackgroundImageView);
  const double gap = shortScreen() ? 15 : 10;
  topStatusLB = label({5, modeBackgroundImageView->frame().maxY() + gap, W - 10, 20}, 16, Color::whiteColor(),
                      TextAlignment::Center);
  topStatusLB->setTag(1000);
  topContainerView->addSubview(topStatusLB);

  cardTop_ = f.y() + topH;
  cardHeight_ = H * 0.65;
  // Created with its top at the view's lower edge, out of sight, so that loadData can slide it up.
  alertContainerView = make<ImageView>(Rect{10, view()->bounds().height(), W - 20, cardHeight_});
  alertContainerView->setImage(Image::named("list_bg").stretchable(10, 10));
  alertContainerView->setUserInteractionEnabled(true);
  view()->addSubview(alertContainerView);
  const double cw = W - 20;
  // Ends 10 above the card's lower edge. On a card 400 high it reaches from 350 to 390, and both
  // tables stop at 340.
  operationBtn = make<Button>(Rect{(cw - 260) / 2, cardHeight_ - 10 - 40, 260, 40});
  operationBtn->setBackgroundColor(Color::clear());
  operationBtn->setTitle("一键优化");
  operationBtn->setAccessibilityIdentifier("diagnose.operation");
  operationBtn->addTarget(std::static_pointer_cast<Screen>(shared_from_this()), &Screen::doOperation, TouchUpInside);
  alertContainerView->addSubview(operationBtn);

  auto self = std::static_pointer_cast<Screen>(shared_from_this());
  diagnoseTableView = make<TableView>(Rect{0, 0, cw, cardHeight_ - 40 - 20}, TableViewStyle::Plain);
  diagnoseReportTableView = make<TableView>(Rect{0, 10, cw, cardHeight_ - 40 - 30}, TableViewStyle::Plain);
  // The tables lie over each other in the card and share this screen as data source and delegate,
  // so those methods must tell them apart by the table passed in.
  for (const auto& tv : {diagnoseTableView, diagnoseReportTableView}) {
    tv->separatorStyle = TableViewSeparatorStyle::None;
    tv->setBackgroundColor(Color::clear());
    tv->setScrollEnabled(false);
    tv->showsVerticalScrollIndicator = false;
    tv->setClipsToBounds(true);
    tv->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tv->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    // Index 0 puts each table behind what is already in the card, which keeps the button in front
    // of them.
    alertContainerView->insertSubview(tv, 0);
  }
  diagnoseTableView->setAccessibilityIdentifier("diagnose.rows");
  diagnoseReportTableView->setAccessibilityIdentifier("diagnose.report");
  // The report is laid out at once but stays invisible while the checks run.
  diagnoseReportTableView->setAlpha(0);
  diagnoseTableView->reloadData();
  diagnoseReportTableView->reloadData();
  changeTopStatusImage();
}

// Slides the card up and only then asks for the WISP state, since the number of rows depends on
// the answer. The first check starts from that answer; without a usable one the run ends in
// kFailed before any step.
void Screen::loadData() {
  ShowToast::showToastAutoDismissParentView(*this, 4, "", false, view());
  View::animate(0.5, [this] {
    Rect r = alertContainerView->frame();
    r.origin.y = cardTop_;
    alertContainerView->setFrame(r);
  }, [run = guarded([](Screen& s) {
       auto wisp = velk::api::newCommand<VELKCGIWISPCommand>();
       wisp->action = "get";
       s.send(wisp, std::make_shared<VELKCGIWISPParser>(),
              [](Screen& s, const VELKResult& result) {
                ShowToast::dismissToast(s);
                const auto* info = velkResultAs<std::shared_ptr<VELKCGIWISPInfo>>(result);
                if (!info || !*info) {
                  s.checkWiFiChannelErrorDeal();
                  return;
                }
                // Both are required: WISP that is switched on but has another status counts as
                // off.
                s.isWispMode = (*info)->enable && (*info)->status == 1;
                // A router in WISP mode gets no channel quality row. This has to happen before the
                // reload below so that the table counts three rows instead of four.
                if (s.isWispMode) s.items.pop_back();
                s.isEndOfRequestThewisp = true;
                s.diagnoseTableView->reloadData();
                s.checkNetworkStatus();
              },
              [](Screen& s, const VELKErrorRef&) {
                ShowToast::dismissToast(s);
                s.checkWiFiChannelErrorDeal();
              });
     })](bool) { run(); });
}

// ---- steps ---------------------------------------------------------------------------------

void Screen::beginStep(const DiagnoseRow& row, Next sendRequest) {
  topStatusLB->setText(fill("正在诊断 %@...", row->itemName));
  doStartCellProcessingAnimation(row);
  // The request travels as the completion of the picture's appearance, so the caller must not send
  // it itself as well.
  showTopCheckItemImageView(row->stepImage, std::move(sendRequest));
}

void Screen::endStep(const DiagnoseRow& row, float progress, Next next) {
  doEndCellProcessingAnimation(row);
  // The ring may not exist, so the step goes on without it.
  if (angleProgressView) angleProgressView->setProgress(progress);
  hideTopCheckItemImageViewWithFinishBlock(std::move(next));
}

// Checks the router's Internet link. It is the gate for the rest: only a reply whose detect_res is
// 1 leads on to the DNS step.
void Screen::checkNetworkStatus() {
  beginStep(rows.net, guarded([](Screen& s) {
    // Used for a bad reply and for a failed request alike. It skips the remaining checks, builds
    // the report and goes to kFinished rather than kReport, so the button then leaves the screen
    // instead of starting a repair.
    auto broken = [](Screen& s) {
      s.rows.net->set(VELKDiagnoseInfo::kWrong, "网络断开");
      s.doEndCellProcessingAnimation(s.rows.net);
      s.caculateTheReportData();
      s.currentMode = kFinished;
      s.changeTopStatusImage();
    };
    s.send(velk::api::newCommand<VELKCGINetStatusCheckCommand>(), std::make_shared<VELKCGIParser>(),
           [broken](Screen& s, const VELKResult& result) {
             const auto* reply = velkResultAs<nlohmann::json>(result);
             // The object test has to stand before value(), which throws on JSON that is not an
             // object. A missing detect_res falls back to JSON null.
             if (!reply || !reply->is_object() || velk::jsonv::integer(reply->value("detect_res", nlohmann::json())) != 1) {
               broken(s);
               return;
             }
             s.rows.net->set(VELKDiagnoseInfo::kNormal, "正常");
             s.doEndCellProcessingAnimation(s.rows.net);
             s.hideTopCheckItemImageViewWithFinishBlock(s.guarded([](Screen& s) { s.checkDNSStatus(); }));
           },
           [broken](Screen& s, const VELKErrorRef&) { broken(s); });
  }));
}

// Asks the router to test its DNS. Whatever comes out, the chain goes on: an unusable reply or an
// error only brings a toast and leaves the row's state as it was.
void Screen::checkDNSStatus() {
  beginStep(rows.dns, guarded([](Screen& s) {
    s.send(velk::api::newCommand<VELKDNSCheckCommand>(), std::make_shared<VELKCGIParser>(),
           [](Screen& s, const VELKResult& result) {
             const auto* reply = velkResultAs<nlohmann::json>(result);
             if (!reply || !reply->is_object()) {
               s.toast(fill("检测%@失败", s.rows.dns->itemName));
             } else if (velk::jsonv::integer(reply->value("check_dns_res", nlohmann::json())) == 0) {
               s.rows.dns->set(VELKDiagnoseInfo::kNormal, "稳定");
             } else {
               s.rows.dns->set(VELKDiagnoseInfo::kWrong, "存在故障");
             }
             s.checkDNSStatusFinishDeal();
           },
           [](Screen& s, const VELKErrorRef& error) {
             // Either the error or its source may be missing; 0 then stands for no code and leads
             // to the ordinary failure below.
             const std::int64_t source = error && error->sourceError ? error->sourceError->code : 0;
             // These two codes switch to the test through a web address. The return matters, since
             // checkDNSOld calls the finishing step itself and the chain would otherwise go on
             // twice.
             if (source == -4025 || source == 53) {
               s.checkDNSOld();
               return;
             }
             s.toast(fill("检测%@失败", s.rows.dns->itemName));
             s.checkDNSStatusFinishDeal();
           });
  }));
}

// Second way of testing DNS: fetches a page from the phone and compares its text. A failure or an
// empty page gives a toast and leaves the row alone, while any other text marks DNS as faulty.
void Screen::checkDNSOld() {
  velk::net::HttpRequest request;
  // Whole seconds since the epoch, passed to the function that builds the address.
  const long now = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  request.url = velk::diagnosis::dnsTestUrl(now);
  request.method = velk::net::HttpMethod::Get;
  request.timeoutSeconds = 30;
  // The expected answer is a few characters long, so 64 KB is ample and bounds what a wrong page
  // can deliver.
  request.maxResponseBytes = 64 * 1024;
  request.acceptableContentTypes = {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};
  auto weak = weakSelf();
  velk::net::HttpClient().send(std::move(request), [weak](velk::net::HttpResponse& response,
                                                         const std::optional<velk::net::HttpError>& error) {
    auto s = weak.lock();
    // This request does not go through send(), so it has to make the test for a left screen
    // itself.
    if (!s || s->left) return;
    if (error || response.body.empty()) {
      // A page without a body is a failed test as well.
      s->toast(fill("检测%@失败", s->rows.dns->itemName));
    } else if (response.body == "dns test") {
      // The body must match exactly; even a trailing line break would count as a fault.
      s->rows.dns->set(VELKDiagnoseInfo::kNormal, "稳定");
    } else {
      s->rows.dns->set(VELKDiagnoseInfo::kWrong, "存在故障");
    }
    s->checkDNSStatusFinishDeal();
  });
}

void Screen::checkDNSStatusFinishDeal() {
  // Two of the four steps are done, hence 0.5; power follows with 0.75 and quality with 1.
  endStep(rows.dns, 0.5f, guarded([](Screen& s) { s.checkWiFiPower(); }));
}

void Screen::checkWiFiPower() {
  beginStep(rows.power, guarded([](Screen& s) {
    s.send(velk::api::newCommand<VELKWebOrbRadioPowerGetCommand>(), std::make_shared<VELKWebOrbRadioPowerParser>(),
           [](Screen& s, const VELKResult& result) {
             const auto* power = velkResultAs<nlohmann::json>(result);
             // A reply without a value counts as 0 and so ends up as good.
             const std::int64_t value = power ? velk::jsonv::integer(*power) : 0;
             // Only 1 and 2 are judged weak; 0, 3 and the rest pass.
             if (value == 1 || value == 2) {
               s.rows.power->set(VELKDiagnoseInfo::kWrong, "较弱");
             } else {
               s.rows.power->set(VELKDiagnoseInfo::kNormal, "良好");
             }
             s.checkWiFiPowerFinishDeal();
           },
           [](Screen& s, const VELKErrorRef&) {
             s.toast(fill("检测%@失败", s.rows.power->itemName));
             s.checkWiFiPowerFinishDeal();
           });
  }));
}

void Screen::checkWiFiPowerFinishDeal() {
  endStep(rows.power, 0.75f, guarded([](Screen& s) {
    // In WISP mode the quality row is no longer in the list, so its check is passed over and the
    // run goes straight to the report.
    if (s.isWispMode) {
      s.checkWiFiQualityFinishDeal();
    } else {
      s.checkWiFiQuality();
    }
  }));
}

// Asks for the WISP state once more before any scan, because it may have changed since the run
// began. With WISP active the channel counts as free of interference without a scan; otherwise the
// model decides which of the two checks follows.
void Screen::checkWiFiQuality() {
  beginStep(rows.quality, guarded([](Screen& s) {
    auto wisp = velk::api::newCommand<VELKCGIWISPCommand>();
    wisp->action = "get";
    s.send(wisp, std::make_shared<VELKCGIWISPParser>(),
           [](Screen& s, const VELKResult& result) {
             const auto* info = velkResultAs<std::shared_ptr<VELKCGIWISPInfo>>(result);
             if (!info || !*info) {
               s.checkWiFiChannelErrorDeal();
               return;
             }
             if ((*info)->enable && (*info)->status == 1) {
               s.isWispMode = true;
               s.rows.quality->set(VELKDiagnoseInfo::kNormal, "无干扰");
               s.checkWiFiQualityFinishDeal();
               return;
             }
             s.isWispMode = false;
             if (s.deviceModel == 3) {
               s.checkcheckWiFiChannelQualityFor5G();
             } else {
               s.checkcheckWiFiChannelQuality();
             }
           },
           [](Screen& s, const VELKErrorRef&) { s.checkWiFiChannelErrorDeal(); });
  }));
}

// Keeps the survey and its two grades together, since the repair later picks channels from the
// survey by these grades. `info` must not be null; a band may be missing, in which case gradeBand
// is given a null pointer.
void Screen::gradeSurvey(const std::shared_ptr<VELKAllChannelInfo>& info) {
  allChannelInfo5G = info;
  state_24G = velk::diagnosis::gradeBand(info->wirelessInfo24.get());
  state_5G = velk::diagnosis::gradeBand(info->wirelessInfo5.get());
}

void Screen::checkcheckWiFiChannelQualityFor5G() {
  send(velk::api::newCommand<VELKCGIScanChannelCommand>(), std::make_shared<VELKAllChannelInfoParser>(),
       [](Screen& s, const VELKResult& result) {
         const auto* info = velkResultAs<std::shared_ptr<VELKAllChannelInfo>>(result);
         if (!info || !*info) {
           s.checkWiFiChannelErrorDeal();
           return;
         }
         s.gradeSurvey(*info);
         // One band with a grade other than 3 is enough to mark the row: grades 3 and 2 give
         // interference, 3 and 3 do not.
         if (s.state_24G == 3 && s.state_5G == 3) {
           s.rows.quality->set(VELKDiagnoseInfo::kNormal, "无干扰");
         } else {
           s.rows.quality->set(VELKDiagnoseInfo::kWrong, "有干扰");
         }
         s.checkWiFiQualityFinishDeal();
       },
       [](Screen& s, const VELKErrorRef&) { s.checkWiFiChannelErrorDeal(); });
}

// Single-channel way: the judging is shared with the repair through scanAndJudge, and only what is
// done with the verdict differs.
void Screen::checkcheckWiFiChannelQuality() {
  scanAndJudge(
      [](Screen& s, bool interfered) {
        if (interfered) {
          s.rows.quality->set(VELKDiagnoseInfo::kWrong, "有干扰");
        } else {
          s.rows.quality->set(VELKDiagnoseInfo::kNormal, "无干扰");
        }
        s.checkWiFiQualityFinishDeal();
      },
      [](Screen& s) { s.checkWiFiChannelErrorDeal(); });
}

void Screen::checkWiFiQualityFinishDeal() {
  doEndCellProcessingAnimation(rows.quality);
  if (angleProgressView) angleProgressView->setProgress(1.0f);
  hideTopCheckItemImageViewWithFinishBlock(guarded([](Screen& s) {
    // The report is computed before the mode changes, so the lists of wrong and good items are
    // ready when the top picture is refreshed.
    s.caculateTheReportData();
    // One wrong item is enough for kReport, where the button offers the repair; with none the run
    // is finished.
    s.currentMode = s.getTotalWrongItemCount() > 0 ? kReport : kFinished;
    s.changeTopStatusImage();
  }));
}

// Ends the run in kFailed without computing a report. It also serves the first WISP query in
// loadData, so it can be reached before any step has begun.
void Screen::checkWiFiChannelErrorDeal() {
  toast(fill("检测%@失败", rows.quality->itemName));
  doEndCellProcessingAnimation(rows.quality);
  if (angleProgressView) angleProgressView->setProgress(1.0f);
  hideTopCheckItemImageViewWithFinishBlock(guarded([](Screen& s) {
    s.currentMode = kFailed;
    s.changeTopStatusImage();
  }));
}

// ---- repair -------------------------------------------------------------------------------

void Screen::doOperation() {
  switch (currentMode) {
    case kReport:
      // Set before the switch of tables begins, so a second tap during it is treated as a tap
      // while repairing and leaves the screen instead of starting another repair.
      currentMode = kRepairing;
      switchBackToRows(guarded([](Screen& s) {
        s.repairFrom(0);
        s.changeTopStatusImage();
      }));
      break;
    case kDiagnosing:
    case kRepairing:
    case kFinished:
    case kFailed: leftNavItemPressed(); break;
    default: break;
  }
}

// Walks through the repairs one at a time. Suppose power and quality are wrong and DNS is normal:
// stage 0 starts the power repair, which calls stage 2, which starts the channel repair. The stage
// only rises, so a repair that failed and left its row wrong is not tried again.
void Screen::repairFrom(int stage) {
  auto wrong = [this](const DiagnoseRow& r) {
    // The search in items leaves out a quality row that was removed for WISP mode. A wrong link
    // row has no branch below and is not repaired here.
    return r->diagnoseState == VELKDiagnoseInfo::kWrong && std::find(items.begin(), items.end(), r) != items.end();
  };
  if (stage <= 0 && wrong(rows.dns)) {
    optimizeDns();
  } else if (stage <= 1 && wrong(rows.power)) {
    optimizeWiFiPower();
  } else if (stage <= 2 && wrong(rows.quality)) {
    if (deviceModel == 3) {
      optimizeWiFiChannelQualityFor5G();
    } else {
      optimizeWiFiChannelQuality();
    }
  } else {
    // Reached when nothing is left to repair, even if an earlier repair failed; such a failure
    // shows in its row.
    repairEnded(kFinished);
  }
}

void Screen::repairEnded(int mode) {
  currentMode = mode;
  changeTopStatusImage();
}

void Screen::optimizeDns() {
  doStartCellProcessingAnimation(rows.dns);
  if (VELKRouterCheck::currentrRouterIsInRemoteState() &&
      !VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) {
    // Through the cloud the WAN settings are not rewritten: nothing was
    // repaired, and the row says so.
    after(2, [](Screen& s) {
      s.rows.dns->set(VELKDiagnoseInfo::kWrong, "失败");
      s.doEndCellProcessingAnimation(s.rows.dns);
      s.repairFrom(1);
    });
    return;
  }
  // Taken when the router is not in the remote state, or when the local management check succeeds
  // after all.
  optimizeDNSWithLocalCGI();
}

// Reads the present WAN settings first and builds the new ones from them, because the write needs
// more than the two DNS servers. If either request fails the row is marked as failed and the
// repair goes on.
void Screen::optimizeDNSWithLocalCGI() {
  send(velk::api::newCommand<VELKCGIGetWanConfigCommand>(), std::make_shared<VELKCGIGetWanConfigParser>(),
       [](Screen& s, const VELKResult& result) {
         const auto* wan = velkResultAs<std::shared_ptr<VELKCGIWanInfo>>(result);
         if (!wan || !*wan) {
           s.optimizeDNSFailed();
           return;
         }
         auto command = velk::api::newCommand<VELKDNSOptimizeCommand>();
         command->parameters = velk::diagnosis::dnsRewriteParameters(**wan, velk::diagnosis::repairDns1(),
                                                                     velk::diagnosis::repairDns2());
         s.send(command, std::make_shared<VELKCGIParser>(),
                [](Screen& s, const VELKResult&) {
                  s.rows.dns->set(VELKDiagnoseInfo::kNormal, "正常");
                  s.doEndCellProcessingAnimation(s.rows.dns);
                  s.repairFrom(1);
                },
                [](Screen& s, const VELKErrorRef&) { s.optimizeDNSFailed(); });
       },
       [](Screen& s, const VELKErrorRef&) { s.optimizeDNSFailed(); });
}

void Screen::optimizeDNSFailed() {
  rows.dns->set(VELKDiagnoseInfo::kWrong, "失败");
  doEndCellProcessingAnimation(rows.dns);
  // A failed DNS repair does not stop the rest; power is next.
  repairFrom(1);
}

void Screen::optimizeWiFiPower() {
  doStartCellProcessingAnimation(rows.power);
  auto command = velk::api::newCommand<VELKWebOrbRadioPowerSetCommand>();
  command->radioPower = 100;
  // Shared by success and failure, so the power repair leads on to the channel stage in both
  // cases. On failure the row stays marked wrong and a toast tells the user.
  auto finish = [](Screen& s) {
    s.doEndCellProcessingAnimation(s.rows.power);
    s.repairFrom(2);
  };
  send(command, std::make_shared<VELKWebOrbParser>(),
       [finish](Screen& s, const VELKResult&) {
         s.rows.power->set(VELKDiagnoseInfo::kNormal, "信号已增强");
         finish(s);
       },
       [finish](Screen& s, const VELKErrorRef&) {
         s.toast(fill("%@优化失败", s.rows.power->itemName));
         finish(s);
       });
}

void Screen::optimizeWiFiChannelQualityFor5G() {
  auto command = velk::api::newCommand<VELKCGISetChannelCommand>();
  // Without a survey no channel is filled in and the command goes out as it was created.
  if (allChannelInfo5G) {
    const auto c24 = velk::diagnosis::repairChannelFor(allChannelInfo5G->wirelessInfo24.get(), static_cast<int>(state_24G));
    const auto c5 = velk::diagnosis::repairChannelFor(allChannelInfo5G->wirelessInfo5.get(), static_cast<int>(state_5G));
    // -1 means no change for that band, so its field is left unset and the other band can still be
    // changed alone.
    if (c24 != -1) command->channel24 = c24;
    if (c5 != -1) command->channel5 = c5;
  }
  // The answer is ignored both ways; whether the change helped is judged by the new survey 10 s
  // later.
  send(command, std::make_shared<VELKCGIParser>(), [](Screen&, const VELKResult&) {}, [](Screen&, const VELKErrorRef&) {});
  after(10, [](Screen& s) {
    s.send(velk::api::newCommand<VELKCGIScanChannelCommand>(), std::make_shared<VELKAllChannelInfoParser>(),
           [](Screen& s, const VELKResult& result) {
             const auto* info = velkResultAs<std::shared_ptr<VELKAllChannelInfo>>(result);
             if (!info || !*info) {
               s.repairEnded(kFailed);
               s.toast("未连接到WiFi,请去设置页重新连接");
               s.doEndCellProcessingAnimation(s.rows.quality);
               return;
             }
             // Replaces the old survey and grades, so the verdict below rests on the state after
             // the change.
             s.gradeSurvey(*info);
             if (s.state_24G == 3 && s.state_5G == 3) {
               s.rows.quality->set(VELKDiagnoseInfo::kNormal, "正常");
               s.repairEnded(kFinished);
             } else {
               s.repairEnded(kFailed);
               s.toast(fill("%@优化失败", s.rows.quality->itemName));
             }
             s.doEndCellProcessingAnimation(s.rows.quality);
             s.checkWiFiQualityFinishDeal();
           },
           [](Screen& s, const VELKErrorRef&) {
             s.repairEnded(kFailed);
             s.toast("未连接到WiFi,请去设置页重新连接");
             s.doEndCellProcessingAnimation(s.rows.quality);
           });
  });
}

void Screen::optimizeWiFiChannelQuality() {
  doStartCellProcessingAnimation(rows.quality);
  auto command = velk::api::newCommand<VELKWebOrbWiFiChannelSetCommand>();
  // bestChannel comes from the scan made by the check, so that check must have run before this
  // repair.
  command->currentChannel = channels.bestChannel;
  send(command, std::make_shared<VELKWebOrbParser>(), [](Screen&, const VELKResult&) {}, [](Screen&, const VELKErrorRef&) {});
  // The set command's own answer is not used. After 10 s the same scan and judgement as in the
  // check decide between kFinished and kFailed.
  after(10, [](Screen& s) {
    s.scanAndJudge(
        [](Screen& s, bool interfered) {
          if (interfered) {
            s.repairEnded(kFailed);
            s.toast(fill("%@优化失败", s.rows.quality->itemName));
          } else {
            s.rows.quality->set(VELKDiagnoseInfo::kNormal, "正常");
            s.repairEnded(kFinished);
          }
          s.doEndCellProcessingAnimation(s.rows.quality);
        },
        [](Screen& s) {
          s.repairEnded(kFailed);
          s.toast("未连接到WiFi,请去设置页重新连接");
          s.doEndCellProcessingAnimation(s.rows.quality);
        });
  });
}

// Two requests in a row: the scan of nearby access points gives the channel scores, then the
// router's wireless info gives the channel in use. In each run at most one of `judged` and
// `failed` is called, and neither is once the screen has been left.
void Screen::scanAndJudge(std::function<void(Screen&, bool)> judged, std::function<void(Screen&)> failed) {
  // Both callbacks are captured by copy because the second request, sent from inside the first
  // answer, needs them again.
  send(velk::api::newCommand<VELKCGIScanApsCommand>(), std::make_shared<VELKCGIScanApsParser>(),
       [judged, failed](Screen& s, const VELKResult& result) {
         const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKCGIScanedAp>>>(result);
         // Only a missing list is a failure; an empty one goes on to the scoring.
         if (!list) {
           failed(s);
           return;
         }
         // Stored on the screen rather than passed along, since optimizeWiFiChannelQuality reads
         // the best channel from it later. It is overwritten even if the second request then
         // fails.
         s.channels = velk::diagnosis::caculateBestChannel(*list);
         s.send(velk::api::newCommand<VELKCGIQueryWirelessBaseInfoCmd>(), std::make_shared<VELKCGIWirelessBaseInfoParser>(),
                [judged, failed](Screen& s, const VELKResult& result) {
                  const auto* info = velkResultAs<std::shared_ptr<VELKCGIWirelessBaseInfo>>(result);
                  if (!info || !*info) {
                    failed(s);
                    return;
                  }
                  judged(s, velk::diagnosis::isChannelInterfered(s.channels, (*info)->status_channel_num));
                },
                [failed](Screen& s, const VELKErrorRef&) { failed(s); });
       },
       [failed](Screen& s, const VELKErrorRef&) { failed(s); });
}
