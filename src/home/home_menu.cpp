/*
 * Builds two table screens, one to choose a device and one with menu entries, and two popups, one
 * showing a downloaded picture and one with help text. The tables use their controller as data
 * source and delegate, and pass a tapped row on to a weakly held delegate of their own.
 * VELKRouterManager holds the shared state: it decides which device row is marked as current and
 * whether the menu has its honour entry. The picture popup works in two steps, first a command
 * that yields an address, then a download from it. The registration function at the end ties the
 * four controllers to their screen names.
 */
#include "home/home_menu.h"

#include <algorithm>
#include <cmath>

#include "api/cloud_account.h"
#include "api/router_identity.h"
#include "core/service.h"
#include "platform/net/http_client.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;

namespace {

// Enlarges the fonts and the menu's row height together, so 15 point text becomes 17.25 on a wide
// screen and still fits its row.
double menuScale() { return velk::uikit::isWideScreen() ? 1.15 : 1; }
std::string securityText(const char* key) { return velk::localizedString(key, "Security"); }

}  // namespace

// ---- router list ---------------------------------------------------------------------------------------------

VELKRouterListCell::VELKRouterListCell() : TableViewCell(TableViewCellStyle::Subtitle, "selector cell") {
  // Serves as the x of the icon's centre, not its left edge; the texts start 20 further right.
  left_space = velk::uikit::isWideScreen() ? 25 : 22;
  iconImage = make<ImageView>(Rect{});
  // layoutSubviews gives this view no size, so the picture has to be drawn unscaled around that
  // point. A scaling mode would shrink it to nothing.
  iconImage->setContentMode(ContentMode::Center);
  settingTitle = make<Label>(Rect{});
  settingTitle->setFont(Font::system(14 * menuScale()));
  settingTitle->setTextColor(Color::rgb(68, 68, 68));
  settingTitle->setBackgroundColor(Color::clear());
  settingTitle->setLineBreakMode(LineBreakMode::TruncateMiddle);
  statusLabel = make<Label>(Rect{});
  statusLabel->setFont(Font::system(12 * menuScale()));
  statusLabel->setTextColor(Color::rgb(153, 153, 153));
  statusLabel->setBackgroundColor(Color::clear());
  arrowView = make<ImageView>(Image::named("remote_router_checked"));
  for (auto v : std::initializer_list<std::shared_ptr<View>>{iconImage, settingTitle, statusLabel, arrowView})
    contentView()->addSubview(v);
}

void VELKRouterListCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  // A point rather than a box: icons of different sizes share one centre line without being
  // measured.
  iconImage->setFrame({static_cast<double>(left_space), b.height() / 2, 0, 0});
  const Size check = arrowView->image().size();
  // Placed before the texts because their widths end at its left edge. With a content width of 200
  // and a picture 16 wide it starts at 176, which leaves the texts 176 - 42 = 134 when left_space
  // is 22.
  arrowView->setFrame({b.width() - 8 - check.width, (b.height() - check.height) / 2, check.width, check.height});
  const double x = left_space + 20;
  // In a content view 60 high this is about 46.4. The title is centred in that upper part, and the
  // status line lies over its lower end, from about 31.4 to 45.4.
  const double titleBottom = b.height() * 6 / 7 - 5;
  settingTitle->setFrame({x, 0, std::max(0.0, arrowView->frame().x() - x), titleBottom});
  statusLabel->setFrame({x, titleBottom - 15, std::max(0.0, arrowView->frame().x() - x), 14});
}

VELKRemoteRoutersListViewController::VELKRemoteRoutersListViewController() {
  singleItemHeight = velk::uikit::isWideScreen() ? 69 : 60;
}

void VELKRemoteRoutersListViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setShowNavigationBar(false);
  view()->setBackgroundColor(Color::rgb(241, 241, 241));
  tableView_ = make<TableView>(view()->bounds());
  tableView_->setAutoresizingMask(FlexibleSize | FlexibleMargins);
  tableView_->separatorStyle = TableViewSeparatorStyle::None;
  tableView_->showsVerticalScrollIndicator = false;
  auto self = std::static_pointer_cast<VELKRemoteRoutersListViewController>(shared_from_this());
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableView_);
  // Shows entries that setRouters stored before the table existed.
  tableView_->reloadData();
}

// May be called before the view is loaded: the entries are kept, and viewDidLoad shows them once
// it has made the table.
void VELKRemoteRoutersListViewController::setRouters(std::vector<VELKRouterListEntry> routers) {
  routers_ = std::move(routers);
  if (tableView_) tableView_->reloadData();
}

// Tells whether the entry is the device now managed. The manager's device type must match the kind
// of entry, 1 for a router and 2 for a repeater, so a router that is still set as current isn't
// marked while a repeater is managed. An entry with a router is judged by that alone, even if it
// also has a repeater; one with neither is not current.
bool VELKRemoteRoutersListViewController::isCurrent(const VELKRouterListEntry& entry) {
  auto& manager = VELKRouterManager::manager();
  if (entry.router) {
    auto current = manager.currentRouter();
    return manager.currentDeviceType == 1 && current && current->compareRouter(entry.router.get());
  }
  auto repeater = manager.currentRepeter();
  return entry.repeater && manager.currentDeviceType == 2 && repeater && repeater->compareRouterBSSID(entry.repeater->mac);
}

std::shared_ptr<TableViewCell> VELKRemoteRoutersListViewController::cellForRow(TableView& tv, IndexPath ip) {
  // The cast gives null both for an empty queue and for a cell of another type, and a new cell is
  // made in either case.
  auto cell = std::dynamic_pointer_cast<VELKRouterListCell>(tv.dequeueReusableCell("selector cell"));
  if (!cell) cell = make<VELKRouterListCell>();
  // A row outside the list gets a cell without new content instead of an invalid read from
  // routers_.
  if (ip.row < 0 || ip.row >= static_cast<int>(routers_.size())) return cell;
  const auto& entry = routers_[static_cast<std::size_t>(ip.row)];
  const bool current = isCurrent(entry);
  if (entry.router) {
    cell->settingTitle->setText(entry.router->routerBindInfo ? entry.router->routerBindInfo->ssid : "");
    cell->statusLabel->setText(securityText("OrbCorvane器"));
    cell->iconImage->setImage(Image::named(current ? "qiehuan_ic01" : "qiehuan_ic02"));
  } else if (entry.repeater) {
    cell->settingTitle->setText(entry.repeater->ssid);
    cell->statusLabel->setText(securityText("OrbWiFi扩展器"));
    cell->iconImage->setImage(Image::named(current ? "repeater_home_deviceList_blue" : "repeater_home_deviceList_black"));
  }
  // Both states are written out each time, because a reused cell may still carry the colour and
  // check mark of the row it showed before.
  cell->settingTitle->setTextColor(current ? Color::rgb(66, 139, 239) : Color::rgb(68, 68, 68));
  cell->arrowView->setHidden(!current);
  cell->setAccessibilityIdentifier(std::string("home.routers.").append(std::to_string(ip.row)));
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKRemoteRoutersListViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath ip) {
  // Asks again instead of relying on cellForRow, so the tint follows the manager's state at the
  // moment of display. The range check comes first because it guards the index.
  const bool current = ip.row >= 0 && ip.row < static_cast<int>(routers_.size()) &&
                       isCurrent(routers_[static_cast<std::size_t>(ip.row)]);
  cell.setBackgroundColor(current ? Color::rgb(237, 244, 254) : Color::whiteColor());
}

void VELKRemoteRoutersListViewController::didSelectRow(TableView&, IndexPath ip) {
  // The row number goes out as it came, and nothing happens once the delegate is gone.
  if (auto d = delegate.lock()) d->selectorSelectItemAtIndex(*this, ip.row);
}

// ---- menu ----------------------------------------------------------------------------------------------------

SelectorCell::SelectorCell() : TableViewCell(TableViewCellStyle::Default, "selector cell") {
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  containerView = make<View>(Rect{});
  iconImageView = make<ImageView>(Rect{});
  iconImageView->setBackgroundColor(Color::clear());
  nameLB = make<Label>(Rect{});
  nameLB->setFont(Font::system(15 * menuScale()));
  nameLB->setTextColor(Color::rgb(68, 68, 68));
  nameLB->setBackgroundColor(Color::clear());
  containerView->addSubview(iconImageView);
  containerView->addSubview(nameLB);
  contentView()->addSubview(containerView);
}

void SelectorCell::bindModel(const SelectorItem& item) {
  // An empty name must set an empty image, or a reused cell would keep the icon of its former row.
  iconImageView->setImage(item.iconStr.empty() ? Image() : Image::named(item.iconStr));
  nameLB->setText(item.selectorName);
  // Icon and text sizes feed the frames, so new content needs a new layout.
  setNeedsLayout();
}

void SelectorCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  containerView->setFrame({15, 0, b.width() - 30, b.height()});
  const Size icon = iconImageView->image().size();
  iconImageView->setFrame({0, (b.height() - icon.height) / 2, icon.width, icon.height});
  // The gap of 10 is added only when there is an icon: one 24 wide puts the text at x 34, while
  // without one the text starts at the container's left edge.
  const double x = icon.width > 0 ? iconImageView->frame().maxX() + 10 : iconImageView->frame().maxX();
  const Size text = text::measure(nameLB->text(), nameLB->font());
  nameLB->setFrame({x, (b.height() - text.height) / 2, text.width, text.height});
}

// Fills the entries at once, so they can be read before the view is loaded.
VELKAboutSelectorViewController::VELKAboutSelectorViewController() { initData(); }

void VELKAboutSelectorViewController::initData() {
  // Runs from the constructor and again from viewDidLoad; without clearing, each entry would
  // appear twice.
  items.clear();
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  // Stays -1 when no model can be found, which keeps the honour entry in the menu.
  std::int64_t model = -1;
  if (router && router->funcListInfo && router->funcListInfo->routerInfo) {
    model = router->funcListInfo->routerInfo->getCurrentDeviceModel();
  } else if (router && router->isLocalMode) {
    // The local model is asked for only in local mode and only if the router has no information of
    // its own; it may be missing too.
    if (auto local = manager.local_model_Info()) model = local->getDeviceModel();
  }
  // Leaving this entry out moves the others up. For model 5 "add repeater" is row 0, for model -1
  // it is row 1, so a row number alone doesn't identify an entry.
  if (model != 4 && model != 5 && model != 6 && model != 9) items.push_back({"home_menu_ic04", securityText("honor_star")});
  items.push_back({"repeater_icon_addwifi", securityText("add repeater")});
  items.push_back({"home_menu_ic02", securityText("user feed back")});
  items.push_back({"home_menu_ic03", securityText("about")});
}

void VELKAboutSelectorViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Rebuilds the entries because the current router may have changed since construction.
  initData();
  view()->setBackgroundColor(Color::rgb(241, 241, 241));
  tableView_ = make<TableView>(view()->bounds());
  tableView_->setAutoresizingMask(FlexibleSize | FlexibleMargins);
  tableView_->separatorStyle = TableViewSeparatorStyle::None;
  tableView_->setScrollEnabled(false);
  tableView_->showsVerticalScrollIndicator = false;
  auto self = std::static_pointer_cast<VELKAboutSelectorViewController>(shared_from_this());
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableView_);
  tableView_->reloadData();
}

std::optional<double> VELKAboutSelectorViewController::heightForRow(TableView&, IndexPath) { return 45 * menuScale(); }

std::shared_ptr<TableViewCell> VELKAboutSelectorViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<SelectorCell>(tv.dequeueReusableCell("selector cell"));
  if (cell) {
    // A reused cell may still have the separator lines of its earlier row. They are taken off
    // before lines are set up for the new one; a new cell has none to remove.
    for (int tag : {UITableViewCellSeperator::kTopLineTag, UITableViewCellSeperator::kBottomLineTag})
      if (auto line = UITableViewCellSeperator::findSubView(tag, *cell)) line->removeFromSuperview();
  } else {
    cell = make<SelectorCell>();
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  if (ip.row >= 0 && ip.row < static_cast<int>(items.size())) cell->bindModel(items[static_cast<std::size_t>(ip.row)]);
  cell->setAccessibilityIdentifier(std::string("home.menu.").append(std::to_string(ip.row)));
  return cell;
}

void VELKAboutSelectorViewController::didSelectRow(TableView&, IndexPath ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(items.size())) return;
  // Passes the localized name along with the row, since the row of an entry depends on the router
  // model.
  if (auto d = delegate.lock()) d->selectorControllerSelectItem(*this, items[static_cast<std::size_t>(ip.row)].selectorName, ip.row);
}

// ---- honour roll ---------------------------------------------------------------------------------------------

void VELKHonorViewController::viewDidLoad() {
  VELKBasePopViewController::viewDidLoad();
  setupUIs();
  loadHonorData();
}

// Creates the views that showLoading, hideLoading and showError use without a null check, so it
// has to run before loadHonorData.
void VELKHonorViewController::setupUIs() {
  auto panel = contentView();
  const Rect b = panel->bounds();
  if (closeBtn()) closeBtn()->setBackgroundImage(Image::named("btn_close_white"));
  bgView = make<ImageView>(b);
  bgView->setContentMode(ContentMode::ScaleAspectFill);
  panel->addSubview(bgView);
  panel->sendSubviewToBack(bgView);
  bgView->setHidden(true);
  defaultView = make<ImageView>(b);
  defaultView->setContentMode(ContentMode::ScaleAspectFill);
  defaultView->setImage(Image::named("honor-roll_loading"));
  panel->addSubview(defaultView);
  // Sent to the back after bgView and therefore lies beneath it. Once bgView is unhidden it covers
  // this placeholder, which needs no hiding of its own.
  panel->sendSubviewToBack(defaultView);
  errorImageView = make<ImageView>(Image::named("yichang_ic01_tan"));
  const Size e = errorImageView->image().size();
  // Sits 20 below the centre and anchors the text and the spinner as well. In a panel 400 high, a
  // picture 60 high spans y 190 to 250 and the text starts at 260.
  errorImageView->setFrame({(b.width() - e.width) / 2, (b.height() - e.height) / 2 + 20, e.width, e.height});
  errorImageView->setHidden(true);
  panel->addSubview(errorImageView);
  loadingTextLB = make<Label>(Rect{0, errorImageView->frame().maxY() + 10, b.width(), 20});
  loadingTextLB->setText("加载中");
  loadingTextLB->setFont(Font::system(16 * menuScale()));
  loadingTextLB->setTextAlignment(TextAlignment::Center);
  // Zero lifts the limit on the number of lines, so that with word wrap a long message can break.
  loadingTextLB->setNumberOfLines(0);
  loadingTextLB->setLineBreakMode(LineBreakMode::WordWrap);
  loadingTextLB->setTextColor(Color::rgb(153, 153, 153));
  loadingTextLB->setBackgroundColor(Color::clear());
  loadingTextLB->setHidden(true);
  panel->addSubview(loadingTextLB);
}

void VELKHonorViewController::showLoading() {
  loadingTextLB->setHidden(false);
  activityIndicator = make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
  // Borrows the error picture's frame; the two aren't shown together, as the spinner is removed
  // before an error appears.
  activityIndicator->setFrame(errorImageView->frame());
  Point c = activityIndicator->center();
  activityIndicator->setCenter({c.x, c.y + 8});
  activityIndicator->setColor(Color::rgb(0, 0, 0, 0.3));
  contentView()->addSubview(activityIndicator);
  activityIndicator->startAnimating();
}

// Has to come before showError, not after it: both use the same label, and this call would hide
// the message again.
void VELKHonorViewController::hideLoading() {
  loadingTextLB->setHidden(true);
  if (activityIndicator) activityIndicator->removeFromSuperview();
  activityIndicator.reset();
}

void VELKHonorViewController::showError() {
  errorImageView->setHidden(false);
  loadingTextLB->setHidden(false);
  loadingTextLB->setText(securityText("当前网速较慢，建议稍后重试"));
}

void VELKHonorViewController::loadHonorData() {
  showLoading();
  // The command's success handler holds this strong pointer, so the controller lives at least as
  // long as that handler. The download takes only the weak one, so the popup can go away meanwhile
  // and a late response is dropped.
  auto keep = std::static_pointer_cast<VELKHonorViewController>(shared_from_this());
  std::weak_ptr<VELKHonorViewController> weak = keep;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbHonorInfoGetterCommand>(), std::make_shared<VELKWebOrbHonorInfoParser>(),
      [keep, weak](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKWebOrbHonorInfo>>(result);
        if (!info || !*info || (*info)->honorURLStr.empty()) return;
        const std::string url = (*info)->honorURLStr;
        velk::net::HttpRequest request;
        request.url = url;
        request.method = velk::net::HttpMethod::Get;
        request.timeoutSeconds = 30;
        // This is 8 x 1,048,576 = 8,388,608 bytes, the most that a response may bring into memory.
        request.maxResponseBytes = 8u << 20;
        velk::net::HttpClient().send(std::move(request), [weak](const velk::net::HttpResponse& response,
                                                                const std::optional<velk::net::HttpError>& error) {
          auto s = weak.lock();
          if (!s) return;
          s->hideLoading();
          // The prefix test turns away an error page sent with status 200: "image/png" passes,
          // "text/html" doesn't. A rejected response and a body that yields no picture both end as
          // an empty image, so the one check below covers them.
          const Image picture = !error && response.statusCode == 200 && response.mimeType().rfind("image/", 0) == 0
                                    ? Image::picture(response.body, s->bgView->bounds().size)
                                    : Image();
          if (!picture) {
            // Puts up the slow network text first; it stays only for a timeout. A 404 answer, for
            // example, comes without an error object and gets the other text.
            s->showError();
            // Only a download that timed out was slow; otherwise the picture
            // is not there to be had (no such address, not a picture).
            if (!error || error->code != velk::net::HttpErrorCode::TimedOut)
              s->loadingTextLB->setText(securityText("honor picture unavailable"));
            return;
          }
          s->bgView->setImage(picture);
          s->bgView->setHidden(false);
        });
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        s->hideLoading();
        // Here the slow network text stays whatever the error was, as the command failed before
        // there was an address to load from.
        s->showError();
      });
}

// ---- help ----------------------------------------------------------------------------------------------------

void VELKHelpPopViewController::setUpUI() {
  // The base goes first because the content panel and the close button are used right after it.
  VELKBasePopViewController::setUpUI();
  auto panel = contentView();
  const Rect b = panel->bounds();
  bgView1 = make<View>(b);
  bgView1->setBackgroundColor(Color::clear());
  bgView1->layer().cornerRadius = 5;
  // The corner radius alone doesn't cut off subviews; clipping makes them follow the rounded edge.
  bgView1->setClipsToBounds(true);
  // Goes below the close button, since a view of the panel's full size on top of it would take its
  // taps.
  panel->insertSubviewBelow(bgView1, closeBtn());
  // Starts at 40 and ends 26 above the panel's lower edge, as 40 + (height - 66) = height - 26. A
  // panel 360 high gives a box 294 high.
  auto box = make<View>(Rect{0, 40, b.width(), b.height() - 36 - 30});
  box->setBackgroundColor(Color::clear());
  bgView1->addSubview(box);
  const double bw = box->bounds().width();
  const Font font = Font::system(16 * menuScale());
  routerDetectorLabel = make<Label>(Rect{0, 0, bw, 20});
  ssidLabel = make<Label>(Rect{0, 26, bw, 20});
  routerDetectorLabel->setText(securityText("请在无线局域网中选择"));
  ssidLabel->setText(securityText("名称为 OrbWiFi- 的无线网WiFi"));
  for (auto& l : {routerDetectorLabel, ssidLabel}) {
    l->setFont(font);
    l->setTextColor(Color::rgb(68, 68, 68));
    l->setTextAlignment(TextAlignment::Center);
    l->setBackgroundColor(Color::clear());
    box->addSubview(l);
  }
  const double top = ssidLabel->frame().maxY() + 30;
  // Fills what is left under the two lines, less a margin of 30. In a box 294 high, top is 26 + 20
  // + 30 = 76 and the picture gets 294 - 30 - 76 = 188; a low box gives 0 instead of a negative
  // height.
  logoImage = make<ImageView>(Rect{0, top, bw, std::max(0.0, box->bounds().height() - 30 - top)});
  logoImage->setContentMode(ContentMode::ScaleAspectFit);
  logoImage->setBackgroundColor(Color::clear());
  logoImage->setImage(Image::named("home_helpshow"));
  box->addSubview(logoImage);
}

namespace velk::home {
// Has to run before one of these screens is looked up by name. The names are plain strings, so
// renaming a class doesn't change them, and code that uses a name must match it exactly.
void registerHomeMenuScreens() {
  velk::ui::registerScreen<VELKHonorViewController>("VELKHonorViewController");
  velk::ui::registerScreen<VELKHelpPopViewController>("VELKHelpPopViewController");
  velk::ui::registerScreen<VELKRemoteRoutersListViewController>("VELKRemoteRoutersListViewController");
  velk::ui::registerScreen<VELKAboutSelectorViewController>("VELKAboutSelectorViewController");
}
}  // namespace velk::home
