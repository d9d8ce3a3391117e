/*
 * Lets a parent limit the hours in which a child's phone or computer may go online. An
 * introduction picks the child's sex, a list splits the router's devices into restricted and
 * unrestricted ones, and an editor changes one restriction. The chosen sex travels from the
 * introduction to the list and into the new entries it hands to the editor. The list joins two
 * independent router answers by MAC address, and needs both before it may call itself empty. The
 * editor changes the list only after the router has accepted a save, rename or delete, so the list
 * isn't fetched again.
 */
#include "security/children_screens.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cloud_query/cloud_query.h"
#include "core/common_utility.h"
#include "core/wifi_utility.h"
#include "devices/device_adapter.h"
#include "devices/device_util.h"
#include "platform/strings.h"
#include "security/cloud_naming.h"
#include "security/family_widgets.h"
#include "security/screen_parts.h"
#include "security/rules/security_rules.h"
#include "session/current_router.h"
#include "session/security_data_persister.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
namespace rules = velk::security_rules;

namespace {



// Both states share one image, so a press doesn't change the background. The button starts with an
// empty frame, and the caller has to place it.
std::shared_ptr<Button> markButton(const std::string& title) {
  auto b = make<Button>(Rect{});
  const Image mark = Image::named("device_admin_mark").stretchable(15, 8);
  b->setBackgroundImage(mark, StateNormal);
  b->setBackgroundImage(mark, StateHighlighted);
  b->setTitle(title);
  b->setTitleColor(Color::whiteColor());
  b->setTitleFont(Font::system(17 * velk::security_screens::fontFactor()));
  return b;
}

}  // namespace

// ---- the introduction ------------------------------------------------------------------

void VELKChildrenModeViewController::viewDidLoad() {
  // The page is laid out from both ends: the sex line hangs from the top, the button, bullets and
  // caption are stacked up from the bottom, and the pager takes what is left between them.
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("儿童上网保护")});
  const Rect c = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double W = c.width();
  auto self = std::static_pointer_cast<VELKChildrenModeViewController>(shared_from_this());

  prefixLabel_ = make<Label>(Rect{});
  prefixLabel_->setFont(Font::system(16 * velk::security_screens::fontFactor()));
  prefixLabel_->setTextColor(velk::security_screens::textGrey());
  prefixLabel_->setText(localizedString("您家的宝贝是："));
  view()->addSubview(prefixLabel_);
  sexLabel = make<Label>(Rect{});
  sexLabel->setFont(Font::system(16 * velk::security_screens::fontFactor()));
  sexLabel->setTextColor(velk::security_screens::textGrey());
  view()->addSubview(sexLabel);
  sexIndicator = make<ImageView>(Rect{});
  view()->addSubview(sexIndicator);

  // Button at the bottom, bullets above it, caption above those, the pager above all.
  const double buttonTop = c.maxY() - 40 - 44;
  detailButton = markButton(localizedString("开始管理宝贝的手机"));
  detailButton->setFrame({28, buttonTop, W - 56, 44});
  detailButton->setAccessibilityIdentifier("children.start");
  detailButton->addTarget(self, &VELKChildrenModeViewController::goDetail, TouchUpInside);
  view()->addSubview(detailButton);
  // The tops are worked out upwards from the button. With the content ending at 480, the button
  // starts at 396, the lower bullet at 345 and the upper one at 319, which puts the caption at
  // 274.
  const double lowerBottom = buttonTop - 35, lowerTop = lowerBottom - 16, upperTop = lowerTop - 10 - 16;
  // Centres dot and text as one group, so the text has to be measured first. With W 320, a dot 6
  // wide and a text of 149, x is (320 - 6 - 5 - 149) / 2 = 80 and the text starts at 91.
  auto bullet = [&](const std::string& text, double top) {
    auto dot = make<ImageView>(Image::named("point_blue"));
    auto l = make<Label>(Rect{});
    l->setFont(Font::system(14 * velk::security_screens::fontFactor()));
    l->setTextColor(velk::security_screens::textGrey());
    l->setText(localizedString(text));
    const Size ds = dot->image().size();
    const double tw = l->sizeThatFits({W, 16}).width;
    const double x = (W - ds.width - 5 - tw) / 2;
    dot->setFrame({x, top + (16 - ds.height) / 2, ds.width, ds.height});
    l->setFrame({x + ds.width + 5, top, tw, 16});
    view()->addSubview(dot);
    view()->addSubview(l);
  };
  bullet("学习时不上网，更专心", upperTop);
  bullet("睡觉前不上网，睡得更好", lowerTop);
  const double captionTop = upperTop - 30 - 15;
  auto caption = make<Label>(Rect{0, captionTop, W, 15});
  caption->setFont(Font::system(13 * velk::security_screens::fontFactor()));
  // The caption's blue (106,161,241) made deeper to read on the grey page.
  caption->setTextColor(Color::rgb(40, 100, 200));
  caption->setTextAlignment(TextAlignment::Center);
  caption->setNumberOfLines(0);
  caption->setText(localizedString("儿童保护功能帮您聪明的办到："));
  view()->addSubview(caption);

  const double lineTop = c.y() + 22;
  // The 25 taken off the bottom holds the gap of 15 and the page dots of 10, and the 50 is the
  // space between them and the caption. With content from 64 to 480 the pager runs from 134 to
  // 199, 65 high. On a shorter page the minimum of 60 wins, and the page dots move down with the
  // pager because they are placed from its frame.
  const double pagerTop = lineTop + 18 + 30, pagerBottom = captionTop - 50 - 25;
  sexPageView = make<VELKPageFlowView>(Rect{0, pagerTop, W, std::max(60.0, pagerBottom - pagerTop)}, datas, 120);
  sexPageView->setUp();
  sexPageView->setAccessibilityIdentifier("children.sexPager");
  // The screen owns the pager and the pager owns this callback, so a strong reference here would
  // keep both alive for good.
  std::weak_ptr<VELKChildrenModeViewController> weak = self;
  sexPageView->didScrollToPage = [weak](int page) {
    auto s = weak.lock();
    if (!s) return;
    // Page 1 stands for a girl and gives 0, while page 0 gives 1 for a boy. The callback also uses
    // pageControl, which is created further down, so it must not run before that.
    s->updateSex(page != 1 ? 1 : 0);
    s->pageControl->setCurrentPage(page);
  };
  view()->addSubview(sexPageView);
  pageControl = make<PageControl>(Rect{0, sexPageView->frame().maxY() + 15, W, 10});
  pageControl->setNumberOfPages(2);
  pageControl->pageIndicatorTintColor = Color::rgb(98, 98, 98, 0.5);
  pageControl->currentPageIndicatorTintColor = Color::rgb(107, 107, 107);
  pageControl->addTarget(self, &VELKChildrenModeViewController::selectPage, ValueChanged);
  view()->addSubview(pageControl);
  // Matches the pager's first page. It comes last because it fills and measures the labels made
  // above.
  updateSex(1);
}

// Centres the prefix, the sex word and the 15 wide icon as one line. With a width of 320, a prefix
// of 112 and a word of 32, the line is 161 long, so it starts at 79.5 and the icon sits at 225.5.
// It has to run again whenever the word changes, since the word's width moves the whole line.
void VELKChildrenModeViewController::layoutSexLine() {
  const Rect c = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double top = c.y() + 22;
  const double pw = prefixLabel_->sizeThatFits({c.width(), 18}).width;
  const double sw = sexLabel->sizeThatFits({c.width(), 18}).width;
  const double x = (c.width() - (pw + sw + 2 + 15)) / 2;
  prefixLabel_->setFrame({x, top, pw, 18});
  sexLabel->setFrame({x + pw, top, sw, 18});
  sexIndicator->setFrame({x + pw + sw + 2, top, 15, 18});
}

// The one place that changes currentSex here, so that word, icon and value stay in step. Zero
// means girl and any other value boy. The text is set before the layout because the layout
// measures it.
void VELKChildrenModeViewController::updateSex(std::int32_t value) {
  sexLabel->setText(localizedString(value != 0 ? "男孩" : "女孩"));
  sexIndicator->setImage(Image::named(value != 0 ? "icon_boy" : "icon_girl"));
  currentSex = value;
  layoutSexLine();
}

// Only moves the pager. The sex follows through the pager's didScrollToPage callback, so a tap on
// the dots and a swipe end in the same code.
void VELKChildrenModeViewController::selectPage(Control&) { sexPageView->scrollToPage(pageControl->currentPage(), true); }

// The sex is copied when the list is opened. A later swipe on the introduction affects only a list
// opened after it.
void VELKChildrenModeViewController::goDetail() {
  auto list = std::make_shared<VELKChildrenListViewController>();
  list->sex = currentSex;
  if (auto nav = navigationController()) nav->pushViewController(list, true);
}

// ---- rows of the list ------------------------------------------------------------------

VELKChildrenListTableViewCell::VELKChildrenListTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  // Only builds the views, with empty frames. Content comes from bindModel and positions from
  // layoutSubviews, because a row is reused for different devices and its size isn't known yet.
  setSelectionStyle(TableViewCellSelectionStyle::None);
  setBackgroundColor(Color::whiteColor());
  container = make<View>(Rect{});
  contentView()->addSubview(container);
  icon = make<ImageView>(Rect{});
  container->addSubview(icon);
  nameLabel = make<Label>(Rect{});
  nameLabel->setFont(Font::system(15 * velk::security_screens::fontFactor()));
  nameLabel->setTextColor(velk::security_screens::textGrey());
  container->addSubview(nameLabel);
  manageBtn = make<Button>(Rect{});
  manageBtn->setTitle(localizedString("管理上网时间"));
  // The title's blue (66,139,239) made deeper to read on the button's white.
  manageBtn->setTitleColor(Color::rgb(33, 105, 204));
  manageBtn->setTitleFont(Font::system(13 * velk::security_screens::fontFactor()));
  manageBtn->setBackgroundImage(Image::named("public_btn04").stretchable(5, 5), StateNormal);
  manageBtn->setBackgroundImage(Image::named("public_btn04_pre").stretchable(5, 5), StateHighlighted);
  container->addSubview(manageBtn);
}

// Relies on isPC and realDeviceName, which reDefineDevices fills before it reloads the table. A
// device without a name gets an empty label.
void VELKChildrenListTableViewCell::bindModel(const VELKWebOrbDeviceInfo& device) {
  icon->setImage(Image::named(device.isPC ? "devicelist_ic_pc" : "devicelist_ic_phone"));
  nameLabel->setText(device.realDeviceName.value_or(""));
  setNeedsLayout();
}

void VELKChildrenListTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double inset = velk::uikit::isWideScreen() ? 12.65 : 11;
  const double W = size().width - 2 * inset, H = size().height;
  container->setFrame({inset, 0, W, H});
  icon->setFrame({0, (H - 38) / 2, 38, 38});
  const Size screen = velk::ui::screen::bounds().size;
  // The button scales with the screen from a 320 by 480 base: 90 by 27 there, and on a width of
  // 375 it is floor(105.47) = 105 wide. Rounding down keeps its width a whole number.
  const double bw = std::floor(screen.width / 320 * 90), bh = screen.height / 480 * 27;
  manageBtn->setFrame({W - 5 - bw, (H - screen.height / 480 * 25) / 2, bw, bh});
  // The name may take at most 150 and has to end 4 before the button. In a row 320 wide with an
  // inset of 11 and a button of 90, the button starts at 203, which leaves 149 for the name. The
  // lower limit of 0 prevents a negative width in a very narrow row.
  const double nameWidth = std::min(150.0, std::max(0.0, manageBtn->frame().x() - 50 - 4));
  nameLabel->setFrame({50, (H - 20) / 2, nameWidth, 20});
}

VELKChildrenCardTableViewCell::VELKChildrenCardTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  // Row and content view are transparent so that the page colour shows in the margins
  // layoutSubviews leaves around the card.
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  container = make<View>(Rect{});
  container->setBackgroundColor(Color::whiteColor());
  container->layer().cornerRadius = 5;
  // Without clipping, the gradient, which fills the whole container, would paint over the rounded
  // corners.
  container->setClipsToBounds(true);
  container->layer().borderWidth = 0.5;
  contentView()->addSubview(container);
  // The shared card face is built inside the container. The cell keeps pointers to its parts,
  // because bindModel and layoutSubviews work on them directly.
  auto face = velk::family_widgets::addCardFace(*container, "", "arrows");
  gradientView = face.gradient;
  headView = face.head;
  nameLabel = face.name;
  badgeView = face.badge;
  periodLabel = face.firstLine;
  captionLabel = face.secondLine;
  arrowView = face.arrow;
}

void VELKChildrenCardTableViewCell::bindModel(const VELKWebOrbChildrenInfo& entry) {
  const bool boy = entry.sex != 0;
  headView->setImage(Image::named(boy ? "head_boy" : "head_girl"));
  // The alias wins over the plain name. For a device the router lists, reDefineDevices has already
  // put the device's display name into that alias.
  nameLabel->setText(entry.alias_name.empty() ? entry.name : entry.alias_name);
  periodLabel->setText(rules::periodText(entry));
  captionLabel->setText(rules::periodCaption(entry));
  // The card's blue (104,194,237 to 69,138,238) and rose (255,142,116 to
  // 245,107,168) in deeper shades, so that the white texts on them read.
  const Color top = boy ? Color::rgb(40, 100, 175) : Color::rgb(190, 70, 60);
  const Color bottom = boy ? Color::rgb(45, 110, 200) : Color::rgb(200, 60, 120);
  const Color line = bottom;
  gradientView->changeTopLeftColor(top, bottom, false);
  container->layer().borderColor = line;
  setNeedsLayout();
}

// The card is 10 lower than its row, which makes the gap between cards. In a row of 105 it is 95
// high; name, gap and badge take 20 + 8 + 25 = 53, so the name starts at 21, the badge at 49 and
// the badge's texts at 53.
void VELKChildrenCardTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double inset = velk::ui::screen::bounds().width() / 320 * 12;
  const double W = size().width - 2 * inset, H = size().height - 10;
  container->setFrame({inset, 5, W, H});
  gradientView->setFrame({0, 0, W, H});
  headView->setFrame({10, (H - 55) / 2, 55, 55});
  const Size arrow = arrowView->image().size();
  arrowView->setFrame({W - 10 - arrow.width, (H - arrow.height) / 2, arrow.width, arrow.height});
  const double x = 10 + 55 + 14;
  const double pw = periodLabel->sizeThatFits({W, 20}).width + 5;
  // An empty caption takes no width at all, not even the padding of 5, so the badge shrinks to the
  // period. A period text of 80 then gives a badge of 85 + 0 + 14 = 99.
  const double cw = captionLabel->text().empty() ? 0 : captionLabel->sizeThatFits({W, 20}).width + 5;
  const double textH = 17;
  const double badgeH = textH + 8, blockH = 20 + 8 + badgeH;
  const double top = (H - blockH) / 2;
  nameLabel->setFrame({x, top, std::max(0.0, W - x - 30), 20});
  badgeView->setFrame({x, top + 28, pw + cw + 14, badgeH});
  periodLabel->setFrame({x + 7, top + 28 + 4, pw, textH});
  captionLabel->setFrame({x + 7 + pw, top + 28 + 4, cw, textH});
}

// ---- the list --------------------------------------------------------------------------

std::shared_ptr<VELKChildrenListViewController> VELKChildrenListViewController::self() {
  // Works only while a shared_ptr owns the screen, so it can't be used from a constructor.
  return std::static_pointer_cast<VELKChildrenListViewController>(shared_from_this());
}

void VELKChildrenListViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("儿童上网保护")});
  view()->setBackgroundColor(velk::uikit::pageColor());
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  deviceTableView = make<TableView>(frame, TableViewStyle::Plain);
  deviceTableView->separatorStyle = TableViewSeparatorStyle::None;
  deviceTableView->showsVerticalScrollIndicator = false;
  deviceTableView->setBackgroundColor(velk::uikit::pageColor());
  // The extra space at the bottom lets the last row scroll clear of the screen's edge.
  deviceTableView->setContentInset({0, 0, velk::security_screens::sectionHeaderHeight(), 0});
  deviceTableView->registerCell("childrenCell", [](const std::string& id) {
    return make<VELKChildrenCardTableViewCell>(id);
  });
  deviceTableView->registerCell("deviceCell", [](const std::string& id) {
    return make<VELKChildrenListTableViewCell>(id);
  });
  deviceTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
  deviceTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
  view()->addSubview(deviceTableView);
  // The tip view covers the same area as the table, and the code shows one or the other. The call
  // also sets needConnectWiFiTipLB, which showNotConnectTip dereferences, so it has to come before
  // loadData.
  errorStatusView = velk::family_widgets::makeTipView(frame, &needConnectWiFiTipLB);
  errorStatusView->setHidden(true);
  view()->addSubview(errorStatusView);
  loadData();
}

void VELKChildrenListViewController::showNotConnectTip(const std::string& text) {
  velk::family_widgets::showTip(*needConnectWiFiTipLB, text);
}

// Sends two requests without waiting for the first, so the answers may come in either order. Each
// handler sets its own ready flag and leads to reDefineDevices, which works with whatever has
// arrived. The handlers hold the screen strongly, so it stays alive until they are released.
void VELKChildrenListViewController::loadData() {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    deviceTableView->setHidden(true);
    errorStatusView->setHidden(false);
    showNotConnectTip("请将手机连接到OrbCorvane器\nWiFi连接后可设置儿童保护");
    return;
  }
  // The spinner appears only while no device is known. It ends in reDefineDevices, once both ready
  // flags are set.
  if (allDeviceItems.empty()) setLoading(true);
  auto s = self();
  VELKDeviceAdapter::adapter().getDeviceListSuccess(
      [s](const VELKResult& result) {
        // Has to be set before any path reaches reDefineDevices, which reads the flag to decide
        // whether the waiting is over.
        s->deviceListReady = true;
        const auto* list = velkResultAs<VELKWebOrbDeviceList>(result);
        if (!list) {
          // A success without a list still ends the waiting once both answered.
          s->reDefineDevices();
          return;
        }
        s->allDeviceItems = *list;
        if (!list->empty()) {
          s->deviceTableView->setHidden(false);
          s->errorStatusView->setHidden(true);
          s->needConnectWiFiTipLB->setText("");
          // No redraw is needed here: startCloudQuery calls reDefineDevices itself, at once when
          // there is nothing to look up and otherwise when the records arrive.
          s->startCloudQuery();
        } else {
          s->reDefineDevices();
        }
      },
      [s](const VELKErrorRef& error) {
        CommonHandleError::doCommonHandleForError(*s, error);
        // A failure counts as an answer too. Otherwise one failed request would leave the spinner
        // up and hold back the decision whether the list is empty.
        s->deviceListReady = true;
        s->reDefineDevices();
      });
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbGetChildrenListCommand>(), std::make_shared<VELKWebOrbChildrenListParser>(),
      [s](const VELKResult& result) {
        s->childrenListReady = true;
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKWebOrbChildrenInfo>>>(result);
        if (list) {
          s->childrenItems = *list;
          // Unlike the device answer, this one redraws right away as well, so the cards appear
          // without waiting for the cloud. The names follow with a second redraw. A success
          // without a list leaves the present entries as they are.
          if (!list->empty()) s->startCloudQuery();
        }
        s->reDefineDevices();
      },
      [s](const VELKErrorRef& error) {
        CommonHandleError::doCommonHandleForError(*s, error);
        s->childrenListReady = true;
        s->reDefineDevices();
      });
}

// May run once for each router answer, and each time asks for the addresses that the data known by
// then calls for. A device and an entry that arrive at different times are therefore both covered.
void VELKChildrenListViewController::startCloudQuery() {
  const auto macs = velk::security_screens::macsToName(allDeviceItems, childrenItems);
  if (macs.empty()) {
    reDefineDevices();
    return;
  }
  auto s = self();
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [s](std::vector<CloudDeviceInfoRef> records) {
    velk::security_screens::applyCloudRecords(records, s->allDeviceItems, s->childrenItems,
                                              [](auto& e, VELKWebOrbDeviceInfo& named) {
                                                // A restricted entry has no naming rules of its own,
                                                // so its alias and name are put into a device
                                                // record, the device rules choose the display name,
                                                // and that goes back into the entry. This matters
                                                // for an entry whose device isn't in the router's
                                                // list; for the others reDefineDevices overwrites
                                                // the alias afterwards.
                                                named.alias = e.alias_name;
                                                named.name = e.name;
                                                VELKDeviceUtil::complexDeviceNameDefination(named);
                                                e.alias_name = named.realDeviceName.value_or("");
                                              });
    s->reDefineDevices();
  });
}

// Rebuilds what the table shows from allDeviceItems and childrenItems, and must follow each change
// to either. It may run any number of times, also before both answers are in. With five devices,
// two of them restricted and one of the others the admin's, it leaves two rows below the two
// cards.
void VELKChildrenListViewController::reDefineDevices() {
  if (deviceListReady && childrenListReady) setLoading(false);
  auto router = VELKRouterManager::manager().currentRouter();
  const bool local = router && router->isLocalMode;
  const std::string phone = local ? VELKWiFiUtility::getIPAddress(true) : std::string();
  for (auto& d : allDeviceItems) {
    d->isPC = d->is_wifi.value_or("") == "0";
    // Only in local mode is the phone's own address compared with the router's list. In other
    // modes isAdmin keeps the value it already had.
    if (local) d->isAdmin = d->ip.value_or("") == phone;
    // Sets realDeviceName, so it has to run for the devices before that name is copied into the
    // entries below.
    VELKDeviceUtil::complexDeviceNameDefination(*d);
  }
  deviceItems.clear();
  for (auto& d : allDeviceItems) {
    std::shared_ptr<VELKWebOrbChildrenInfo> entry;
    for (auto& e : childrenItems) {
      if (VELKCommonUtility::compareMac(e->mac, d->mac.value_or(""))) {
        entry = e;
        break;
      }
    }
    if (entry) {
      // The match is tested before isAdmin, so an admin device that is restricted still shows as a
      // card. Without a restriction it is left out, and the user isn't offered the limits for the
      // device in hand.
      entry->alias_name = d->realDeviceName.value_or("");
    } else if (!d->isAdmin) {
      deviceItems.push_back(d);
    }
  }
  auto& persister = VELKSecurityDataPersister::sharedInstance();
  // Once a restriction exists, the introduction is taken out of the navigation stack, so going
  // back from the list skips it. The flag is cleared first, which makes this happen once. The
  // stack is edited as a copy and set without animation, as the visible screen doesn't change.
  if (persister.isFirstUseChildrenMode() && !childrenItems.empty()) {
    persister.setFirstUseChildrenMode(false);
    if (auto nav = navigationController()) {
      auto stack = nav->viewControllers();
      auto it = std::find_if(stack.begin(), stack.end(), [](const auto& vc) {
        return vc->className() == "VELKChildrenModeViewController";
      });
      if (it != stack.end()) {
        stack.erase(it);
        nav->setViewControllers(stack, false);
      }
    }
  }
  // Both answers are required here, or the tip would flash up while one list is still on its way.
  // The table is reloaded although hidden, so that it keeps no rows for arrays that are now empty.
  if (deviceListReady && childrenListReady && childrenItems.empty() && deviceItems.empty()) {
    deviceTableView->setHidden(true);
    errorStatusView->setHidden(false);
    showNotConnectTip("家里还没有手机/电脑连上路由\n连接后可设置儿童保护");
    deviceTableView->reloadData();
    return;
  }
  deviceTableView->setHidden(false);
  errorStatusView->setHidden(true);
  deviceTableView->reloadData();
}

// The editor gets the entry object itself, not a copy. Entry and listVC are set before the push
// because the editor reads the entry while loading and reports its results through listVC.
void VELKChildrenListViewController::goToDeviceDetail(const std::shared_ptr<VELKWebOrbChildrenInfo>& entry) {
  auto editor = std::make_shared<VELKChildrenDetailInfoViewController>();
  editor->childrenInfo = entry;
  editor->listVC = self();
  if (auto nav = navigationController()) nav->pushViewController(editor, true);
}

void VELKChildrenListViewController::selectDevice(Control& sender) {
  const int row = sender.tag();
  // The row comes from the button's tag, set when the cell was drawn. The device list may have
  // become shorter since then: a tag of 2 with two devices left is ignored.
  if (row < 0 || row >= static_cast<int>(deviceItems.size())) return;
  const auto& device = deviceItems[static_cast<std::size_t>(row)];
  // A new entry carries no times; the editor's ok() takes them from its picker. It joins
  // childrenItems only after the router has accepted it.
  auto entry = std::make_shared<VELKWebOrbChildrenInfo>();
  entry->ip = device->ip.value_or("");
  entry->mac = device->mac.value_or("");
  entry->alias_name = device->realDeviceName.value_or("");
  entry->sex = sex;
  goToDeviceDetail(entry);
}

void VELKChildrenListViewController::updateChildrenItem(const std::shared_ptr<VELKWebOrbChildrenInfo>& entry,
                                                        int withAction) {
  // Replaces by removing and appending, so a changed entry moves to the end: saving A in A, B, C
  // gives B, C, A. Action 1 saves, and any other value only removes. After a removal
  // reDefineDevices finds no entry for the device and lists it among the plain rows again, unless
  // it is the admin's.
  auto it = std::find_if(childrenItems.begin(), childrenItems.end(), [&](const auto& e) {
    return VELKCommonUtility::compareMac(e->mac, entry->mac);
  });
  if (it != childrenItems.end()) childrenItems.erase(it);
  if (withAction == 1) childrenItems.push_back(entry);
  reDefineDevices();
  deviceTableView->setContentOffset({0, 0}, true);
}

void VELKChildrenListViewController::updateDeviceName(const std::string& mac, const std::string& withName) {
  // An empty address could match the wrong device and an empty name would blank a row, so both are
  // ignored.
  if (mac.empty() || withName.empty()) return;
  for (auto& d : allDeviceItems) {
    if (VELKCommonUtility::compareMac(d->mac.value_or(""), mac)) {
      // The name goes to the device and to the entry. reDefineDevices derives a card's name from
      // its device when there is one, so changing the entry alone would be undone, while an entry
      // without a listed device has only its own alias.
      d->alias = withName;
      break;
    }
  }
  for (auto& e : childrenItems) {
    if (VELKCommonUtility::compareMac(e->mac, mac)) {
      e->alias_name = withName;
      break;
    }
  }
  reDefineDevices();
  deviceTableView->setContentOffset({0, 0}, true);
}

// The cards are section 0 only while hasEntrySection() holds; otherwise the plain devices move up
// to section 0. The table methods below have to ask the same question, or rows and headers would
// be taken from the wrong list.
int VELKChildrenListViewController::numberOfSections(TableView&) { return hasEntrySection() ? 2 : 1; }

int VELKChildrenListViewController::numberOfRows(TableView&, int section) {
  if (hasEntrySection() && section == 0) return static_cast<int>(childrenItems.size());
  return static_cast<int>(deviceItems.size());
}

std::optional<double> VELKChildrenListViewController::heightForRow(TableView&, IndexPath ip) {
  // The card's 105 includes the 5 above and 5 below that its layout leaves free.
  return hasEntrySection() && ip.section == 0 ? 105.0 : 73.0;
}

std::optional<double> VELKChildrenListViewController::heightForHeader(TableView&, int section) {
  if (hasEntrySection() && section == 0) return velk::security_screens::sectionHeaderHeight();
  // Without plain devices their header disappears, and viewForHeader then returns no view for it.
  if (deviceItems.empty()) return 0.0;
  // Below the cards the header is taller, because viewForHeader puts a gap of 60 above the label.
  // Of the 93 that leaves 33 for the text, and of the 97.95 on a wide screen 37.95.
  return hasEntrySection() ? (velk::uikit::isWideScreen() ? 97.95 : 93.0) : velk::security_screens::sectionHeaderHeight();
}

std::shared_ptr<View> VELKChildrenListViewController::viewForHeader(TableView& tv, int section) {
  const double h = heightForHeader(tv, section).value_or(0);
  if (h <= 0) return nullptr;
  auto header = make<View>(Rect{0, 0, tv.size().width, h});
  header->setBackgroundColor(velk::uikit::pageColor());
  const bool entries = hasEntrySection() && section == 0;
  const double labelTop = !entries && hasEntrySection() ? 60 : 0;
  const double left = velk::uikit::isWideScreen() ? 12.65 : 11;
  auto l = make<Label>(Rect{left, labelTop, tv.size().width - left, velk::security_screens::sectionHeaderHeight()});
  l->setFont(Font::system(14 * velk::security_screens::fontFactor()));
  l->setTextColor(velk::security_screens::textGrey());
  l->setText(localizedString(entries ? " 限制上网时段的手机" : "家中其他手机"));
  header->addSubview(l);
  return header;
}

std::shared_ptr<TableViewCell> VELKChildrenListViewController::cellForRow(TableView& tv, IndexPath ip) {
  if (hasEntrySection() && ip.section == 0) {
    // The cast isn't checked at run time, so the identifier must be the one viewDidLoad registered
    // for this cell class.
    auto cell = std::static_pointer_cast<VELKChildrenCardTableViewCell>(tv.dequeueReusableCell("childrenCell", ip));
    if (ip.row < static_cast<int>(childrenItems.size())) cell->bindModel(*childrenItems[static_cast<std::size_t>(ip.row)]);
    cell->setAccessibilityIdentifier("children.card." + std::to_string(ip.row));
    return cell;
  }
  auto cell = std::static_pointer_cast<VELKChildrenListTableViewCell>(tv.dequeueReusableCell("deviceCell", ip));
  // A reused row first drops the separators it carried.
  while (auto line = UITableViewCellSeperator::findSubView(UITableViewCellSeperator::kTopLineTag, *cell))
    line->removeFromSuperview();
  if (ip.row < static_cast<int>(deviceItems.size())) cell->bindModel(*deviceItems[static_cast<std::size_t>(ip.row)]);
  // selectDevice finds its device through this tag, so it has to be set again on every reuse.
  cell->manageBtn->setTag(ip.row);
  // A reused row still carries the target from its last use. It is removed before being added
  // again, so that one tap opens one editor.
  cell->manageBtn->removeTarget(this);
  cell->manageBtn->addTarget(self(), &VELKChildrenListViewController::selectDevice, TouchUpInside);
  cell->manageBtn->setAccessibilityIdentifier("children.manage." + std::to_string(ip.row));
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKChildrenListViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (hasEntrySection() && ip.section == 0) {
    if (ip.row < static_cast<int>(childrenItems.size())) goToDeviceDetail(childrenItems[static_cast<std::size_t>(ip.row)]);
    return;
  }
  // A tap on the row does the same as its button. The checked cast also covers a row for which the
  // table has no cell.
  if (auto cell = std::dynamic_pointer_cast<VELKChildrenListTableViewCell>(tv.cellForRow(ip)))
    selectDevice(*cell->manageBtn);
}

// ---- the editor ------------------------------------------------------------------------

std::shared_ptr<VELKChildrenDetailInfoViewController> VELKChildrenDetailInfoViewController::self() {
  return std::static_pointer_cast<VELKChildrenDetailInfoViewController>(shared_from_this());
}

std::string VELKChildrenDetailInfoViewController::getDateString(int minutes) {
  // Turns minutes since midnight into the router's form. 1290 gives hour 21 and minute 30, and
  // 1440 wraps round to hour 0. A negative value gives an empty string.
  if (minutes < 0) return {};
  return rules::fourDigits(minutes / 60 % 24, minutes % 60);
}

void VELKChildrenDetailInfoViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // These stay empty until loadDeviceDetailInfo fills them, after the picker has been built. Until
  // then the header shows the picture without a name.
  hostName.clear();
  macStr.clear();
  ipStr.clear();
  auto s = self();
  view()->setBackgroundColor(Color::whiteColor());
  navigationBar()->setBackgroundColor(Color::clear());
  // The delete button is offered only for an entry that exists already; a new one has nothing to
  // delete.
  if (isExisting()) {
    navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("管理上网时间"),
                                std::vector<Image>{Image::named("btn_delete"), Image::named("btn_delete_pre")}});
  } else {
    navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("管理上网时间")});
  }
  const double W = view()->size().width, H = view()->size().height;
  const Rect content = getRealLayoutFrameByIsInnerNavigationBar(false);
  // The header takes 55/142 of the height. On a screen 480 high that is floor(185.9) = 185, and
  // the head picture starts at (185 - 117) / 2 + 33 = 67 and ends at 142.
  headerHeight_ = std::floor(H * 55 / 142);
  headerView = make<VELKGradientView>(Rect{0, 0, W, content.y() + headerHeight_ - content.y()});
  headerView->setFrame({0, 0, W, headerHeight_});
  headerView->setTopToBottom(true);
  headerView->changeTopLeftColor(Color::rgb(46, 107, 190), Color::rgb(26, 86, 173), false);
  // Inserted at the very back so that it also shows through the navigation bar, whose background
  // was made clear above.
  view()->insertSubview(headerView, 0);
  auto highlight = make<ImageView>(Image::named("home_bg_highlight"));
  highlight->setFrame({0, 0, W, std::floor(W * 200 / 320)});
  headerView->addSubview(highlight);

  const double headTop = (headerHeight_ - 117) / 2 + 33;
  headerLogoImageView = make<ImageView>(Rect{(W - 75) / 2, headTop, 75, 75});
  headerLogoImageView->layer().cornerRadius = 37.5;
  headerLogoImageView->layer().borderWidth = 5;
  headerLogoImageView->layer().borderColor = Color::whiteColor();
  headerLogoImageView->setClipsToBounds(true);
  view()->addSubview(headerLogoImageView);
  // A button without content lies over the picture and takes its taps, so it uses the same frame
  // and is added after it.
  headButton = make<Button>(headerLogoImageView->frame());
  headButton->setAccessibilityIdentifier("children.head");
  headButton->addTarget(s, &VELKChildrenDetailInfoViewController::chooseSex, TouchUpInside);
  view()->addSubview(headButton);
  headerNameLB = make<Label>(Rect{});
  headerNameLB->setFont(Font::system(17 * velk::security_screens::fontFactor()));
  headerNameLB->setTextColor(Color::whiteColor());
  headerNameLB->setTextAlignment(TextAlignment::Center);
  view()->addSubview(headerNameLB);
  editNameBtn = make<Button>(Rect{0, 0, 30, 30});
  editNameBtn->setImage(Image::named("device_btn_rename"), StateNormal);
  editNameBtn->setImage(Image::named("device_btn_rename_pre"), StateHighlighted);
  editNameBtn->setAccessibilityIdentifier("children.rename");
  editNameBtn->addTarget(s, &VELKChildrenDetailInfoViewController::beingRenameDevice, TouchUpInside);
  view()->addSubview(editNameBtn);

  auto band = make<Label>(Rect{0, headerHeight_, W, velk::security_screens::sectionHeaderHeight()});
  band->setBackgroundColor(velk::uikit::pageColor());
  band->setFont(Font::system(14 * velk::security_screens::fontFactor()));
  band->setTextColor(velk::security_screens::textGrey());
  band->setText(localizedString("   设置限制上网时间段"));
  view()->addSubview(band);

  const double contentTop = headerHeight_ + velk::security_screens::sectionHeaderHeight();
  const double okH = velk::uikit::isWideScreen() ? 50 : 44;
  const double okTop = H - (44 + std::floor(H / 24)) - okH;
  okButton = markButton(localizedString("确定"));
  okButton->setFrame({27, okTop, W - 54, okH});
  okButton->setAccessibilityIdentifier("children.ok");
  okButton->addTarget(s, &VELKChildrenDetailInfoViewController::ok, TouchUpInside);
  view()->addSubview(okButton);

  // The picker comes on the next turn of the main queue, under a spinner.
  ShowToast::showToastAutoDismissParentView(*this, 4, "", false, view());
  // The user may leave the screen before the posted task runs. With a weak reference the task then
  // does nothing.
  std::weak_ptr<VELKChildrenDetailInfoViewController> weak = s;
  velk::RunLoop::main().post([weak, contentTop, okTop, W] {
    auto self = weak.lock();
    if (!self) return;
    self->time_picker = make<VELKTimeSpanPicker>(Rect{0, contentTop + 20, W, std::max(90.0, okTop - contentTop - 30)});
    self->time_picker->setUp();
    self->view()->addSubview(self->time_picker);
    const Rect p = self->time_picker->frame();
    // The word between the two times is centred on the picker's own frame, and is added after the
    // picker so that it lies on top.
    auto to = make<Label>(Rect{p.midX() - 10, p.midY() - 10, 20, 20});
    to->setFont(Font::system(15 * velk::security_screens::fontFactor()));
    to->setTextColor(velk::security_screens::textGrey());
    to->setTextAlignment(TextAlignment::Center);
    to->setText(localizedString("至"));
    self->view()->addSubview(to);
    ShowToast::dismissToast(*self);
    // Runs only now because it writes the times into the picker, which didn't exist before.
    self->loadDeviceDetailInfo();
  });

  // The rename overlay.
  blurView = make<VELKDimmingOverlay>(Rect{0, 0, W, H});
  blurView->setAccessibilityIdentifier("children.renameOverlay");
  blurView->addTarget(s, &VELKChildrenDetailInfoViewController::blurTapped, TouchUpInside);
  // Box and button share one row. With W 320 the box is 208 wide and ends at 228, and the button
  // covers 238 to 298. The field inside the box keeps 10 free on both sides.
  auto box = make<View>(Rect{20, 100, W - 112, 44});
  box->setBackgroundColor(Color::whiteColor());
  blurView->addSubview(box);
  headerNameTF = make<TextField>(Rect{10, 0, W - 132, 44});
  headerNameTF->setFont(Font::system(17 * velk::security_screens::fontFactor()));
  headerNameTF->setTextColor(velk::security_screens::textGrey());
  headerNameTF->clearButtonMode = TextFieldViewMode::WhileEditing;
  headerNameTF->returnKeyType = ReturnKeyType::Done;
  headerNameTF->setAccessibilityIdentifier("children.nameField");
  headerNameTF->setDelegate(std::static_pointer_cast<TextFieldDelegate>(s));
  box->addSubview(headerNameTF);
  renameOkButton = markButton(localizedString("确定"));
  renameOkButton->setFrame({box->frame().maxX() + 10, 100, 60, 44});
  renameOkButton->setAccessibilityIdentifier("children.renameOk");
  renameOkButton->addTarget(s, &VELKChildrenDetailInfoViewController::okToChanged, TouchUpInside);
  blurView->addSubview(renameOkButton);
  blurView->setHidden(true);
  view()->addSubview(blurView);

  // The head choice overlay.
  sexChooseBlurView = make<VELKDimmingOverlay>(Rect{0, 0, W, H});
  sexChooseBlurView->setAccessibilityIdentifier("children.headOverlay");
  sexChooseBlurView->addTarget(s, &VELKChildrenDetailInfoViewController::sexblurTapped, TouchUpInside);
  // The pictures scale with the screen height, from 75 at 480 to 104 at 667. The two with the gap
  // of 20 are centred: for H 480 the boy starts at 155 and the girl at 250.
  const double side = std::floor(velk::ui::screen::bounds().height() / 480 * 75);
  const double top = (H - 2 * side - 20) / 2;
  boyButton = make<Button>(Rect{(W - side) / 2, top, side, side});
  boyButton->setImage(Image::named("head_boy"));
  boyButton->setAccessibilityIdentifier("children.boy");
  boyButton->addTarget(s, &VELKChildrenDetailInfoViewController::selectBoy, TouchUpInside);
  girlButton = make<Button>(Rect{(W - side) / 2, top + side + 20, side, side});
  girlButton->setImage(Image::named("head_girl"));
  girlButton->setAccessibilityIdentifier("children.girl");
  girlButton->addTarget(s, &VELKChildrenDetailInfoViewController::selectGirl, TouchUpInside);
  sexChooseBlurView->addSubview(boyButton);
  sexChooseBlurView->addSubview(girlButton);
  sexChooseBlurView->setHidden(true);
  view()->addSubview(sexChooseBlurView);
  // The methods below dereference childrenInfo, so a screen opened without an entry gets an empty
  // one.
  if (!childrenInfo) childrenInfo = std::make_shared<VELKWebOrbChildrenInfo>();
  refreshUI();
}

void VELKChildrenDetailInfoViewController::viewDidLayoutSubviews() {
  // The picker and its label are added by the posted task, after the overlays, and would otherwise
  // lie above them. Raising the overlays on each layout restores the order.
  VELKBaseViewController::viewDidLayoutSubviews();
  if (blurView) view()->bringSubviewToFront(blurView);
  if (sexChooseBlurView) view()->bringSubviewToFront(sexChooseBlurView);
  // The overlays dim the screen below its bar: the back arrow stays a way out.
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());
}

void VELKChildrenDetailInfoViewController::loadDeviceDetailInfo() {
  macStr = childrenInfo->mac;
  ipStr = childrenInfo->ip;
  hostName = childrenInfo->alias_name.empty() ? childrenInfo->name : childrenInfo->alias_name;
  // A new entry starts with 21:00 to 0:00, which is 1260 and 0 minutes. An existing one shows its
  // own times, 21 and 30 becoming 1290, and a time that can't be read counts as 0:00.
  int start = 21 * 60, end = 0;
  if (isExisting()) {
    auto a = rules::readFourDigits(childrenInfo->start_time);
    auto b = rules::readFourDigits(childrenInfo->end_time);
    start = a ? a->first * 60 + a->second : 0;
    end = b ? b->first * 60 + b->second : 0;
  }
  if (time_picker) {
    time_picker->setFrom(start);
    time_picker->setTo(end);
  }
  refreshUI();
}

void VELKChildrenDetailInfoViewController::refreshUI() {
  headerLogoImageView->setImage(Image::named(childrenInfo && childrenInfo->sex != 0 ? "head_boy" : "head_girl"));
  headerNameLB->setText(hostName);
  const double W = view()->size().width;
  const Size fit = headerNameLB->sizeThatFits({W, 100});
  // A name wider than 200 is held to 200 by 30. With W 320 it then runs from 60 to 260 and the
  // rename button follows at 263, so the button moves with the length of the name.
  const double w = std::min(200.0, fit.width), h = fit.width > 200 ? 30 : fit.height;
  const double top = headerLogoImageView->frame().maxY() + (velk::ui::screen::bounds().height() <= 480 ? 15 : 21);
  headerNameLB->setFrame({(W - w) / 2, top, w, h});
  editNameBtn->setFrame({headerNameLB->frame().maxX() + 3, top - 4, 30, 30});
}

void VELKChildrenDetailInfoViewController::chooseSex() { sexChooseBlurView->setHidden(false); }

// Changes only the entry and the picture. The router learns of it when ok() sends the sex together
// with the times.
void VELKChildrenDetailInfoViewController::selectBoy() {
  childrenInfo->sex = 1;
  refreshUI();
  sexChooseBlurView->setHidden(true);
}

void VELKChildrenDetailInfoViewController::selectGirl() {
  childrenInfo->sex = 0;
  refreshUI();
  sexChooseBlurView->setHidden(true);
}

void VELKChildrenDetailInfoViewController::sexblurTapped() { sexChooseBlurView->setHidden(true); }

void VELKChildrenDetailInfoViewController::beingRenameDevice() {
  // The field is filled afresh on each opening, so text left over from an abandoned rename doesn't
  // come back.
  headerNameTF->setText(hostName);
  blurView->setHidden(false);
  headerNameTF->becomeFirstResponder();
}

void VELKChildrenDetailInfoViewController::blurTapped() {
  headerNameTF->resignFirstResponder();
  blurView->setHidden(true);
}

bool VELKChildrenDetailInfoViewController::textFieldShouldReturn(TextField& field) {
  // The Return key only closes the keyboard. The rename itself needs the button beside the field.
  field.resignFirstResponder();
  return true;
}

void VELKChildrenDetailInfoViewController::okToChanged() {
  // The keyboard closes even when rename() refuses the name. The overlay then stays open with the
  // text, ready for another try.
  rename();
  headerNameTF->resignFirstResponder();
}

// Works apart from ok(): an accepted name is kept even if the user leaves without saving the
// times. The request goes out under macStr, so loadDeviceDetailInfo must have run before.
void VELKChildrenDetailInfoViewController::rename() {
  const std::string name = rules::trimName(headerNameTF->text());
  const std::string problem = rules::renameProblem(name);
  // An empty string means the name is acceptable; anything else is the message to show. The toast
  // goes into the overlay, which covers the rest of the screen.
  if (!problem.empty()) {
    ShowToast::showToastAutoDismissParentView(*this, 1, problem, true, blurView);
    return;
  }
  headerNameTF->resignFirstResponder();
  blurView->setHidden(true);
  setLoading(true);
  std::weak_ptr<VELKChildrenDetailInfoViewController> weak = self();
  VELKDeviceAdapter::adapter().renameDeviceWithName(
      name, macStr,
      [weak, name](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        // The shown name changes only after the router has accepted it, so a failure leaves the
        // old one in place.
        s->hostName = name;
        s->refreshUI();
        s->setLoading(false);
        ShowToast::showToast(*s, 1, "修改成功");
        // The list may be gone by now, hence the lock. It updates its device and its entry, so the
        // new name is there when the user goes back.
        if (auto list = s->listVC.lock()) list->updateDeviceName(s->childrenInfo->mac, s->hostName);
      },
      [weak](const VELKErrorRef& error) {
        auto s = weak.lock();
        if (!s) return;
        s->setLoading(false);
        ShowToast::showToast(*s, 1, "修改失败");
        CommonHandleError::doCommonHandleForError(*s, error);
      });
}

void VELKChildrenDetailInfoViewController::ok() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  // Until the posted task has built the picker there are no times to send.
  if (!time_picker) return;
  // A separate entry is filled, not childrenInfo, which the list may share. If the request fails,
  // the list still shows the old times.
  auto entry = std::make_shared<VELKWebOrbChildrenInfo>();
  entry->alias_name = hostName;
  entry->ip = childrenInfo->ip;
  entry->mac = childrenInfo->mac;
  entry->start_time = getDateString(time_picker->from());
  entry->end_time = getDateString(time_picker->to());
  entry->sex = childrenInfo->sex;
  // The editor offers no choice of days, so the period is the same for whatever it saves.
  entry->period = rules::kAllDays;
  auto command = velk::api::newCommand<VELKWebOrbAddChildrenCommand>();
  command->info = entry;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  const bool existing = isExisting();
  std::weak_ptr<VELKChildrenDetailInfoViewController> weak = self();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [weak, entry, existing](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        // The list is updated before the pop, so it already shows the entry when it comes into
        // view.
        if (auto list = s->listVC.lock()) list->updateChildrenItem(entry, 1);
        // Attached to the window because this screen is popped right after, and a toast inside it
        // would vanish with it.
        ShowToast::showToastAttachToWindow(*s, 1, existing ? "修改成功！" : "添加成功！", true);
        if (auto nav = s->navigationController()) nav->popViewController(true);
      },
      [weak](const VELKErrorRef& error) {
        // The screen stays open after a failure with its name and times, so the user can press the
        // button again.
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
      });
}

void VELKChildrenDetailInfoViewController::rightNavItemPressed() {
  auto toast = hud();
  // While a toast is visible, for instance during a save, the delete button does nothing, so the
  // two requests don't overlap.
  if (toast && toast->alpha() > 0) return;
  deleteChildren();
}

void VELKChildrenDetailInfoViewController::deleteChildren() {
  using velk::uikit::AlertView;
  // The alert isn't owned by this screen and may outlast it, so its button holds only a weak
  // reference.
  std::weak_ptr<VELKChildrenDetailInfoViewController> weak = self();
  auto alert = std::make_shared<AlertView>(localizedString("温馨提示"), localizedString("确定删除？"));
  alert->addButtonWithTitle(localizedString("暂不删除"), AlertView::ButtonTypeCancel,
                            [](AlertView&) -> std::optional<std::string> { return std::nullopt; });
  alert->addButtonWithTitle(localizedString("删除"), AlertView::ButtonTypeDefault,
                            [weak](AlertView&) -> std::optional<std::string> {
                              if (auto s = weak.lock()) s->doDelete();
                              return std::nullopt;
                            });
  alert->show();
}

void VELKChildrenDetailInfoViewController::doDelete() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto command = velk::api::newCommand<VELKWebOrbDeleteChildrenCommand>();
  // The MAC address alone tells the router which entry to remove.
  command->mac = childrenInfo->mac;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::weak_ptr<VELKChildrenDetailInfoViewController> weak = self();
  auto entry = childrenInfo;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [weak, entry](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        // Action 0 removes the entry from the list without adding it again.
        if (auto list = s->listVC.lock()) list->updateChildrenItem(entry, 0);
        ShowToast::showToastAttachToWindow(*s, 1, "删除成功！", true);
        if (auto nav = s->navigationController()) nav->popViewController(true);
      },
      [weak](const VELKErrorRef& error) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
      });
}
