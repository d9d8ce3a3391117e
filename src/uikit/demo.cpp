/*
 * Builds the kit's sample screens, registers them under class names and moves between them.
 * showKitDemo registers the screens and puts the gallery at the root of a navigation controller; a
 * gallery row runs the operation named in the layout file, which opens a screen by class name
 * through Driver. Page samples derive from KitPageScreen, which sets up the bar, measures the
 * layout area and calls build. showKitPage returns to the gallery before opening the next page, so
 * leftover alerts and pop-ups are closed first. Registration has to come before kitDemoPages,
 * which leaves out unregistered classes.
 */
#include "uikit/demo.h"

#include <cmath>
#include <map>

#include "platform/runloop.h"
#include "platform/strings.h"
#include "platform/view/tab_bar.h"
#include "platform/view/text.h"
#include "platform/view/widgets.h"
#include "uikit/alert.h"
#include "uikit/appearance.h"
#include "uikit/buttons.h"
#include "uikit/common_text_field.h"
#include "uikit/draw_lines.h"
#include "uikit/effects.h"
#include "uikit/halo_views.h"
#include "uikit/hud.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/page_box.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"
#include "uikit/progress_views.h"
#include "uikit/segment_controls.h"
#include "uikit/setting_cells.h"
#include "uikit/table_config.h"
#include "uikit/waiting.h"
#include "uikit/web_view_controller.h"

using namespace velk::ui;

namespace velk::uikit {
namespace {

// ---- shared bits of the samples --------------------------------------------------------------

const Color kInk = Color::rgb(68, 68, 68);
const Color kGrey = Color::rgb(153, 153, 153);
const Color kLine = Color::rgb(229, 229, 229);

// The one address shared by setKitWebPageUrl and openWebPage. It is read when a web page is
// opened, so it has to be set before that; as a static inside a function it is built on first use.
std::string& webPageUrl() {
  static std::string url;
  return url;
}

// The size is given before scaling: the font gets size times wideFactor, while the frame is taken
// as it stands. The clear background lets the card or gradient beneath show through.
std::shared_ptr<Label> label(const Rect& frame, const std::string& text, double size, const Color& color,
                             TextAlignment align = TextAlignment::Left, bool bold = false) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(bold ? Font::boldSystem(size * wideFactor()) : Font::system(size * wideFactor()));
  l->setTextColor(color);
  l->setTextAlignment(align);
  l->setBackgroundColor(Color::clear());
  return l;
}

// A white card across the screen with a small grey heading above it.
std::shared_ptr<View> card(View& root, double& y, double height, const std::string& heading) {
  // y goes in as the top edge and comes out as the card's lower edge, so successive calls stack.
  // With y = 100, height = 56 and a heading, the card starts at 128 and y ends at 184; without a
  // heading they are 100 and 156.
  double w = root.bounds().width();
  if (!heading.empty()) {
    root.addSubview(label({15, y, w - 30, 28}, heading, 13, kGrey));
    y += 28;
  }
  auto c = make<View>(Rect{0, y, w, height});
  c->setBackgroundColor(Color::whiteColor());
  auto top = make<View>(Rect{0, 0, w, 0.5});
  top->setBackgroundColor(kLine);
  auto bottom = make<View>(Rect{0, height - 0.5, w, 0.5});
  bottom->setBackgroundColor(kLine);
  c->addSubview(top);
  c->addSubview(bottom);
  root.addSubview(c);
  y += height;
  return c;
}

// A sample screen: the application's bar with the back button and a title.
class KitPageScreen : public VELKBaseViewController {
 public:
  KitPageScreen(std::string cls, std::string title) : cls_(std::move(cls)), title_(std::move(title)) {}
  std::string className() const override { return cls_; }
  void viewDidLoad() override {
    VELKBaseViewController::viewDidLoad();
    navigationBar()->styledBar({VELKNavigationBar::backElement(), title_});
    // The area is kept in area_ before build runs, because ToastsSample reads it again when the
    // page appears. A subclass that overrides viewDidLoad finds its views built once the base call
    // has returned.
    area_ = getRealLayoutFrameByIsInnerNavigationBar(false);
    build(*view(), area_);
  }
  // Adds the sample's views to root. The area is in root's coordinates: the samples take area.y()
  // as their starting edge and the width from root's bounds.
  virtual void build(View& root, const Rect& area) = 0;

 protected:
  Rect area_;

 private:
  std::string cls_, title_;
};

// ---- the gallery ------------------------------------------------------------------------------

const std::map<std::string, std::string>& galleryTargets() {
  // Links the handler names of the gallery's layout file to class names. GalleryScreen turns the
  // entries into operations and kitDemoPages looks rows up here, so a new page needs an entry in
  // this map, a row in kit_gallery.plist and a registration under the same class name.
  static const std::map<std::string, std::string> targets = {
      {"showSettings", "VELKKitSettingsDemoViewController"}, {"showForms", "VELKKitFormsDemoViewController"},
      {"showButtons", "VELKKitButtonsDemoViewController"},   {"showSegments", "VELKKitSegmentsDemoViewController"},
      {"showGrid", "VELKKitGridDemoViewController"},         {"showProgress", "VELKKitProgressDemoViewController"},
      {"showWaves", "VELKKitWavesDemoViewController"},       {"showLines", "VELKKitLinesDemoViewController"},
      {"showToasts", "VELKKitToastsDemoViewController"},     {"showWaiting", "VELKWaitingViewController"},
      {"showWeb", "VELKWebViewController"},                  {"showTabs", "VELKKitTabsDemoViewController"},
      {"showPopup", "VELKKitPopupDemoViewController"},       {"showAlert", "VELKKitAlertDemoViewController"},
      {"showConsole", "VELKCGIViewController"},
  };
  return targets;
}

// Rows of status cells with icons, their class name as the status, and separators.
class SettingsStyleTable : public VELKBaseTableViewController {
 public:
  void viewDidLoad() override {
    VELKBaseTableViewController::viewDidLoad();
    tableView()->setFrame(getRealLayoutFrameByIsInnerNavigationBar(false));
    tableView()->reloadData();
  }
  std::optional<double> heightForHeader(TableView&, int section) override { return section == 0 ? 12.0 : 20.0; }
  std::shared_ptr<View> viewForHeader(TableView&, int) override { return make<View>(Rect{}); }
  std::optional<double> heightForRow(TableView&, IndexPath) override { return 48; }
  std::shared_ptr<TableViewCell> cellForRow(TableView& tv, IndexPath ip) override {
    auto row = static_cast<std::size_t>(ip.row), section = static_cast<std::size_t>(ip.section);
    const auto& u = *tableViewUtility();
    // A row becomes a switch when it has no handler and its title is a key of switchRows. A row
    // with a handler stays a status cell even if its title is listed there.
    bool isSwitch = !u.getEventHandler(row, section) && switchRows().count(u.getTitle(row, section).value_or(""));
    std::shared_ptr<TableViewCell> cell;
    if (isSwitch) {
      auto c = make<VELKSwitchCell>("switch");
      c->iconImage()->setImage(Image::named(u.getIconStr(row, section).value_or("")));
      c->settingTitle()->setText(u.getTitle(row, section).value_or(""));
      c->switchControl()->setOn(switchRows().at(u.getTitle(row, section).value_or("")));
      cell = c;
    } else {
      auto c = make<VELKStatusCell>("status");
      c->iconImage()->setImage(Image::named(u.getIconStr(row, section).value_or("")));
      c->settingTitle()->setText(u.getTitle(row, section).value_or(""));
      decorate(*c, row, section);
      cell = c;
    }
    // 48 repeats the value of heightForRow, and the two have to change together. The cell is made
    // new on this call, so nothing from another row can linger in it.
    cell->setFrame({0, 0, tv.bounds().width(), 48});
    UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
    return cell;
  }

 protected:
  // Titles of the switch rows with their starting positions. The base has none, so without an
  // override the rows become status cells.
  virtual const std::map<std::string, bool>& switchRows() const {
    static const std::map<std::string, bool> none;
    return none;
  }
  // Called for status cells after the icon and title are set. An override takes the place of this
  // one, so it has to set the status text itself.
  virtual void decorate(VELKStatusCell& cell, std::size_t row, std::size_t section) {
    cell.statusLabel()->setText(tableViewUtility()->getValueText(row, section).value_or(""));
  }
};

class GalleryScreen : public SettingsStyleTable {
 public:
  GalleryScreen() {
    for (const auto& [func, cls] : galleryTargets()) {
      // The handler keeps its own copy of the class name. Copying into a plain variable is also
      // needed because a lambda can capture a structured binding only from C++20 on.
      std::string target = cls;
      registerOperation(func, [target] { Driver().openScreen(target); });
    }
  }
  std::string className() const override { return "VELKUIKitDemoViewController"; }
  std::string tableViewConfigFile() const override { return "kit_gallery.plist"; }
  void viewDidLoad() override {
    SettingsStyleTable::viewDidLoad();
    navigationBar()->styledBar({VELKNavigationBar::BarElement{}, std::string("界面组件")});
  }
  // As the root it has nowhere to go back to; opened over another screen it
  // has the back arrow.
  void viewWillAppear(bool animated) override {
    SettingsStyleTable::viewWillAppear(animated);
    // The stack must hold more than one controller and start with a different one; the second test
    // keeps the arrow off the root gallery even if it appears while another page is still on the
    // stack. backShown_ makes the change happen once per screen.
    auto nav = navigationController();
    if (nav && nav->viewControllers().size() > 1 && nav->viewControllers().front().get() != this && !backShown_) {
      navigationBar()->styledBar({VELKNavigationBar::backElement()});
      backShown_ = true;
    }
  }

 private:
  bool backShown_ = false;
};

// ---- lists: a settings list from its layout file ------------------------------------------------

class SettingsSample : public SettingsStyleTable, public VELKWaitingExitDelegate {
 public:
  // The restart is over: the waiting screen slides away.
  void waitingExit(VELKWaitingViewController&) override { PopupPresenter::dismissPopupViewController(*this, 4); }
  SettingsSample() {
    // Makes a handler from a text. The inner lambda copies the text and the screen's pointer, so
    // it does not depend on this local helper, which is gone when the constructor ends.
    auto toast = [this](std::string text) {
      return [this, text] { ShowToast::showToast(*this, 1, text); };
    };
    registerOperation("openWifi", toast("无线设置: Orb-home"));
    registerOperation("openPassword", toast("管理员密码已设置"));
    registerOperation("checkFirmware", toast("已是最新版本"));
    // openWaiting makes this screen the waiting screen's delegate when it is the one on top, as it
    // implements VELKWaitingExitDelegate; the end of the wait then comes back to waitingExit.
    registerOperation("restartRouter", [] { Driver().openScreen("VELKWaitingViewController"); });
    registerOperation("openHelp", [] { Driver().openScreen("VELKWebViewController"); });
  }
  std::string className() const override { return "VELKKitSettingsDemoViewController"; }
  std::string tableViewConfigFile() const override { return "kit_settings_demo.plist"; }
  void viewDidLoad() override {
    SettingsStyleTable::viewDidLoad();
    navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("设置")});
  }

 protected:
  const std::map<std::string, bool>& switchRows() const override {
    static const std::map<std::string, bool> rows = {{"访客网络", true}, {"夜间模式", false}};
    return rows;
  }
  void decorate(VELKStatusCell& cell, std::size_t row, std::size_t section) override {
    static const std::map<std::string, std::string> status = {
        {"无线设置", "Orb-home"}, {"管理员密码", "已设置"}, {"固件版本", "1.0.8.138"}, {"关于", "v1.0"}};
    std::string title = tableViewUtility()->getTitle(row, section).value_or("");
    std::string value = tableViewUtility()->getValueText(row, section).value_or("");
    // A value from the layout file wins; the table above fills in for an empty one. For 管理员密码 with
    // no value the cell shows 已设置.
    if (value.empty() && status.count(title)) value = status.at(title);
    if (title == "固件版本") {
      // A newer firmware: the badge beside the arrow.
      cell.flagImage()->setImage(Image::named("tag_upgrade"));
      return;
    }
    if (title == "无线设置") {
      // A coloured run: the network, then its band in the accent.
      std::string band = "  5G";
      // The whole text gets the base attributes, then the band's run is laid over its tail.
      // Offsets are counted in UTF-16 units, not in the bytes of the std::string, which differ for
      // Chinese names. For "Orb-home" and "  5G" the run starts at 8 and is 4 long.
      AttributedString text(value + band, TextAttributes{cell.statusLabel()->font(), Color::rgb(85, 85, 85), {}, {}});
      text.addAttributes({ui::utf16::length(value), ui::utf16::length(band)},
                         TextAttributes{Font::boldSystem(cell.statusLabel()->font().size), accentColor(), {}, {}});
      cell.statusLabel()->setAttributedText(text);
      return;
    }
    cell.statusLabel()->setText(value);
    if (title == "关于") cell.arrowView()->setHidden(true);
  }
};

// ---- forms ------------------------------------------------------------------------------------

class FormsSample : public KitPageScreen {
 public:
  FormsSample() : KitPageScreen("VELKKitFormsDemoViewController", "输入框") {}
  void build(View& root, const Rect& area) override {
    double y = area.y() + 12, w = root.bounds().width();
    // 188 is 12 above, three fields of 52 with 4 between them, and 12 below: the fields start at
    // 12, 68 and 124, and the last ends at 176.
    auto box = card(root, y, 188, "登录路由器");
    auto account = make<CommonTextFiled>(Rect{15, 12, w - 30, 52});
    account->icon = Image::named("login_ic_user");
    account->placeHolderStr = "请输入账号";
    box->addSubview(account);
    account->doDefaultConfig();
    account->textFiled()->setText("admin");

    auto password = make<CommonTextFiled>(Rect{15, 68, w - 30, 52});
    password->icon = Image::named("login_ic_lock");
    password->placeHolderStr = "请输入密码";
    password->isSecureMode = true;
    // isShowPsw starts as true, so a password field has to be switched to hidden. Before
    // doDefaultConfig there is no field to change yet; the value is stored and applied at the end
    // of the configuration.
    password->setIsShowPsw(false);
    box->addSubview(password);
    password->doDefaultConfig();
    password->textFiled()->setText("simadmin1");

    auto address = make<CommonTextFiled>(Rect{15, 124, w - 30, 52});
    address->prefixLabel()->setText("地址");
    address->prefixLabel()->setTextColor(kInk);
    // Just the width counts here: doDefaultConfig takes 50 in place of its default 80, then gives
    // the label its real frame. With the left margin of 12 the field starts at 62, or at 72 in the
    // 1242 x 2208 display mode.
    address->prefixLabel()->setFrame({0, 0, 50, 0});
    address->placeHolderStr = "管理地址";
    box->addSubview(address);
    address->doDefaultConfig();
    address->textFiled()->setText("192.168.0.300");
    // setErrString puts the text colour back to the normal grey, so the error colour has to be set
    // after it. The sample address is wrong because its last part, 300, exceeds 255.
    address->setErrString("IP地址格式不正确");
    address->textFiled()->setTextColor(Color::rgb(255, 127, 102));

    y += 20;
    auto login = make<VELKLongButton>(Rect{15, y, w - 30, 44});
    login->setTitle("登录");
    login->doDefaultConfig();
    root.addSubview(login);
    y += 60;
    auto note = make<VELKInsetsTextField>(Rect{15, y, w - 30, 40});
    note->setBackgroundColor(Color::whiteColor());
    note->layer().cornerRadius = 4;
    note->layer().borderWidth = 0.5;
    note->layer().borderColor = kLine;
    note->setPlaceholder("备注(文字距两边5点)");
    note->setFont(Font::system(15 * wideFactor()));
    root.addSubview(note);
  }
};

// ---- buttons ----------------------------------------------------------------------------------

class ButtonsSample : public KitPageScreen {
 public:
  ButtonsSample() : KitPageScreen("VELKKitButtonsDemoViewController", "按钮") {}
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width(), y = area.y();
    auto header = make<VELKGradientView>(Rect{0, y, w, 150});
    header->changeTopLeftColor(Color::rgb(46, 107, 190), Color::rgb(66, 139, 239), false);
    root.addSubview(header);
    const char* ups[] = {"信道", "当前", "推荐"};
    const char* downs[] = {"优化", "6", "11"};
    for (int i = 0; i < 3; ++i) {
      // Circles of 90 in steps of 105 are 300 wide together, so starting at (w - 300) / 2 centres
      // them: with w = 375 they begin at 37.5, 142.5 and 247.5.
      auto circle = make<VELKZQCircleButton>(Rect{(w - 300) / 2 + i * 105, 30, 90, 90});
      circle->upLabel()->setText(ups[i]);
      circle->upLabel()->setFont(Font::system(13));
      circle->downLabel()->setText(downs[i]);
      circle->downLabel()->setFont(Font::boldSystem(i == 0 ? 16 : 22));
      if (i == 0) circle->setBorderColor(Color::white(1, 0.6));
      header->addSubview(circle);
    }
    y += 150;

    // Speed results: pictures and titles that stay put.
    auto strip = make<View>(Rect{0, y, w, 86});
    strip->setBackgroundColor(Color::whiteColor());
    root.addSubview(strip);
    const char* icons[] = {"kit_ic_download", "kit_ic_upload", "kit_ic_ping"};
    const char* titles[] = {"下载 12.5MB/s", "上传 2.1MB/s", "延迟 18ms"};
    for (int i = 0; i < 3; ++i) {
      auto b = KZStaticButton::buttonWithType();
      b->setFrame({i * w / 3, 0, w / 3, 86});
      b->setBackgroundColor_Normal(Color::whiteColor());
      b->setBackgroundColor_Highlighted(Color::rgb(238, 238, 238));
      b->staticImageView()->setImage(Image::named(icons[i]));
      b->staticImageView()->setFrame({w / 6 - 20, 10, 40, 40});
      b->staticTitleLabel()->setText(titles[i]);
      b->staticTitleLabel()->setFrame({0, 54, w / 3, 22});
      b->staticTitleLabel()->setTextAlignment(TextAlignment::Center);
      b->staticTitleLabel()->setFont(Font::system(13 * wideFactor()));
      b->staticTitleLabel()->setTextColor(kInk);
      strip->addSubview(b);
    }
    y += 98;

    // The timer screen's start and end: two-line captions.
    const char* heads[] = {"开始时间", "结束时间"};
    const char* times[] = {"22:00", "次日 07:00"};
    for (int i = 0; i < 2; ++i) {
      // The buttons are half the inner width less 5, and the second is moved 5 to the right, which
      // leaves 10 between them and 15 at both edges. With w = 375 they span 15 to 182.5 and 192.5
      // to 360.
      auto b = make<VELKTitleExtendButton>(Rect{15 + i * (w - 30) / 2 + (i ? 5 : 0), y, (w - 30) / 2 - 5, 64});
      b->setBackgroundColor(Color::whiteColor());
      b->layer().cornerRadius = 6;
      b->titleExtendLabel()->setText(heads[i]);
      b->titleExtendLabel()->setFont(Font::system(13 * wideFactor()));
      b->titleExtendLabel()->setTextColor(kGrey);
      b->titleExtendLabel()->setTextAlignment(TextAlignment::Center);
      b->subTitleLabel()->setFrame({0, 34, b->size().width, 22});
      b->subTitleLabel()->setText(times[i]);
      b->subTitleLabel()->setFont(Font::boldSystem(18 * wideFactor()));
      b->subTitleLabel()->setTextColor(kInk);
      b->subTitleLabel()->setTextAlignment(TextAlignment::Center);
      root.addSubview(b);
    }
    y += 80;

    // Colour per state: normal, selected and disabled.
    const char* names[] = {"保存", "已选", "不可用"};
    for (int i = 0; i < 3; ++i) {
      // A step of a third plus 2.5 and a width of a third less 5 leave gaps of 7.5 and end the row
      // 15 from the right edge. With w = 375 the buttons start at 15, 132.5 and 250 and are 110
      // wide.
      auto b = make<KZColorButton>(Rect{15 + i * ((w - 30) / 3 + 2.5), y, (w - 30) / 3 - 5, 40});
      b->setBackgroundColor_Normal(accentColor());
      b->setBackgroundColor_Highlighted(barColor());
      b->setBackgroundColor_Selected(Color::rgb(61, 190, 139));
      b->setBackgroundColor_Diabled(Color::rgb(204, 204, 204));
      b->setTitle(names[i]);
      b->setTitleColor(Color::whiteColor());
      b->setTitleFont(Font::system(15 * wideFactor()));
      b->layer().cornerRadius = 4;
      if (i == 1) b->setSelected(true);
      if (i == 2) b->setEnabled(false);
      root.addSubview(b);
    }
    y += 56;
    auto test = make<VELKLongButton>(Rect{15, y, w - 30, 44});
    test->setTitle("立即测速");
    test->doDefaultConfig();
    root.addSubview(test);
  }
};

// ---- segment controls ---------------------------------------------------------------------------

class SegmentsSample : public KitPageScreen {
 public:
  SegmentsSample() : KitPageScreen("VELKKitSegmentsDemoViewController", "分段控件") {}
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width(), y = area.y() + 12;
    auto bands = card(root, y, 56, "频段");
    auto seg = SVSegmentControl::initWithTitleArray({"2.4G", "5G", "访客"});
    seg->hightlightColor = Color::whiteColor();
    seg->normalColor = kInk;
    seg->setFrame({15, 10, w - 30, 36});
    seg->layer().cornerRadius = 4;
    // Clipping keeps the accent background of the selected item inside the rounded corners.
    seg->setClipsToBounds(true);
    seg->layer().borderWidth = 0.5;
    seg->layer().borderColor = accentColor();
    seg->selectedIndexView()->setBackgroundColor(accentColor());
    seg->updateSelectedItem();
    bands->addSubview(seg);

    auto modes = card(root, y, 50, "上网方式(当前: PPPoE)");
    auto ext = SVExtendSegControl::initWithTitleArray({"动态IP", "PPPoE", "静态IP"});
    ext->segSpace = 1;
    ext->seperatorColor = kLine;
    ext->normalColor = Color::rgb(120, 120, 120);
    ext->hightlightColor = accentColor();
    ext->setFrame({0, 0, w, 50});
    ext->setSelectedIndexViewBgColor(Color::clear());
    ext->setSelectedIndexLineViewBgColor(accentColor());
    ext->currentSetItemFont = Font::boldSystem(16 * wideFactor());
    ext->currentSetItemColor = Color::rgb(255, 159, 67);
    // Two markings are shown apart here: item 1, PPPoE, is the mode in use, as the heading says,
    // and item 2 is the one selected. The font and colour of the item in use are given before its
    // index.
    ext->setCurrentSetItemIndex(1);
    ext->setSelectedIndexAnimation(2, false);
    modes->addSubview(ext);

    y += 20;
    root.addSubview(label({15, y, w - 30, 28}, "两个按钮的开关", 13, kGrey));
    y += 34;
    auto sw = VELKSegmentControll::initWithFrame({});
    // The switch is made with an empty frame and sized afterwards; a width of 200 starting at w /
    // 2 - 100 centres it.
    sw->setFrame({w / 2 - 100, y, 200, 34});
    sw->firstBtn()->setTitle("2.4G");
    sw->secondBtn()->setTitle("5G");
    sw->onSecondBtnClick();
    root.addSubview(sw);
  }
};

// ---- the paged grid ------------------------------------------------------------------------------

class GridSample : public KitPageScreen, public VELKBoxViewDataSource, public VELKBoxViewDelegate {
 public:
  GridSample() : KitPageScreen("VELKKitGridDemoViewController", "宫格") {}
  // Has to match the lengths of icons and titles, where index is used directly as 0 to 6. At 3 x 2
  // a page holds six items and the seventh opens a second page, hence setNumberOfPages(2) in
  // build.
  long numberOfItems() override { return 7; }
  std::shared_ptr<VELKBoxViewCell> boxViewCellAtIndex(VELKPageBoxView&, long index) override {
    static const char* icons[] = {"ic_app_center_wifi_timer", "ic_app_center_test_speed", "ic_app_center_visitor_mode",
                                  "ic_app_center_channel_choose", "ic_app_center_ledlight", "ic_app_center_power_adjust",
                                  "ic_app_center_vpn"};
    static const char* titles[] = {"Wi-Fi定时", "网络测速", "访客网络", "信道优化", "指示灯", "信号调节", "VPN"};
    auto cell = make<VELKBoxViewCell>();
    cell->setBackgroundColor(Color::whiteColor());
    cell->imageView()->setImage(Image::named(icons[index]));
    cell->titleLabel()->setText(titles[index]);
    cell->titleLabel()->setTextColor(kInk);
    return cell;
  }
  void boxViewScrolledToPageIndex(VELKPageBoxView&, long page) override {
    if (pages_) pages_->setCurrentPage(static_cast<int>(page));
  }
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width(), y = area.y() + 12;
    // Three columns across w and two rows in two thirds of w leave about square room for a cell;
    // floor keeps the height whole, so 375 gives 250 and 320 gives 213.
    auto box = card(root, y, std::floor(w * 2 / 3), "应用(每页三列两行)");
    grid_ = VELKPageBoxView::boxViewWithPerPageColumnCount(3, 2);
    grid_->setFrame(box->bounds());
    box->addSubview(grid_);
    pages_ = make<PageControl>(Rect{0, y + 4, w, 20});
    pages_->setNumberOfPages(2);
    pages_->pageIndicatorTintColor = Color::rgb(204, 204, 204);
    pages_->currentPageIndicatorTintColor = accentColor();
    root.addSubview(pages_);
  }
  void viewDidLoad() override {
    KitPageScreen::viewDidLoad();
    // The base viewDidLoad has run build, so grid_ exists here. The grid gets weak pointers
    // because this screen owns it: strong ones would keep screen and grid alive in a circle.
    // reloadData comes last, when the source it asks for cells is in place.
    auto self = std::dynamic_pointer_cast<GridSample>(shared_from_this());
    grid_->dataSource = std::weak_ptr<VELKBoxViewDataSource>(self);
    grid_->delegate = std::weak_ptr<VELKBoxViewDelegate>(self);
    grid_->reloadData();
  }

 private:
  std::shared_ptr<VELKPageBoxView> grid_;
  std::shared_ptr<PageControl> pages_;
};

// ---- progress ---------------------------------------------------------------------------------

class ProgressSample : public KitPageScreen {
 public:
  ProgressSample() : KitPageScreen("VELKKitProgressDemoViewController", "进度") {}
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width(), y = area.y() + 12;
    auto rings = card(root, y, 130, "诊断进度");
    const char* captions[] = {"等待", "检测中", "完成"};
    double values[] = {0, 0.35, 1};
    for (int i = 0; i < 3; ++i) {
      // x is the middle of the i-th third: 62.5, 187.5 and 312.5 at w = 375. The ring, 72 wide,
      // and the caption, 100 wide, are both centred on it.
      double x = w / 6 + i * w / 3;
      auto ring = make<VELKCircleProgressView>(Rect{x - 36, 14, 72, 72});
      ring->innerRadius = 30;
      ring->borderWidth = 2;
      ring->trackColor = Color::rgb(233, 239, 247);
      ring->borderColor = ring->trackColor;
      ring->headerLightRadius = 6;
      ring->imageWaiting = Image::named("kit_ring_waiting");
      ring->imageDone = Image::named("kit_ring_done");
      ring->setProgress(values[i]);
      rings->addSubview(ring);
      rings->addSubview(label({x - 50, 96, 100, 20}, captions[i], 13, kInk, TextAlignment::Center));
    }

    auto arcs = card(root, y, 120, "网络诊断");
    // The full ring is a plain view: a 100 x 100 square with a corner radius of 50 is a circle,
    // and its border of 6 is the track. The arc has the same frame and line width, so the two
    // coincide.
    auto track = make<View>(Rect{20, 10, 100, 100});
    track->layer().cornerRadius = 50;
    track->layer().borderWidth = 6;
    track->layer().borderColor = Color::rgb(233, 239, 247);
    arcs->addSubview(track);
    arc_ = make<VELKCircleAngleView>(Rect{20, 10, 100, 100});
    arc_->setLineWidth(6);
    arc_->setLineColor(accentColor());
    arcs->addSubview(arc_);
    arcs->addSubview(label({20, 45, 100, 30}, "72%", 20, kInk, TextAlignment::Center, true));
    auto spinner = make<VELKCircleView>(Rect{w - 130, 10, 100, 80});
    spinner->circleImageView()->setImage(Image::named("init_loading"));
    spinner->startAnimation();
    arcs->addSubview(spinner);
    arcs->addSubview(label({w - 130, 86, 100, 20}, "加载中", 13, kGrey, TextAlignment::Center));

    auto bars = card(root, y, 70, "固件下载");
    auto bar = make<VELKProgressView>(Rect{15, 20, w - 30, 8});
    // One colour needs no more than a 1 x 1 picture, since stretching does not change it. The 60%
    // in the caption is fixed text and has to be kept equal to setProgress by hand.
    bar->setTrackImage(UIImageColor::imageWithColor(Color::rgb(233, 239, 247), {1, 1}));
    bar->setProgressImage(UIImageColor::imageWithColor(accentColor(), {1, 1}));
    bar->setProgress(0.6f);
    bars->addSubview(bar);
    bars->addSubview(label({15, 36, w - 30, 20}, "已下载 60%, 约剩 30 秒", 13, kGrey));
  }
  // The arc is filled when the page has appeared, not while it is being built; 0.72 belongs with
  // the fixed "72%" label.
  void viewDidAppear(bool animated) override {
    KitPageScreen::viewDidAppear(animated);
    arc_->setProgress(0.72f);
  }

 private:
  std::shared_ptr<VELKCircleAngleView> arc_;
};

// ---- halo and radio waves ----------------------------------------------------------------------

class WavesSample : public KitPageScreen {
 public:
  WavesSample() : KitPageScreen("VELKKitWavesDemoViewController", "光环与信号波") {}
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width();
    auto top = make<VELKGradientView>(Rect{0, area.y(), w, 220});
    top->setTopToBottom(true);
    top->changeTopLeftColor(Color::rgb(46, 107, 190), Color::rgb(76, 149, 235), false);
    root.addSubview(top);
    auto halo = make<VELKHaloView>(Rect{0, 0, w, 220});
    top->addSubview(halo);
    halo->startAnimation(1);
    auto guest = make<ImageView>(Image::named("kit_ic_guest_mode"));
    guest->setCenter({w / 2, 110});
    top->addSubview(guest);

    auto bottom = make<View>(Rect{0, area.y() + 230, w, area.height() - 230});
    bottom->setBackgroundColor(Color::whiteColor());
    root.addSubview(bottom);
    bottom->setClipsToBounds(true);
    bottom->addSubview(label({15, 6, w - 30, 24}, "信号强度: 较强", 15, kInk));
    waves_ = make<VELKRadioWaveView>(Rect{0, 44, w, 230});
    bottom->addSubview(waves_);
    auto router = make<ImageView>(Image::named("kit_ic_router_small"));
    // 44 + 115 is the middle of the wave view, which starts at 44 and is 230 high, so the waves
    // and the router share a centre.
    router->setCenter({w / 2, 44 + 115});
    bottom->addSubview(router);
  }
  void viewDidAppear(bool animated) override {
    KitPageScreen::viewDidAppear(animated);
    // viewDidAppear can run again when a page above this one closes; waves still running are then
    // left as they are instead of being restarted.
    if (waves_->isAnimating()) return;
    waves_->setNumberOfWav(3);
    waves_->startAnimation(3, 60, 3);
    waves_->setCurrentWavsShow(1);
  }

 private:
  std::shared_ptr<VELKRadioWaveView> waves_;
};

// ---- line segments ------------------------------------------------------------------------------

class LinesSample : public KitPageScreen {
 public:
  LinesSample() : KitPageScreen("VELKKitLinesDemoViewController", "网络测速") {}
  void build(View& root, const Rect& area) override {
    // k scales positions laid out for a width of 320: at 375 it is about 1.17, and the dividers at
    // 110 and 210 move to about 129 and 246.
    double w = root.bounds().width(), k = w / 320, y = area.y();
    auto back = make<VELKGradientView>(Rect{0, y, w, 300});
    back->setTopToBottom(true);
    back->changeTopLeftColor(Color::rgb(46, 107, 190), Color::rgb(66, 139, 239), false);
    root.addSubview(back);
    back->addSubview(label({0, 30, w, 60}, "86.4", 48, Color::whiteColor(), TextAlignment::Center, true));
    back->addSubview(label({0, 90, w, 20}, "带宽(Mbps)", 13, Color::white(1, 0.8), TextAlignment::Center));

    // Two strips with white dividers between their figures.
    auto strip = [&](double top, double height, const std::vector<std::pair<std::string, std::string>>& figures) {
      auto lines = make<VELKDrawLinesView>(Rect{0, top, w, height});
      // The strip's place decides its look: the one at 130 gets alpha 0.2, the one at 210 gets
      // 0.12.
      lines->setBackgroundColor(Color::white(1, top < 200 ? 0.2 : 0.12));
      auto info = std::make_shared<KZDrawLinesInfo>();
      info->color = Color::white(1, 0.5);
      double mid = height / 2;
      info->addLine({110 * k, mid - 10}, {110 * k, mid + 10});
      info->addLine({210 * k, mid - 10}, {210 * k, mid + 10});
      lines->setDataList(std::make_shared<const KZDrawLinesList>(KZDrawLinesList{info}));
      back->addSubview(lines);
      // Four edges make three columns, column i running from xs[i] to xs[i + 1]; the test i < 3
      // keeps i + 1 inside the array. The two labels of a column form a block 40 high centred in
      // the strip: 15 to 55 when it is 70 high.
      double xs[] = {0, 110 * k, 210 * k, w};
      for (std::size_t i = 0; i < figures.size() && i < 3; ++i) {
        lines->addSubview(label({xs[i], height / 2 - 20, xs[i + 1] - xs[i], 22}, figures[i].first, 17,
                                Color::whiteColor(), TextAlignment::Center, true));
        lines->addSubview(label({xs[i], height / 2 + 2, xs[i + 1] - xs[i], 18}, figures[i].second, 11,
                                Color::white(1, 0.8), TextAlignment::Center));
      }
    };
    strip(130, 70, {{"12.5", "下载 MB/s"}, {"2.1", "上传 MB/s"}, {"18", "延迟 ms"}});
    strip(210, 80, {{"0%", "丢包"}, {"3ms", "抖动"}, {"优", "评分"}});
    y += 310;
    auto note = card(root, y, 60, "说明");
    note->addSubview(label({15, 10, w - 30, 40}, "每条带中的分隔线是一组线段, 有自己的颜色和宽度", 14, kInk));
  }
};

// ---- toasts, busy spinners and the empty state ---------------------------------------------------

class ToastsSample : public KitPageScreen {
 public:
  ToastsSample() : KitPageScreen("VELKKitToastsDemoViewController", "提示与空白页") {}
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width(), y = area.y() + 12;
    auto box = card(root, y, 132, "读取中的项目");
    const char* rows[] = {"WAN口状态", "在线设备", "运行时间"};
    for (int i = 0; i < 3; ++i) {
      auto row = make<View>(Rect{0, i * 44.0, w, 44});
      row->addSubview(label({15, 0, 200, 44}, rows[i], 15, kInk));
      // The last row gets no line of its own, as the card already draws one along its lower edge.
      if (i < 2) {
        auto line = make<View>(Rect{15, 43.5, w - 15, 0.5});
        line->setBackgroundColor(kLine);
        row->addSubview(line);
      }
      box->addSubview(row);
      BusyIndicator::showBusyIndicatorWithStyle(row, ActivityIndicatorStyle::Gray, 12, 15);
    }
  }
  void viewDidAppear(bool animated) override {
    KitPageScreen::viewDidAppear(animated);
    ShowBlankIndicator::showBlankIndicator(*this, true, {"暂无设备", "连接设备后会显示在这里"});
    if (auto blank = ShowBlankIndicator::blankIndicatorView(*this)) {
      Rect f = blank->frame();
      // Moves the blank view below the card, which ends at area_.y() + 172 (12 margin, 28 heading,
      // 132 rows); 190 leaves a gap of 18.
      f.origin.y = area_.y() + 190;
      blank->setFrame(f);
    }
    // A text toast near the bottom edge (position 1).
    auto toast = VELKHUD::showHUDAddedTo(view(), 1, 1, false);
    toast->setDetailsLabelText("已保存");
  }
};

// ---- tabs -------------------------------------------------------------------------------------

class TabPage : public KitPageScreen {
 public:
  TabPage(std::string title, std::vector<std::string> rows) : KitPageScreen("VELKKitTabPageViewController", title),
                                                                   rows_(std::move(rows)) {}
  void build(View& root, const Rect& area) override {
    double w = root.bounds().width(), y = area.y() + 12;
    auto box = card(root, y, 48.0 * static_cast<double>(rows_.size()), "");
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      box->addSubview(label({15, 48.0 * static_cast<double>(i), w - 30, 48}, rows_[i], 15, kInk));
      // Written as i + 1 < size() so that nothing is subtracted from an unsigned size. The line
      // after row 0 lies at 47.5, along the lower edge of that row.
      if (i + 1 < rows_.size()) {
        auto line = make<View>(Rect{15, 48.0 * static_cast<double>(i + 1) - 0.5, w - 15, 0.5});
        line->setBackgroundColor(kLine);
        box->addSubview(line);
      }
    }
  }

 private:
  std::vector<std::string> rows_;
};

// Derives from TabBarController, not from KitPageScreen, so it sets up no bar itself; the three
// TabPage screens bring theirs.
class TabsSample : public TabBarController {
 public:
  std::string className() const override { return "VELKKitTabsDemoViewController"; }
  void viewDidLoad() override {
    TabBarController::viewDidLoad();
    auto disk = std::make_shared<TabPage>("文件", std::vector<std::string>{"照片", "视频", "文档"});
    auto transfers = std::make_shared<TabPage>("传输", std::vector<std::string>{"IMG_0412.JPG  上传中", "备份  等待中"});
    auto messages = std::make_shared<TabPage>("消息", std::vector<std::string>{"新设备接入", "固件可升级", "每周报告"});
    // The lists are written in the same order, so that a page and its tab item share a position.
    // The badges come after this call because their indexes refer to these tabs: 1 is 传输, although
    // the controller passed along is disk, and 2 is 消息, whose three rows match the "3".
    setViewControllers({disk, transfers, messages},
                       {{"文件", Image::named("tab_ic_disk"), Image::named("tab_ic_disk_sel"), {}},
                        {"传输", Image::named("tab_ic_transfer"), Image::named("tab_ic_transfer_sel"), {}},
                        {"消息", Image::named("tab_ic_message"), Image::named("tab_ic_message_sel"), {}}});
    // Pending transfers mark their tab; three new messages are counted.
    VELKTabbarBadge::tabbarBadgeAtIndex(*disk, 1, false);
    tabBar()->setBadgeValue(2, "3");
  }
};

// ---- pop-ups and alerts -----------------------------------------------------------------------

class SamplePopup : public VELKBasePopViewController {
 public:
  std::string className() const override { return "VELKKitSamplePopViewController"; }
  void setUpUI() override {
    // The base runs first, before contentView(), which the rest is added to, is fetched. Positions
    // below are in the panel's coordinates.
    VELKBasePopViewController::setUpUI();
    auto panel = contentView();
    double w = panel->bounds().width();
    auto picture = make<ImageView>(Image::named("kit_popup_router"));
    picture->setCenter({w / 2, 90});
    panel->addSubview(picture);
    panel->addSubview(label({0, 160, w, 30}, "发现新路由器", 18, kInk, TextAlignment::Center, true));
    auto text = label({20, 196, w - 40, 44}, "手机已连接到 Orb-home, 输入管理员密码即可管理这台路由器。", 14, kGrey,
                      TextAlignment::Center);
    text->setNumberOfLines(0);
    panel->addSubview(text);
    // Starting 70 above the panel's lower edge with a height of 44 leaves 26 beneath the button,
    // whatever the panel's height.
    auto go = make<VELKLongButton>(Rect{20, panel->bounds().height() - 70, w - 40, 44});
    go->setTitle("立即管理");
    go->doDefaultConfig();
    panel->addSubview(go);
  }
};

class PopupSample : public KitPageScreen {
 public:
  PopupSample() : KitPageScreen("VELKKitPopupDemoViewController", "弹出窗口") {}
  void build(View& root, const Rect& area) override {
    double y = area.y() + 12;
    auto box = card(root, y, 48, "");
    box->addSubview(label({15, 0, root.bounds().width() - 30, 48}, "弹出窗口盖在页面上", 15, kInk));
  }
  void viewDidAppear(bool animated) override {
    KitPageScreen::viewDidAppear(animated);
    // If the screen appears again with its pop-up still up, a second one must not be put over it.
    if (PopupPresenter::hasPopup(*this)) return;
    auto popup = std::make_shared<SamplePopup>();
    popup->delegate = std::static_pointer_cast<VELKBaseViewController>(shared_from_this());
    PopupPresenter::presentPopupViewController(*this, popup, 1);
  }
};

class AlertSample : public KitPageScreen {
 public:
  AlertSample() : KitPageScreen("VELKKitAlertDemoViewController", "对话框") {}
  void build(View& root, const Rect& area) override {
    double y = area.y() + 12;
    auto box = card(root, y, 48, "");
    box->addSubview(label({15, 0, root.bounds().width() - 30, 48}, "关闭 Wi-Fi 之前先确认", 15, kInk));
  }
  void viewDidAppear(bool animated) override {
    KitPageScreen::viewDidAppear(animated);
    // The question is about alerts in general, not about this one, so an alert shown by another
    // screen also holds this one back.
    if (!AlertView::isShown())
      VELKCommonAlertView::showNormalAlertWithTitle("关闭Wi-Fi?", "连接在这个Wi-Fi上的设备会断开。", "确定", "取消", {}, {});
  }
};

// ---- the kit's own screens, opened as their callers open them ------------------------------------

void openWaiting(const std::shared_ptr<ViewController>& screen, ViewController* top) {
  // The opener gets a plain ViewController, so another type, or no screen to present from, ends it
  // here without showing anything.
  auto waiting = std::dynamic_pointer_cast<VELKWaitingViewController>(screen);
  if (!waiting || !top) return;
  auto v = waiting->view();
  waiting->blur = make<BlurView>(v->frame());
  waiting->blur->setParentView(top->view());
  v->addSubview(waiting->blur);
  // The blur was added as the last subview and would cover the texts; sending it back puts it
  // behind them.
  v->sendSubviewToBack(waiting->blur);
  // The delegate is optional: a top screen that does not implement VELKWaitingExitDelegate still
  // gets the waiting screen, with no delegate set here. The fields are filled in before the screen
  // is presented.
  if (auto delegate = std::dynamic_pointer_cast<VELKWaitingExitDelegate>(top->shared_from_this()))
    waiting->delegate = delegate;
  waiting->seconds = 150;
  waiting->setTextContent(velk::localizedString("restart wifi progress"));
  waiting->setDetailContent(velk::localizedString("restart wifi progress desc"));
  PopupPresenter::presentPopupViewController(*top, waiting, 1);
}

// Closes a page opened by name as the page's owners do: the screen it was
// opened from gets its own reaction to the close, and the page goes.
class WebPageCloser : public VELKWebViewControllerDelegate {
 public:
  explicit WebPageCloser(std::weak_ptr<VELKBaseViewController> owner) : owner_(std::move(owner)) {}
  void closeWebView(ViewController& web) override {
    // The owner reacts while the page is still up. If the owner is gone by then, the page is
    // dismissed all the same.
    if (auto owner = owner_.lock()) owner->closeWebView(web);
    web.dismissViewController(true);
  }

 private:
  std::weak_ptr<VELKBaseViewController> owner_;
};

void openWebPage(const std::shared_ptr<ViewController>& screen, ViewController* top) {
  auto web = std::dynamic_pointer_cast<VELKWebViewController>(screen);
  if (!web || !top) return;
  if (web->webURLStr.empty()) web->webURLStr = webPageUrl();
  if (web->webTitle.empty()) web->webTitle = "使用帮助";
  // The page holds its delegate weakly: the closer of the last page opened stays here.
  static std::shared_ptr<WebPageCloser> closer;
  // When top is not a VELKBaseViewController the cast gives an empty pointer; the closer's lock()
  // then yields nothing and closing just dismisses the page.
  closer = std::make_shared<WebPageCloser>(
      std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()));
  web->delegate = std::weak_ptr<VELKWebViewControllerDelegate>(closer);
  top->presentViewController(std::make_shared<VELKNavigationController>(web), true);
}

template <typename T>
void add(const std::string& cls) {
  registerScreen<T>(cls);
}

// Lets the given time pass for animations and timers. On a virtual clock the driver advances it;
// otherwise the run loop really runs, and since the predicate returns false it does not stop
// early. The driver settles afterwards.
void settleFor(Driver& driver, double seconds) {
  if (RunLoop::main().clockMode() == RunLoop::ClockMode::Virtual) {
    driver.advance(seconds);
  } else {
    RunLoop::main().runUntil([] { return false; }, seconds);
    driver.settle();
  }
}

}  // namespace

// The names have to equal the values in galleryTargets for the gallery's rows to find these
// screens.
void registerKitScreens() {
  add<GalleryScreen>("VELKUIKitDemoViewController");
  add<SettingsSample>("VELKKitSettingsDemoViewController");
  add<FormsSample>("VELKKitFormsDemoViewController");
  add<ButtonsSample>("VELKKitButtonsDemoViewController");
  add<SegmentsSample>("VELKKitSegmentsDemoViewController");
  add<GridSample>("VELKKitGridDemoViewController");
  add<ProgressSample>("VELKKitProgressDemoViewController");
  add<WavesSample>("VELKKitWavesDemoViewController");
  add<LinesSample>("VELKKitLinesDemoViewController");
  add<ToastsSample>("VELKKitToastsDemoViewController");
  add<TabsSample>("VELKKitTabsDemoViewController");
  add<PopupSample>("VELKKitPopupDemoViewController");
  add<AlertSample>("VELKKitAlertDemoViewController");
  add<VELKWaitingViewController>("VELKWaitingViewController");
  add<VELKWebViewController>("VELKWebViewController");
  auto& factory = ScreenFactory::shared();
  // These two need more than creation: the waiting screen its blur, delegate and duration, the web
  // page its closer, address and a navigation controller around it. The openers do that and
  // present the screen over the top one.
  factory.registerOpener("VELKWaitingViewController", openWaiting);
  factory.registerOpener("VELKWebViewController", openWebPage);
}

void setKitWebPageUrl(const std::string& url) { webPageUrl() = url; }
const std::string& kitWebPageUrl() { return webPageUrl(); }

// Lists the pages in the order of the layout file's rows, not of the map, which is sorted by
// handler name. Rows with no handler, a handler unknown to galleryTargets or an unregistered class
// are left out, so registerKitScreens has to run first.
std::vector<KitPage> kitDemoPages() {
  std::vector<KitPage> pages;
  VELKTableViewConfigUtility gallery("kit_gallery.plist");
  for (std::size_t s = 0; s < gallery.sectionCount(); ++s)
    for (std::size_t r = 0; r < gallery.rowCountInSection(s); ++r) {
      auto func = gallery.getEventHandler(r, s);
      if (!func || !galleryTargets().count(*func)) continue;
      const std::string& cls = galleryTargets().at(*func);
      // The waves need a few seconds to spread.
      double dwell = cls == "VELKKitWavesDemoViewController" ? 2.5 : 1.0;
      if (ScreenFactory::shared().isRegistered(cls)) pages.push_back({cls, gallery.getTitle(r, s).value_or(""), dwell});
    }
  return pages;
}

// The screens must be registered before makeScreen can find the gallery by name. The last two
// calls finish the transitions and run an update pass, so that this work is done before the window
// is returned.
std::shared_ptr<Window> showKitDemo() {
  applyAppearanceDefaults();
  registerKitScreens();
  auto nav = std::make_shared<VELKNavigationController>(makeScreen("VELKUIKitDemoViewController"));
  auto window = std::make_shared<Window>();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  ViewController::finishTransitions();
  View::runUpdatePass();
  return window;
}

void returnToKitGallery(Driver& driver) {
  // More than one alert may be waiting, so they are dismissed until none is current. If the same
  // alert is still current after its dismissal, the loop stops instead of spinning for ever.
  while (auto alert = AlertView::currentAlertView()) {
    alert->dismissAnimated(false);
    if (AlertView::currentAlertView() == alert) break;
  }
  ViewController::finishTransitions();
  auto key = Application::shared().keyWindow();
  auto nav = key ? std::dynamic_pointer_cast<NavigationController>(key->rootViewController()) : nullptr;
  if (!nav) return;
  // What lies on top goes first: the presented page, then the pop-ups of the controllers on the
  // stack, then the pushed pages. The pop-ups have to go before popToRootViewController, which
  // takes their controllers off the list walked here.
  if (nav->presentedViewController()) nav->dismissViewController(false);
  ViewController::finishTransitions();
  for (auto& vc : nav->viewControllers()) PopupPresenter::dismissPopupViewController(*vc, -1);
  nav->popToRootViewController(false);
  ViewController::finishTransitions();
  // Gives closing pop-ups the length of their animation before the caller goes on.
  settleFor(driver, PopupPresenter::kAnimationDuration);
}

// Starts from the gallery whichever page was open, then lets the new one run for the given seconds
// before returning what openScreen gave.
std::shared_ptr<ViewController> showKitPage(Driver& driver, const std::string& className, double seconds) {
  returnToKitGallery(driver);
  auto screen = driver.openScreen(className);
  settleFor(driver, seconds);
  return screen;
}

}  // namespace velk::uikit
