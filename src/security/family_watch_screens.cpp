/*
 * Runs the family watch feature: a list of watched members on swipeable cards, a screen for
 * picking further devices, and a pop-up card with a sentence about one watched device. Both table
 * screens check the router, ask for the device list and the family list together, have names
 * filled in by a cloud query, and turn the stored lists into rows in reDefineDevices. The list
 * screen gathers answers in temp lists and copies them to the shown ones in that last step. The
 * add screen hands its chosen MACs to its delegate, the list, which sends the command and loads
 * again.
 */
#include "security/family_watch_screens.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cloud_query/cloud_query.h"
#include "api/router_identity.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/settings_keys.h"
#include "core/wifi_utility.h"
#include "devices/device_adapter.h"
#include "devices/device_util.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "security/cloud_naming.h"
#include "security/screen_parts.h"
#include "session/current_router.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
namespace rules = velk::security_rules;

namespace {

// The card's flat blue (69,138,238) in a deeper shade, so that its white texts read.
const Color kCardBlue = Color::rgb(45, 110, 200);

// Both screens show this text when the router check fails, before any request is sent.
constexpr const char* kNotConnected = "请将手机连接到OrbCorvane器\nWiFi连接并登陆Orb账号后可设置家人特别关注";


// Translates the text itself, so callers pass the untranslated string. The label starts at 11 and
// is 11 narrower, which keeps its right edge on the header's: a width of 320 gives a label of 309.
// The height must stay the one that heightForHeader returns.
std::shared_ptr<View> sectionHeader(double width, const std::string& text) {
  auto header = make<View>(Rect{0, 0, width, velk::security_screens::sectionHeaderHeight()});
  header->setBackgroundColor(velk::uikit::pageColor());
  auto l = make<Label>(Rect{11, 0, width - 11, velk::security_screens::sectionHeaderHeight()});
  l->setFont(Font::system(14 * velk::security_screens::fontFactor()));
  l->setTextColor(velk::security_screens::textGrey());
  l->setText(localizedString(text));
  header->addSubview(l);
  return header;
}

// Both lists, asked together; each answer (or failure) goes to its own handler.
template <typename Screen>
void askBothLists(const std::shared_ptr<Screen>& s, std::function<void(const VELKResult*)> devices,
                  std::function<void(const VELKResult*)> family) {
  // A failure is told (the common reaction) before the list shows what it has.
  VELKDeviceAdapter::adapter().getDeviceListSuccess([s, devices](const VELKResult& r) { devices(&r); },
                                                    [s, devices](const VELKErrorRef& e) {
                                                      // The null result passed on below is the failure
                                                      // signal. The handlers of both screens test for it
                                                      // first and then go to reDefineDevices with the
                                                      // lists they already hold.
                                                      CommonHandleError::doCommonHandleForError(*s, e);
                                                      devices(nullptr);
                                                    });
  // Sent without waiting for the device list, so the two answers may come in either order and a
  // handler must not count on the other list being there. The captured pointer keeps the screen
  // alive until the answer.
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbGetFamilyListCommond>(), std::make_shared<VELKCGIFamilyListPaser>(),
      [s, family](const VELKResult& r) { family(&r); },
      [s, family](const VELKErrorRef& e) {
        CommonHandleError::doCommonHandleForError(*s, e);
        family(nullptr);
      });
}

using MemberList = std::vector<std::shared_ptr<VELKFamilyMemberInfo>>;

}  // namespace

// ---- the card ----------------------------------------------------------------------------

VELKFamilyWatchCardCell::VELKFamilyWatchCardCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  // The frames start empty because the cell has no final size yet; layoutSubviews sets them.
  swipeArea = make<ScrollView>(Rect{});
  swipeArea->showsHorizontalScrollIndicator = false;
  swipeArea->showsVerticalScrollIndicator = false;
  swipeArea->alwaysBounceHorizontal = true;
  contentView()->addSubview(swipeArea);
  deleteButton = make<Button>(Rect{});
  deleteButton->setBackgroundColor(Color::rgb(204, 40, 40));
  deleteButton->setTitle(localizedString("取消关注"));
  deleteButton->setTitleColor(Color::whiteColor());
  deleteButton->setTitleFont(Font::system(15 * velk::security_screens::fontFactor()));
  swipeArea->addSubview(deleteButton);
  containerView = make<View>(Rect{});
  containerView->setBackgroundColor(Color::whiteColor());
  containerView->layer().borderWidth = 0.5;
  containerView->layer().borderColor = kCardBlue;
  swipeArea->addSubview(containerView);
  auto face = velk::family_widgets::addCardFace(*containerView, "head_boy", "");
  gradientView = face.gradient;
  // The same colour is given twice, which leaves the card one flat blue instead of a gradient.
  gradientView->changeTopLeftColor(kCardBlue, kCardBlue, false);
  headView = face.head;
  nameLabel = face.name;
  bgIntroduceView = face.badge;
  // Despite their names, the first and second line do not stand one above the other:
  // layoutSubviews puts the time and the action side by side inside one badge.
  banNetworkTimeLabel = face.firstLine;
  introduceLabel = face.secondLine;
  arrowView = face.arrow;
}

// A separate step because shared_from_this() cannot be used in a constructor, where no shared
// pointer owns the object yet. The table's cell factory calls it straight after making the cell.
// Without it scrollViewDidEndDragging would not be reached, and a card would not snap open or
// shut.
void VELKFamilyWatchCardCell::setUp() {
  swipeArea->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(
      std::static_pointer_cast<VELKFamilyWatchCardCell>(shared_from_this())));
}

// Fills a new or reused cell. A member without a title gets a general name, so the card is not
// left nameless.
void VELKFamilyWatchCardCell::bindModel(const VELKFamilyMemberInfo& member) {
  const std::string title = rules::familyCardTitle(member);
  nameLabel->setText(title.empty() ? localizedString("家里的设备") : title);
  const auto time = member.getActionTimeDesc();
  // The time gets a leading space and the action below a trailing one, which adds room at the
  // outer ends of the badge, since layoutSubviews measures the padded texts.
  banNetworkTimeLabel->setText(time ? " " + *time : localizedString(" "));
  const auto action = member.getActionDesc();
  introduceLabel->setText(action ? *action + " " : std::string());
  // A reused cell may still be scrolled open from its former row. It is closed without animation,
  // so the new member does not appear with its delete button showing.
  setOpen(false, false);
  // The badge is as wide as its texts, so new texts need a new layout.
  setNeedsLayout();
}

void VELKFamilyWatchCardCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double W = size().width, H = size().height;
  swipeArea->setFrame({0, 0, W, H});
  // The content is wider than the cell by exactly the button, so the offset runs from 0 (closed)
  // to kButtonWidth (fully open). The button's frame starts at W, just outside the visible part of
  // a closed card.
  swipeArea->setContentSize({W + kButtonWidth, H});
  containerView->setFrame({0, 0, W, H});
  deleteButton->setFrame({W, 0, kButtonWidth, H});
  gradientView->setFrame({0, 0, W, H});
  headView->setFrame({10, (H - 55) / 2, 55, 55});
  const double x = 79;
  // Both widths are measured from the present texts, with 5 points to spare, so the badge grows
  // and shrinks with them.
  const double tw = banNetworkTimeLabel->sizeThatFits({W, 20}).width + 5;
  const double aw = introduceLabel->sizeThatFits({W, 20}).width + 5;
  const double th = banNetworkTimeLabel->sizeThatFits({W, 20}).height + 2;
  const double capsuleH = th + 9;
  // Name, gap and badge are centred as one block. With a measured text height of 18, th is 20, the
  // badge 29 and the block 57, so in a row of 105 the block starts at 24.
  const double block = 20 + 8 + capsuleH, top = (H - block) / 2;
  // The lower limit of 0 matters while the cell has no size: with W at 0 the sum would be -112.
  nameLabel->setFrame({x, top, std::max(0.0, W - x - 33), 20});
  // The sum comes to tw + aw + 16. With 60 and 40 the badge is 116 wide: 8 before the time, 2
  // between the texts and 6 after the action.
  bgIntroduceView->setFrame({x, top + 28, 8 + tw + 2 + aw + 6 - 8 + 8, capsuleH});
  banNetworkTimeLabel->setFrame({x + 8, top + 28 + 4, tw, th});
  introduceLabel->setFrame({x + 8 + tw + 2, top + 28 + 4, aw, th});
}

// The scroll offset is the one record of the open state; there is no flag beside it. The limit is
// the same half button as in scrollViewDidEndDragging, so both agree on what counts as open.
bool VELKFamilyWatchCardCell::isOpen() const { return swipeArea->contentOffset().x > kButtonWidth / 2; }

void VELKFamilyWatchCardCell::setOpen(bool open, bool animated) {
  swipeArea->setContentOffset({open ? kButtonWidth : 0, 0}, animated);
}

// commitDelete switches swiping off while a removal runs, and cellForRow switches it on again once
// isDeleting is cleared.
void VELKFamilyWatchCardCell::setSwipeEnabled(bool enabled) { swipeArea->setScrollEnabled(enabled); }

// Snaps the card to one of its two ends when the finger lifts. Past half the button's width it
// opens; at exactly half or less it closes.
void VELKFamilyWatchCardCell::scrollViewDidEndDragging(ScrollView&, bool) {
  setOpen(swipeArea->contentOffset().x > kButtonWidth / 2, true);
}

// ---- the list ----------------------------------------------------------------------------

std::shared_ptr<VELKFamilyWatchListViewController> VELKFamilyWatchListViewController::self() {
  // shared_from_this() gives the base type, so the pointer is cast down. The screen must already
  // be owned by a shared pointer, which rules out a call from its constructor.
  return std::static_pointer_cast<VELKFamilyWatchListViewController>(shared_from_this());
}

void VELKFamilyWatchListViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  initData();
  view()->setBackgroundColor(velk::uikit::pageColor());
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("家人特别关注"),
                              Image::named("common_add")});
  if (auto add = navigationBar()->rightBarButtonItem()) add->setAccessibilityIdentifier("family.add");
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  deviceTableView = make<TableView>(frame, TableViewStyle::Plain);
  deviceTableView->separatorStyle = TableViewSeparatorStyle::None;
  deviceTableView->showsVerticalScrollIndicator = false;
  deviceTableView->setBackgroundColor(velk::uikit::pageColor());
  // The factory runs setUp() as soon as the cell is owned by a shared pointer, the earliest moment
  // at which the cell can be its own scroll delegate.
  deviceTableView->registerCell("familyCell", [](const std::string& id) {
    auto cell = make<VELKFamilyWatchCardCell>(id);
    cell->setUp();
    return cell;
  });
  deviceTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
  deviceTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
  view()->addSubview(deviceTableView);
  // Also creates the tip label and stores it through the second argument. showNotConnectTip
  // dereferences that label, so this has to come before loadData.
  errorStatusView = velk::family_widgets::makeTipView(frame, &needConnectWiFiTipLB);
  errorStatusView->setHidden(true);
  view()->addSubview(errorStatusView);
  // Comes last because loadData touches the table and the tip view immediately when the router is
  // not available.
  loadData();
}

void VELKFamilyWatchListViewController::initData() {
  tempDeviceItems.clear();
  tempFamilyItems.clear();
  allDeviceItems.clear();
  familyItems.clear();
}

void VELKFamilyWatchListViewController::showNotConnectTip(const std::string& text) {
  velk::family_widgets::showTip(*needConnectWiFiTipLB, text);
}

// Used for the first load and again after a successful add or removal, so it must cope with cards
// already on screen.
void VELKFamilyWatchListViewController::loadData() {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    deviceTableView->setHidden(true);
    errorStatusView->setHidden(false);
    showNotConnectTip(kNotConnected);
    // A reload after a removal can end here, without reaching reDefineDevices, so the deletion
    // lock is lifted here as well.
    isDeleting = false;
    return;
  }
  // The loading sign is shown only while no devices have been taken over yet. A later reload
  // leaves the present cards visible without it.
  if (allDeviceItems.empty()) setLoading(true);
  auto s = self();
  askBothLists(
      s,
      [s](const VELKResult* r) {
        s->deviceListReady = true;
        if (!r) return s->reDefineDevices();
        const auto* list = velkResultAs<VELKWebOrbDeviceList>(*r);
        if (!list) return;
        // Kept in the temp list for now. The rows read familyItems, so the table stays consistent
        // until reDefineDevices copies both lists.
        s->tempDeviceItems = *list;
        if (list->empty()) return s->reDefineDevices();
        s->deviceTableView->setHidden(false);
        s->errorStatusView->setHidden(true);
        s->needConnectWiFiTipLB->setText("");
        // Each non-empty answer starts a query of its own, built from both temp lists as they
        // stand. The query started by the later answer therefore also covers what the earlier one
        // brought.
        s->startCloudQuery();
      },
      [s](const VELKResult* r) {
        s->familyListReady = true;
        if (!r) return s->reDefineDevices();
        const auto* list = velkResultAs<MemberList>(*r);
        if (!list) return;
        s->tempFamilyItems = *list;
        if (list->empty()) return s->reDefineDevices();
        s->startCloudQuery();
      });
}

void VELKFamilyWatchListViewController::startCloudQuery() {
  const auto macs = velk::security_screens::macsToName(tempDeviceItems, tempFamilyItems);
  if (macs.empty()) {
    isDeleting = false;
    return;
  }
  auto s = self();
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [s](std::vector<CloudDeviceInfoRef> records) {
    // The records are applied to the temp items in place. Devices receive their cloud fields
    // directly, while the function passed here runs for each member that a record names.
    velk::security_screens::applyCloudRecords(records, s->tempDeviceItems, s->tempFamilyItems,
                                              [](auto& m, VELKWebOrbDeviceInfo& named) {
                                                // The temporary record arrives with cloud fields
                                                // only. The member's own alias, name and label are
                                                // added so that the naming call can weigh them
                                                // together, and just the resulting name is taken
                                                // back, or an empty string if there is none.
                                                named.alias = m.alias;
                                                named.name = m.name;
                                                named.device_label = m.dev_label;
                                                VELKDeviceUtil::complexDeviceNameDefination(named);
                                                m.realDeviceName = named.realDeviceName.value_or("");
                                              });
    s->reDefineDevices();
  });
}

// The last step of a load. The choice between cards and tip depends on the members alone: a home
// with ten devices and no member still shows the tip.
void VELKFamilyWatchListViewController::reDefineDevices() {
  if (!tempFamilyItems.empty()) {
    deviceTableView->setHidden(false);
    errorStatusView->setHidden(true);
  } else {
    deviceTableView->setHidden(true);
    errorStatusView->setHidden(false);
    showNotConnectTip("家里还没有手机/电脑设置为家人特别关注, 添加关注后可进行管理");
  }
  setLoading(false);
  allDeviceItems = tempDeviceItems;
  // After the start, this is where familyItems changes, directly before the reload, so row count,
  // cell contents and getFamilyMemberMacs describe the same members.
  familyItems = tempFamilyItems;
  // Must come before reloadData, because cellForRow allows swiping according to isDeleting. In the
  // opposite order the rebuilt cards could stay locked.
  isDeleting = false;
  deviceTableView->reloadData();
}

// Reads the shown list, not the temp one, so it tells who is a member according to the cards on
// screen. Members without a MAC are left out.
std::vector<std::string> VELKFamilyWatchListViewController::getFamilyMemberMacs() const {
  std::vector<std::string> macs;
  for (const auto& m : familyItems)
    if (!m->mac.empty()) macs.push_back(m->mac);
  return macs;
}

// The delegate entry point: the add screen calls it with the chosen MACs and action 1.
void VELKFamilyWatchListViewController::updateFamilyItems(const std::vector<std::string>& macs, int withAction) {
  updateFamilyMemberItems(macs, withAction);
}

// Action 1 adds and every other value removes. MACs for which there is nothing to do are dropped
// first: with members A and B, adding B and C sends C only, and removing B and C sends B only.
void VELKFamilyWatchListViewController::updateFamilyMemberItems(const std::vector<std::string>& macs,
                                                                int withAction) {
  // Taken once, before any command goes out, so the whole call is judged against the same set of
  // members.
  const auto members = getFamilyMemberMacs();
  auto isMember = [&](const std::string& mac) { return std::find(members.begin(), members.end(), mac) != members.end(); };
  if (withAction == 1) {
    std::vector<std::string> adding;
    for (const auto& mac : macs)
      if (!isMember(mac)) adding.push_back(mac);
    doAddMacs(adding);
    return;
  }
  // Removals go out one command per MAC, whereas additions share a single command. Removing two
  // members therefore means two answers and two reloads.
  for (const auto& mac : macs)
    if (isMember(mac)) doDelMacs({mac});
}

// Does not touch familyItems. The new cards appear when the router's own list comes back through
// loadData, so the screen shows what the router holds and not what was asked for.
void VELKFamilyWatchListViewController::doAddMacs(const std::vector<std::string>& macs) {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  auto command = velk::api::newCommand<VELKWebOrbAddFamilyMemberCommand>();
  command->macs = macs;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto s = self();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGICommonSuccessParser>(),
      [s](const VELKResult&) {
        ShowToast::showToastAttachToWindow(*s, 0, "添加关注成功！", true);
        s->loadData();
        // Returns to the top of the list after an addition, wherever the user had scrolled before.
        s->deviceTableView->setContentOffset({0, 0}, true);
      },
      [s](const VELKErrorRef& error) { CommonHandleError::doCommonHandleForError(*s, error); });
}

void VELKFamilyWatchListViewController::doDelMacs(const std::vector<std::string>& macs) {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) {
    // Cleared before the reload so that the rebuilt cells can be swiped again. Binding them also
    // closes the card whose button was pressed.
    isDeleting = false;
    deviceTableView->reloadData();
    return;
  }
  auto command = velk::api::newCommand<VELKWebOrbDelFamilyMemberCommand>();
  command->macs = macs;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto s = self();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGICommonSuccessParser>(),
      [s](const VELKResult&) {
        ShowToast::showToastAttachToWindow(*s, 0, "取消关注成功！", true);
        // isDeleting stays set during this reload, so a second removal cannot start while the old
        // rows are still shown. The load clears it when it finishes.
        s->loadData();
      },
      [s](const VELKErrorRef& error) {
        CommonHandleError::doCommonHandleForError(*s, error);
        s->deviceTableView->reloadData();
        s->deviceTableView->setContentOffset({0, 0}, true);
        s->isDeleting = false;
      });
}

// The action of a card's delete button. The row was fixed when the cell was filled, so it is
// checked against the present list, and a second tap during a running removal is ignored.
void VELKFamilyWatchListViewController::commitDelete(int row) {
  if (isDeleting || row < 0 || row >= static_cast<int>(familyItems.size())) return;
  isDeleting = true;
  // No other card can be swiped meanwhile.
  for (auto& c : deviceTableView->visibleCells())
    if (auto card = std::dynamic_pointer_cast<VELKFamilyWatchCardCell>(c)) card->setSwipeEnabled(false);
  updateFamilyMemberItems({familyItems[static_cast<std::size_t>(row)]->mac}, 0);
}

// Closes the open cards among the visible cells and returns true if there was at least one, so a
// caller can tell whether anything changed.
bool VELKFamilyWatchListViewController::endEditing() {
  bool closed = false;
  for (auto& c : deviceTableView->visibleCells()) {
    auto card = std::dynamic_pointer_cast<VELKFamilyWatchCardCell>(c);
    if (card && card->isOpen()) {
      card->setOpen(false, true);
      closed = true;
    }
  }
  return closed;
}

// Closes open cards before the base class handles the back button; the result of endEditing is not
// needed here.
void VELKFamilyWatchListViewController::leftNavItemPressed() {
  endEditing();
  VELKBaseViewController::leftNavItemPressed();
}

// Each press makes a new add screen, so no earlier selection survives. The delegate is set before
// the push, and since the add screen has to lock it, the two screens do not keep each other alive.
void VELKFamilyWatchListViewController::rightNavItemPressed() {
  auto add = std::make_shared<VELKFamilyWatchAddViewController>();
  add->delegate = std::static_pointer_cast<VELKFamilyMemberAddDelegate>(self());
  if (auto nav = navigationController()) nav->pushViewController(add, true);
}

int VELKFamilyWatchListViewController::numberOfRows(TableView&, int) { return static_cast<int>(familyItems.size()); }

// A fixed height, within which the card's layout centres its head picture and text block.
std::optional<double> VELKFamilyWatchListViewController::heightForRow(TableView&, IndexPath) { return 105.0; }

// Height and view of the header both depend on familyItems being empty, so a header of zero height
// goes with no view at all. Change the two conditions together.
std::optional<double> VELKFamilyWatchListViewController::heightForHeader(TableView&, int) {
  return familyItems.empty() ? 0.0 : velk::security_screens::sectionHeaderHeight();
}

std::shared_ptr<View> VELKFamilyWatchListViewController::viewForHeader(TableView& tv, int) {
  if (familyItems.empty()) return nullptr;
  return sectionHeader(tv.size().width, " 您关注的设备");
}

std::shared_ptr<TableViewCell> VELKFamilyWatchListViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::static_pointer_cast<VELKFamilyWatchCardCell>(tv.dequeueReusableCell("familyCell", ip));
  if (ip.row < static_cast<int>(familyItems.size())) cell->bindModel(*familyItems[static_cast<std::size_t>(ip.row)]);
  // commitDelete can lock only the cells visible at that moment. A card that scrolls in while the
  // removal runs gets its lock here.
  cell->setSwipeEnabled(!isDeleting);
  cell->setAccessibilityIdentifier("family.card." + std::to_string(ip.row));
  cell->deleteButton->setAccessibilityIdentifier("family.unwatch." + std::to_string(ip.row));
  // A reused button still carries the action of its former row. Without this removal one tap would
  // run commitDelete for the old row as well as the new one.
  cell->deleteButton->removeTarget(this);
  // The screen owns the table, the table its cells, and the button this function. A strong pointer
  // here would close that circle and the screen would never be freed.
  std::weak_ptr<VELKFamilyWatchListViewController> weak = self();
  const int row = ip.row;
  cell->deleteButton->addTarget(this, [weak, row](Control&) {
    if (auto s = weak.lock()) s->commitDelete(row);
  }, TouchUpInside);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

// ---- the add screen ------------------------------------------------------------------------

VELKFamilyMemberListCell::VELKFamilyMemberListCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  setBackgroundColor(Color::whiteColor());
  containerView = make<View>(Rect{});
  contentView()->addSubview(containerView);
  deviceLogoImageView = make<ImageView>(Rect{});
  containerView->addSubview(deviceLogoImageView);
  deviceNameLB = make<Label>(Rect{});
  deviceNameLB->setFont(Font::system(15 * velk::security_screens::fontFactor()));
  deviceNameLB->setTextColor(velk::security_screens::textGrey());
  containerView->addSubview(deviceNameLB);
  deviceAdminBtn = make<Button>(Rect{});
  deviceAdminBtn->setBackgroundColor(Color::rgb(33, 105, 204));
  deviceAdminBtn->setTitle("我的");
  deviceAdminBtn->setTitleColor(Color::whiteColor());
  deviceAdminBtn->setTitleFont(Font::system(12));
  // This button serves as a plain mark. With interaction off it takes no touches of its own.
  deviceAdminBtn->setUserInteractionEnabled(false);
  deviceAdminBtn->setHidden(true);
  containerView->addSubview(deviceAdminBtn);
  manageBtn = make<Button>(Rect{});
  // The button draws its tick from its selected state, so cellForRow and selectDevice just set
  // that state and need not change the picture.
  manageBtn->setImage(Image::named("family_unselect"), StateNormal);
  manageBtn->setImage(Image::named("family_select"), StateSelected);
  containerView->addSubview(manageBtn);
}

// Relies on isPC, isAdmin and realDeviceName, which reDefineDevices sets on the record, so a
// device has to pass through there before it is bound.
void VELKFamilyMemberListCell::bindModel(const VELKWebOrbDeviceInfo& device) {
  deviceLogoImageView->setImage(Image::named(device.isPC ? "devicelist_ic_pc" : "devicelist_ic_phone"));
  deviceNameLB->setText(device.realDeviceName.value_or(""));
  deviceAdminBtn->setHidden(!device.isAdmin);
  // The room for the name depends on whether the mark is hidden, so the cell is laid out again
  // after each binding.
  setNeedsLayout();
}

void VELKFamilyMemberListCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double inset = velk::uikit::isWideScreen() ? 12.65 : 11;
  const double W = size().width - 2 * inset, H = size().height;
  containerView->setFrame({inset, 0, W, H});
  deviceLogoImageView->setFrame({0, (H - 38) / 2, 38, 38});
  // The name gives up 30 points when the mark is shown. At full length it then ends at 170 and the
  // mark at 208; without the mark the name may reach 200.
  const double limit = deviceAdminBtn->isHidden() ? 150 : 120;
  const double nw = std::min(limit, deviceNameLB->sizeThatFits({W, 20}).width);
  deviceNameLB->setFrame({50, (H - 20) / 2, nw, 20});
  deviceAdminBtn->setFrame({50 + nw + 5, (H - 16) / 2, 33, 16});
  const Size screen = velk::ui::screen::bounds().size;
  // The button grows with the screen. A width of 320 gives 90 points; a width of 414 gives 116.4,
  // rounded down to 116.
  const double bw = std::floor(screen.width / 320 * 90), bh = screen.height / 480 * 27;
  manageBtn->setFrame({W - 5 - bw, (H - screen.height / 480 * 25) / 2, bw, bh});
}

std::shared_ptr<VELKFamilyWatchAddViewController> VELKFamilyWatchAddViewController::self() {
  return std::static_pointer_cast<VELKFamilyWatchAddViewController>(shared_from_this());
}

void VELKFamilyWatchAddViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  initData();
  view()->setBackgroundColor(velk::uikit::pageColor());
  // The back arrow where a cancel text might stand: it leaves the same way,
  // dropping the selection, and every pushed screen has one.
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("添加家人关注"), localizedString("确定")});
  if (auto confirm = navigationBar()->rightBarButtonItem()) confirm->setAccessibilityIdentifier("family.confirm");
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  deviceTableView = make<TableView>(frame, TableViewStyle::Plain);
  deviceTableView->separatorStyle = TableViewSeparatorStyle::None;
  deviceTableView->showsVerticalScrollIndicator = false;
  deviceTableView->setBackgroundColor(velk::uikit::pageColor());
  deviceTableView->registerCell("deviceCell", [](const std::string& id) {
    return make<VELKFamilyMemberListCell>(id);
  });
  deviceTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
  deviceTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
  refreshHeaderView = make<VELKRefreshTableHeaderView>(frame);
  refreshHeaderView->delegate = std::static_pointer_cast<VELKRefreshTableHeaderDelegate>(self());
  // The refresh header lives inside the table, so it moves with the content and comes into view
  // when the list is pulled down.
  deviceTableView->addSubview(refreshHeaderView);
  refreshHeaderView->refreshLastUpdatedDate();
  view()->addSubview(deviceTableView);
  errorStatusView = velk::family_widgets::makeTipView(frame, &needConnectWiFiTipLB);
  errorStatusView->setHidden(true);
  view()->addSubview(errorStatusView);
  // Has to stay last: without a router, loadData uses the table, the tip and the refresh header
  // before it returns.
  loadData();
}

// The selection is dropped each time the screen appears, not just on the first load, so it starts
// again with nothing picked.
void VELKFamilyWatchAddViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  selectedItems.clear();
}

void VELKFamilyWatchAddViewController::initData() {
  allDeviceItems.clear();
  familyItems.clear();
  deviceItems.clear();
}

void VELKFamilyWatchAddViewController::showNotConnectTip(const std::string& text) {
  velk::family_widgets::showTip(*needConnectWiFiTipLB, text);
}

// Serves both the first load and a pull to refresh, so the paths that finish without rows must
// also end the refresh.
void VELKFamilyWatchAddViewController::loadData() {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) {
    deviceTableView->setHidden(true);
    errorStatusView->setHidden(false);
    showNotConnectTip(kNotConnected);
    // Ends a pull to refresh that ran into the missing router. Otherwise reloading would stay true
    // and the header would go on reporting a load.
    doneLoadingTableViewData();
    return;
  }
  if (allDeviceItems.empty()) setLoading(true);
  auto s = self();
  askBothLists(
      s,
      [s](const VELKResult* r) {
        s->deviceListReady = true;
        if (!r) return s->reDefineDevices();
        const auto* list = velkResultAs<VELKWebOrbDeviceList>(*r);
        if (!list) return;
        // Stored directly, without a temp list, because the rows here read deviceItems, which
        // reDefineDevices derives from this list and the family list.
        s->allDeviceItems = *list;
        if (list->empty()) return s->reDefineDevices();
        s->deviceTableView->setHidden(false);
        s->errorStatusView->setHidden(true);
        s->needConnectWiFiTipLB->setText("");
        s->startCloudQuery();
      },
      [s](const VELKResult* r) {
        s->familyListReady = true;
        if (!r) return s->reDefineDevices();
        const auto* list = velkResultAs<MemberList>(*r);
        if (!list) return;
        s->familyItems = *list;
        // No cloud query is needed for this answer: the members are not shown here, they serve to
        // filter out devices that are already watched. The rows are rebuilt at once to apply that
        // filter.
        s->reDefineDevices();
      });
}

void VELKFamilyWatchAddViewController::startCloudQuery() {
  const auto macs = velk::security_screens::macsToName(allDeviceItems, familyItems);
  // Without a MAC there is nothing to ask, so the rows are built directly; no query answer would
  // come to do it.
  if (macs.empty()) return reDefineDevices();
  auto s = self();
  // A counter and not a flag, because a refresh can start a second query while the first is still
  // running. It is raised before the call, so it is right even if the answer comes at once.
  ++namingsInFlight;
  KZCloudQuery::sharedInstance().asyncQueueQueryDevicesByMacs(macs, [s](std::vector<CloudDeviceInfoRef> records) {
    --s->namingsInFlight;
    // The entries here are already watched: only the devices are named.
    velk::security_screens::applyCloudRecords(records, s->allDeviceItems, s->familyItems,
                                              [](auto&, VELKWebOrbDeviceInfo&) {});
    s->reDefineDevices();
  });
}

// Derives the rows anew from allDeviceItems and familyItems. It may run several times in one load,
// after either answer and after the naming, and gives a usable result with whatever has arrived.
void VELKFamilyWatchAddViewController::reDefineDevices() {
  if (familyListReady && deviceListReady) setLoading(false);
  auto router = VELKRouterManager::manager().currentRouter();
  const bool local = router && router->isLocalMode;
  // The phone's own address is needed in local mode only. Outside it the string stays empty and
  // isAdmin keeps the value the record came with.
  const std::string phone = local ? VELKWiFiUtility::getIPAddress(true) : std::string();
  deviceItems.clear();
  for (auto& d : allDeviceItems) {
    // Only the text "0" makes the device a computer. A missing value reads as an empty string, so
    // the device counts as a phone.
    d->isPC = d->is_wifi.value_or("") == "0";
    if (local) d->isAdmin = d->ip.value_or("") == phone;
    // The name is worked out again on each pass, because the cloud fields it can draw on may have
    // arrived since the last one.
    VELKDeviceUtil::complexDeviceNameDefination(*d);
    const bool watched = std::any_of(familyItems.begin(), familyItems.end(), [&](const auto& m) {
      return VELKCommonUtility::compareMac(m->mac, d->mac.value_or(""));
    });
    // Already watched devices and the admin's own are left out. The pointer is shared with
    // allDeviceItems, so the row shows the very record that was updated above.
    if (!watched && !d->isAdmin) deviceItems.push_back(d);
  }
  // Both answers must be in before the list may be called exhausted. Otherwise a family list that
  // arrives first would show this text while the devices are still on their way.
  if (familyListReady && deviceListReady && deviceItems.empty()) {
    deviceTableView->setHidden(true);
    errorStatusView->setHidden(false);
    showNotConnectTip("家里目前手机/电脑均已添加家人关注\n新设备连接后可设置家人特别关注");
  } else {
    deviceTableView->setHidden(false);
    errorStatusView->setHidden(true);
  }
  doneLoadingTableViewData();
  deviceTableView->reloadData();
}

// Flips the button first and then follows its new state: selected adds the device, deselected
// removes it. The row comes from the button's tag, set in cellForRow, and is checked because the
// list may have become shorter since.
void VELKFamilyWatchAddViewController::selectDevice(Control& sender) {
  sender.setSelected(!sender.isSelected());
  const int row = sender.tag();
  if (row < 0 || row >= static_cast<int>(deviceItems.size())) return;
  const auto& device = deviceItems[static_cast<std::size_t>(row)];
  if (sender.isSelected()) {
    selectedItems.push_back(device);
  } else {
    removeItemFromSelectedItems(*device);
  }
}

void VELKFamilyWatchAddViewController::removeItemFromSelectedItems(const VELKWebOrbDeviceInfo& device) {
  // Compared by MAC and not by pointer, because a refresh replaces the device objects while the
  // selection still holds the earlier ones.
  auto it = std::find_if(selectedItems.begin(), selectedItems.end(),
                         [&](const auto& d) { return d->mac.value_or("") == device.mac.value_or(""); });
  if (it != selectedItems.end()) selectedItems.erase(it);
}

// Uses the same MAC comparison as the removal, so a row that shows a tick after a refresh can also
// be unticked.
bool VELKFamilyWatchAddViewController::selectedItemContainsDeviceInfo(const VELKWebOrbDeviceInfo& device) const {
  return std::any_of(selectedItems.begin(), selectedItems.end(),
                     [&](const auto& d) { return d->mac.value_or("") == device.mac.value_or(""); });
}

void VELKFamilyWatchAddViewController::reloadTableViewDataSource() {
  // Set before loadData, which can finish immediately when there is no router. Set afterwards, it
  // would overwrite the false from doneLoadingTableViewData and stay true.
  reloading = true;
  loadData();
}

void VELKFamilyWatchAddViewController::doneLoadingTableViewData() {
  // The flag is cleared before the header is told, so if the header asks
  // refreshTableHeaderDataSourceIsLoading it gets the finished state.
  reloading = false;
  refreshHeaderView->refreshScrollViewDataSourceDidFinishedLoading(*deviceTableView);
}

void VELKFamilyWatchAddViewController::refreshTableHeaderDidTriggerRefresh(VELKRefreshTableHeaderView&) {
  reloadTableViewDataSource();
}

std::vector<std::string> VELKFamilyWatchAddViewController::dumpFacts() const {
  // Ready means that both lists have been answered, failures included, and that no naming query is
  // running. With two queries out and one answered the result is still "lists=loading".
  return {deviceListReady && familyListReady && namingsInFlight == 0 ? "lists=ready" : "lists=loading"};
}

bool VELKFamilyWatchAddViewController::refreshTableHeaderDataSourceIsLoading(VELKRefreshTableHeaderView&) {
  return reloading;
}

void VELKFamilyWatchAddViewController::rightNavItemPressed() {
  // Leaving the screen may release its last other owner. This pointer keeps the object alive while
  // the lines below still read selectedItems and delegate.
  auto keep = self();
  VELKBaseViewController::leftNavItemPressed();
  if (selectedItems.empty()) return;
  // The delegate is held weakly and may be gone by now; then the selection is simply dropped.
  auto d = delegate.lock();
  if (!d) return;
  std::vector<std::string> macs;
  for (const auto& device : selectedItems) macs.push_back(device->mac.value_or(""));
  // The screen has already been left at this point. The receiver filters the MACs against its
  // members, sends the command and reloads its own list.
  d->updateFamilyItems(macs, 1);
}

int VELKFamilyWatchAddViewController::numberOfRows(TableView&, int) { return static_cast<int>(deviceItems.size()); }

std::optional<double> VELKFamilyWatchAddViewController::heightForRow(TableView&, IndexPath) { return 73.0; }

// Tests deviceItems just as viewForHeader does, so an empty list has neither height nor view for
// its header.
std::optional<double> VELKFamilyWatchAddViewController::heightForHeader(TableView&, int) {
  return deviceItems.empty() ? 0.0 : velk::security_screens::sectionHeaderHeight();
}

std::shared_ptr<View> VELKFamilyWatchAddViewController::viewForHeader(TableView& tv, int) {
  if (deviceItems.empty()) return nullptr;
  return sectionHeader(tv.size().width, "家中其他手机");
}

std::shared_ptr<TableViewCell> VELKFamilyWatchAddViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::static_pointer_cast<VELKFamilyMemberListCell>(tv.dequeueReusableCell("deviceCell", ip));
  // A reused cell may still hold separator lines from its former row. They are removed in a loop,
  // until none is found, before showSeparatorLine adds the one for this row.
  while (auto line = UITableViewCellSeperator::findSubView(UITableViewCellSeperator::kTopLineTag, *cell))
    line->removeFromSuperview();
  if (ip.row < static_cast<int>(deviceItems.size())) {
    const auto& device = deviceItems[static_cast<std::size_t>(ip.row)];
    cell->bindModel(*device);
    // Restores the tick from selectedItems, since a reused button still shows the state of the
    // device it stood for before.
    cell->manageBtn->setSelected(selectedItemContainsDeviceInfo(*device));
  }
  // selectDevice finds its device through this tag, so it has to be renewed whenever the cell is
  // given another row.
  cell->manageBtn->setTag(ip.row);
  cell->manageBtn->setAccessibilityIdentifier("family.pick." + std::to_string(ip.row));
  // With the earlier action still attached, one tap would call selectDevice twice, and the second
  // call would undo the first.
  cell->manageBtn->removeTarget(this);
  cell->manageBtn->addTarget(self(), &VELKFamilyWatchAddViewController::selectDevice, TouchUpInside);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

// A tap anywhere on the row acts like a tap on its button. The row is deselected at once because
// the tick, not the highlight, shows the choice. If the table has no cell for the row, nothing
// happens.
void VELKFamilyWatchAddViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (auto cell = std::dynamic_pointer_cast<VELKFamilyMemberListCell>(tv.cellForRow(ip))) selectDevice(*cell->manageBtn);
}

// The refresh header does not receive scroll events from here by itself. This method and
// scrollViewDidEndDragging pass them on so that it can follow a pull and start a refresh.
void VELKFamilyWatchAddViewController::scrollViewDidScroll(ScrollView& sv) {
  refreshHeaderView->refreshScrollViewDidScroll(sv);
}

void VELKFamilyWatchAddViewController::scrollViewDidEndDragging(ScrollView& sv, bool) {
  refreshHeaderView->refreshScrollViewDidEndDragging(sv);
}

// ---- the push card -----------------------------------------------------------------------

namespace {

// The Wi-Fi row centred in the card as one: icon, 5 points, name.
void centreWiFiRow(View& container, Label& ssid, ImageView& icon) {
  const double W = container.size().width, s = icon.size().width;
  // The text width is capped so that a long name stays inside the card. With W at 300 and an icon
  // of 30 the cap is 250, which puts the icon at 5 and ends the label at 295.
  const double t = std::min(ssid.sizeThatFits({W - 10 - s - 10, ssid.size().height}).width, W - 10 - s - 10);
  double x = 5, labelWidth = W - 10 - s - 10;
  if (s + 5 + t + 5 <= W) {
    labelWidth = t + 5;
    // With W at 300, an icon of 30 and a text of 100 the row counts as 140 wide. The icon starts
    // at 80 and the label runs from 115 to 220, so the margins on both sides are 80.
    x = W / 2 - (s + 5 + t + 5) / 2;
  }
  icon.setFrame({x, icon.frame().y(), s, s});
  ssid.setFrame({x + s + 5, ssid.frame().y(), labelWidth, ssid.size().height});
}

}  // namespace

// The base class goes first, because setupDefaultSubviews reads the size of contentView and places
// its views inside it.
void VELKFamilyWatchPushViewController::setUpUI() {
  VELKBasePopViewController::setUpUI();
  setupDefaultSubviews();
}

void VELKFamilyWatchPushViewController::setupDefaultSubviews() {
  const bool wide = velk::uikit::isWideScreen();
  const double k = wide ? 1.15 : 1.0;
  auto panel = contentView();
  const double W = panel->size().width, H = panel->size().height;
  whiteView = make<View>(Rect{0, 0, W, H});
  whiteView->setBackgroundColor(Color::whiteColor());
  whiteView->layer().cornerRadius = 5;
  whiteView->setClipsToBounds(true);
  // Inserted at the bottom of the panel, so subviews that are already there stay in front of the
  // white card.
  panel->insertSubview(whiteView, 0);
  // The band takes 590/1350 of the height, rounded down to whole points: a card 400 high gets a
  // band of 174.
  const double bandH = std::floor(H * 590 / 1350);
  // The band's pink (255,131,157) in a deeper shade, under a white title.
  auto band = make<View>(Rect{0, 0, W, bandH});
  band->setBackgroundColor(Color::rgb(200, 60, 95));
  whiteView->addSubview(band);
  // Added after the band and before the title, so it lies over the colour but under the text.
  auto sheen = make<ImageView>(Image::named("push_bg_gradient_white"));
  sheen->setFrame(band->frame());
  whiteView->addSubview(sheen);
  titleLabel = make<Label>(Rect{10, 10, W - 20, 20 * k});
  titleLabel->setFont(Font::system(16 * k));
  titleLabel->setTextColor(Color::whiteColor());
  titleLabel->setText(localizedString("家人特别关注提醒"));
  whiteView->addSubview(titleLabel);
  const Image picture = Image::named("push_icon_family");
  // The picture grows with the screen width: a factor of 0.8 at 320 points and 1.035 at 414.
  const double scale = 0.8 * velk::ui::screen::bounds().width() / 320;
  const double pw = std::floor(picture.size().width * scale), ph = std::floor(picture.size().height * scale);
  // Lifted by half its width, so a square picture has its centre on the lower edge of the band.
  // With a band of 174 and a picture of 100 it runs from 124 to 224.
  const Rect pictureFrame{(W - pw) / 2, bandH - std::floor(pw / 2), pw, ph};
  pictureView = make<ImageView>(picture);
  pictureView->setFrame(pictureFrame);
  whiteView->addSubview(pictureView);
  deviceIcon = make<ImageView>(pictureFrame);
  whiteView->addSubview(deviceIcon);
  const double s = 30 * k;
  routerImgView = make<ImageView>(Image::named("push_icon_router"));
  // Only the height of this row is final here. centreWiFiRow replaces the x positions of icon and
  // label later and keeps their y.
  routerImgView->setFrame({0, pictureFrame.y() - 50 * k, s, s});
  whiteView->addSubview(routerImgView);
  ssidLabel = make<Label>(Rect{s + 5, pictureFrame.y() - 50 * k, W - 20 - s, s});
  ssidLabel->setFont(Font::boldSystem(16 * k));
  ssidLabel->setTextColor(Color::whiteColor());
  whiteView->addSubview(ssidLabel);
  deviceIntroduceLabel = make<Label>(
      Rect{10, pictureFrame.maxY() + velk::ui::screen::bounds().height() / 480 * 10, W - 20, 68 * k});
  // Zero removes the line limit, so a longer sentence wraps within the label's frame.
  deviceIntroduceLabel->setNumberOfLines(0);
  deviceIntroduceLabel->setTextColor(velk::security_screens::textGrey());
  whiteView->addSubview(deviceIntroduceLabel);
  knownBtn = make<Button>(Rect{26, H - 30 - 44, W - 52, 44});
  knownBtn->setBackgroundColor(Color::rgb(33, 105, 204));
  knownBtn->layer().cornerRadius = 4;
  knownBtn->setTitle(localizedString("知道了"));
  knownBtn->setTitleColor(Color::whiteColor());
  knownBtn->setTitleFont(Font::system(16 * k));
  knownBtn->setAccessibilityIdentifier("familyPush.known");
  knownBtn->addTarget(std::static_pointer_cast<VELKFamilyWatchPushViewController>(shared_from_this()),
                      &VELKFamilyWatchPushViewController::hasKnow, TouchUpInside);
  whiteView->addSubview(knownBtn);
  // Has to run before centreWiFiRow, which measures the Wi-Fi name that is set here.
  updateUI();
  centreWiFiRow(*whiteView, *ssidLabel, *routerImgView);
}

void VELKFamilyWatchPushViewController::updateUI() {
  const auto sentence = rules::watchSentence(deviceInfo);
  const double k = velk::uikit::wideFactor();
  AttributedString text(sentence.text);
  // The whole sentence gets its basic style first. The coloured parts are laid over it afterwards,
  // and in the opposite order this grey would cover them.
  text.addAttributes({0, text.length()},
                     TextAttributes{Font::system(15 * k), velk::security_screens::textGrey(), 3.0, TextAlignment::Center});
  // Colours the first place where the part occurs. An empty part, or one that the sentence does
  // not contain, leaves the text as it is.
  auto colour = [&](const std::string& part) {
    if (part.empty()) return;
    const auto at = sentence.text.find(part);
    if (at == std::string::npos) return;
    // find() counts bytes of UTF-8, but the attributes count UTF-16 units, so start and length are
    // both converted. Two Chinese characters before the part are 6 bytes but a start of 2; the raw
    // offset would colour the wrong characters.
    const std::size_t from = velk::ui::utf16::length(sentence.text.substr(0, at));
    text.addAttributes({from, velk::ui::utf16::length(part)}, TextAttributes{std::nullopt, Color::rgb(0, 120, 170), std::nullopt, std::nullopt});
  };
  colour(sentence.name);
  colour(sentence.timeText);
  deviceIntroduceLabel->setAttributedText(text);
  const std::string ssid = rules::watchSsid(deviceInfo);
  ssidLabel->setText(ssid);
  // Without a Wi-Fi name the label and the router icon disappear together, so no icon is left
  // standing alone.
  ssidLabel->setHidden(ssid.empty());
  routerImgView->setHidden(ssid.empty());
  knownBtn->setHidden(false);
}

void VELKFamilyWatchPushViewController::hasKnow() { close(); }

void VELKFamilyWatchPushViewController::viewWillAppear(bool animated) {
  VELKBasePopViewController::viewWillAppear(animated);
  // The setting is true while this card is on screen. viewWillDisappear puts it back to false, so
  // the two methods must be changed as a pair.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

// Runs however the card is closed, not just through the button, which is why the setting is
// cleared here and not in hasKnow.
void VELKFamilyWatchPushViewController::viewWillDisappear(bool animated) {
  VELKBasePopViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}
