/*
 * Builds a menu of network tools and opens the screen behind the row that is tapped. The
 * controller fills its item list first, then lays a gradient header over the top 42% of the height
 * and a table that cannot scroll over the rest; the table asks the controller for cells, heights
 * and taps. A tap is resolved by row number alone, so the order of the item list and the order of
 * the cases in the tap handler must stay the same. Three rows push their screen at once, while the
 * channel row first looks at the current router to choose between two screens.
 */
#include "api/router_identity.h"
#include "core/settings_keys.h"
#include "diagnosis/diagnosis_screens.h"
#include "diagnosis/screen_parts.h"
#include "platform/strings.h"
#include "platform/view/widgets.h"
#include "session/current_router.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using namespace velk::diagnosis::look;
using velk::localizedString;

namespace {
}  // namespace

VELKDiagnoseMainCell::VELKDiagnoseMainCell() : TableViewCell(TableViewCellStyle::Default, "cell") {
  contentView()->setBackgroundColor(Color::whiteColor());
  setBackgroundColor(Color::clear());
  // The pressed look is a view of its own because the cell's own background is clear.
  auto selected = make<View>();
  selected->setBackgroundColor(Color::rgb(238, 238, 238));
  setSelectedBackgroundView(selected);
  container = make<View>();
  container->setBackgroundColor(Color::clear());
  icon = make<ImageView>();
  title = make<Label>();
  title->setFont(Font::system(wide(16)));
  title->setTextColor(Color::rgb(68, 68, 68));
  subTitle = make<Label>();
  subTitle->setFont(Font::system(wide(12)));
  subTitle->setTextColor(Color::rgb(117, 117, 117));
  subTitle->setNumberOfLines(0);
  arrow = make<ImageView>(Image::named("settings_arrows"));
  for (const auto& v : std::vector<std::shared_ptr<View>>{icon, title, subTitle, arrow}) container->addSubview(v);
  contentView()->addSubview(container);
}

// Ends with a layout request because the icon's size comes from its image: a new picture moves the
// title and subtitle as well.
void VELKDiagnoseMainCell::bindModel(const VELKDiagnoseMainInfo& info) {
  icon->setImage(Image::named(info.logo));
  title->setText(info.mainTitle);
  subTitle->setText(info.subTitle);
  setNeedsLayout();
}

// Places everything from the icon outwards, so bindModel has to have set the image first. The
// title starts 16 to the right of the icon and level with its top, and the subtitle follows 4
// below the title.
void VELKDiagnoseMainCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  container->setFrame({wide(18), 0, b.width() - wide(36), b.height()});
  const double cw = container->frame().width(), ch = b.height();
  const Size is = icon->image().size();
  icon->setFrame({0, (ch - is.height) / 2, is.width, is.height});
  const Size arrowSize{wide(8), wide(12)};
  arrow->setFrame({cw - arrowSize.width, (ch - arrowSize.height) / 2, arrowSize.width, arrowSize.height});
  const double tx = icon->frame().maxX() + 16;
  const Size ts = title->sizeThatFits({cw - tx, 1000});
  title->setFrame({tx, icon->frame().y(), ts.width, ts.height});
  // Leaves a gap of 10 before the arrow. With cw 300, an arrow 8 wide and tx 56 the subtitle gets
  // 300 - 8 - 10 - 56 = 226.
  const double sw = cw - arrowSize.width - 10 - tx;
  const Size ss = subTitle->sizeThatFits({sw, 0});
  subTitle->setFrame({tx, title->frame().maxY() + 4, sw, ss.height + 5});
}

void VELKNetDiagnoseMainViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // Must come before setUpUI, whose reloadData reads the item list.
  initData();
  setUpUI();
}

// The position in this list is the row number that didSelectRow switches on, so inserting or
// moving an entry means changing the cases there too.
void VELKNetDiagnoseMainViewController::initData() {
  diagnoseTestItems = {
      {"icon_zhenduan", "一键诊断网络状态", "点一下就能解决上不了网的问题"},
      {"ic_app_center_channel_choose", "WiFi信道调节器", "动态监测信道拥塞状况，一键上网提速"},
      {"ic_app_center_test_speed", "宽带网速测试器", "基于超文本传输协议，精准评估家庭网带宽"},
      {"ic_app_center_power_adjust", localizedString("radio power adjust"), "独有Vireo内核信号增益，兼顾孕妇与穿墙"},
  };
}

void VELKNetDiagnoseMainViewController::setUpUI() {
  navigationBar()->setBackgroundColor(Color::clear());
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("network diagnose")});
  const Rect frame = getRealLayoutFrame();
  const double W = frame.width(), H = frame.height();
  const double headerHeight = H * 0.42;
  headerView = make<VELKGradientView>(Rect{0, 0, W, headerHeight});
  headerView->changeTopLeftColor(Color::rgb(46, 107, 190), Color::rgb(26, 86, 173), false);
  headerView->setTopToBottom(true);
  auto highlight = make<ImageView>(Rect{0, 0, W, headerHeight});
  highlight->setImage(Image::named("home_bg_highlight"));
  highlight->setContentMode(ContentMode::TopLeft);
  highlight->setClipsToBounds(true);
  headerView->addSubview(highlight);
  const double side = velk::uikit::isWideScreen() ? 172.5 : 150;
  auto router = make<ImageView>(Rect{(W - side) / 2, (headerHeight - side) / 2 + 23, side, side});
  router->setImage(Image::named("router"));
  headerView->addSubview(router);
  view()->insertSubview(headerView, 0);

  tableView = make<TableView>(Rect{0, headerHeight, W, H - headerHeight}, TableViewStyle::Plain);
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  tableView->setScrollEnabled(false);
  tableView->showsVerticalScrollIndicator = false;
  // Needs the controller to be owned by a shared_ptr already, so this cannot move into a
  // constructor.
  auto self = std::static_pointer_cast<VELKNetDiagnoseMainViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->insertSubview(tableView, 1);
  tableView->reloadData();
}

std::shared_ptr<TableViewCell> VELKNetDiagnoseMainViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<VELKDiagnoseMainCell>(tv.dequeueReusableCell("cell"));
  if (!cell) cell = make<VELKDiagnoseMainCell>();
  // A reused cell still carries the line from its last use; without the removal the lines would
  // pile up.
  if (auto old = cell->viewWithTag(UITableViewCellSeperator::kTopLineTag)) old->removeFromSuperview();
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  cell->bindModel(diagnoseTestItems[static_cast<std::size_t>(ip.row)]);
  cell->setAccessibilityIdentifier("diagnose.menu." + std::to_string(ip.row));
  return cell;
}

// The header takes 0.42 of the height, which leaves 0.58 for the table, and each of the four rows
// gets a quarter of that. For a height of 600 a row is 600 * 0.58 * 0.25 = 87. The table does not
// scroll, so a fifth row would need a new share here.
std::optional<double> VELKNetDiagnoseMainViewController::heightForRow(TableView&, IndexPath) {
  return view()->bounds().height() * 0.58 * 0.25;
}

void VELKNetDiagnoseMainViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  switch (ip.row) {
    case 0: goNetDiagnose(); break;
    case 1: goChannel(); break;
    case 2: goSpeedTest(); break;
    case 3: goPowerAdjust(); break;
    default: break;
  }
}

// Does nothing when the controller is not inside a navigation controller.
void VELKNetDiagnoseMainViewController::push(const std::string& className) {
  if (auto nav = navigationController()) nav->pushViewController(makeScreen(className), true);
}

void VELKNetDiagnoseMainViewController::goNetDiagnose() { push("VELKNetworkDiagnoseViewController"); }
void VELKNetDiagnoseMainViewController::goSpeedTest() { push("VELKNewSpeedViewController"); }
void VELKNetDiagnoseMainViewController::goPowerAdjust() { push("VELKRadioPowerAdjustViewController"); }

void VELKNetDiagnoseMainViewController::goChannel() {
  // The check is given this screen and true; when it fails nothing is pushed.
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto router = VELKRouterManager::manager().currentRouter();
  if (router && router->funcListInfo) {
    const auto& info = router->funcListInfo->routerInfo;
    // A missing routerInfo counts as not dual, so such a router gets the plain channel screen.
    const bool dual = info && info->getCurrentDeviceModel() == 3;
    push(dual ? "VELKWiFiChnnelSetting5GViewController" : "VELKWiFiChannelSettingViewController");
    return;
  }
  // Without function info, error code 53 still leads to the plain channel screen instead of the
  // toast.
  if (router && router->funcListInfoErrCode == 53) {
    push("VELKWiFiChannelSettingViewController");
    return;
  }
  ShowToast::showToast(*this, 1, "暂未能完整获取路由器相关信息，请稍后再试");
  // Asks for the info again on a later turn of the main loop, so a later tap may find it and get
  // past this point.
  velk::RunLoop::main().post([] { VELKRouterManager::manager().requestFuncListInfo(); });
}
