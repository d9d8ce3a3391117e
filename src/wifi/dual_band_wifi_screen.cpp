/*
 * Lets the user read and change name, password and on/off state of the 2.4G and 5G WiFi on one
 * screen. The rows are built first, then the current settings are requested; the reply fills names
 * and switches, and the enciphered passwords follow in a second step once they are deciphered.
 * Confirming runs the other way: check the input, encipher both passwords, send one command, and
 * on success store the new name and perhaps show the restart wait. Both bands go through the same
 * helpers, which get the views of one band bundled in a Band.
 */
#include "wifi/dual_band_wifi_screen.h"

#include "api/encrypt_adapter.h"
#include "core/field_cipher.h"
#include "core/service.h"
#include "platform/strings.h"
#include "platform/view/text.h"
#include "uikit/common_handle_error.h"
#include "uikit/router_check.h"
#include "wifi/rules/wifi_input_rules.h"
#include "wifi/wifi_restart_wait.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

namespace {

// The one height for layout inside the cells, for the table's rows and for an opened tip row, so
// these stay equal.
double rowHeight() { return wide(54); }

// The text of an enciphered password that can be deciphered: one that carries
// its key index. A shorter one is refused (its input stays empty).
bool decipherable(const std::string& value) { return value.size() >= VELKFieldCipher::kKeyIndexLength; }

std::shared_ptr<TableViewCell> plainCell() {
  auto cell = make<TableViewCell>(TableViewCellStyle::Default, "");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setBackgroundColor(Color::whiteColor());
  cell->contentView()->setBackgroundColor(Color::whiteColor());
  return cell;
}

}  // namespace

// The views of one band.
struct VELKWiFiSetting24And5GViewController::Band {
  // Copies of the screen's own pointers, so a Band taken before setupUIs has made the views holds
  // nulls; it is therefore fetched anew at each use.
  std::shared_ptr<Label> nameLabel, pswLabel, tipLabel;
  std::shared_ptr<TextField> name, psw;
  std::shared_ptr<Button> show;
  std::shared_ptr<Switch> status;
  std::shared_ptr<TableViewCell> tipCell;
};

VELKWiFiSetting24And5GViewController::Band VELKWiFiSetting24And5GViewController::band24() const {
  // The values fill Band's members by position. Labels share one type and fields another, so a
  // swapped pair would compile and quietly change the wrong view.
  return {wifiName24GLabel, wifiPSW24GLabel, pwd24GTipLabel, wifiName24GTextField, wifiPSW24GTextFiled,
          show24GPasswordBtn, status24GSwitch, pwd24GTipCell};
}

VELKWiFiSetting24And5GViewController::Band VELKWiFiSetting24And5GViewController::band5() const {
  return {wifiNamel5GLabel, wifiPSW5GLabel, pwd5GTipLabel, wifiName5GTextFiled, wifiPSW5GTextField,
          show5GPasswordBtn, status5GSwitch, pwd5GTipCell};
}

bool VELKWiFiSetting24And5GViewController::hasSpecialChar(const std::string& text) {
  return velk::wifi_rules::hasSpecialChar(text);
}

Color VELKWiFiSetting24And5GViewController::getPwdStrengthColor(int level) {
  return velk::wifi_rules::passwordStrengthColor(level);
}

void VELKWiFiSetting24And5GViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  // The reply writes into the fields and switches, so these have to be built before the request
  // goes out.
  requestSSIDInfo();
}

void VELKWiFiSetting24And5GViewController::setupUIs() {
  // The screen's own bar in the colour of the platform bar it stands for.
  navigationBar()->setBackgroundColor(Color::rgb(46, 107, 190));
  navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("WiFi设置")});
  auto self = std::static_pointer_cast<VELKWiFiSetting24And5GViewController>(shared_from_this());
  const Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  const double W = area.width();
  const double h = rowHeight();
  tableView = make<TableView>(area, TableViewStyle::Plain);
  tableView->setBackgroundColor(velk::uikit::pageColor());
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setTableFooterView(make<View>(Rect{0, 0, W, 40}));
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));

  auto caption = [&](const std::string& text) {
    return velk::wifi_screens::makeLabel({15, 0, 90, h}, text, 16, velk::wifi_screens::inkColor());
  };
  auto field = [&](double x, double width, const std::string& placeholder, bool secure, const std::string& id) {
    auto f = make<TextField>(Rect{x, 0, width, h});
    f->setFont(Font::system(wide(16)));
    f->setTextColor(velk::wifi_screens::inkColor());
    f->setPlaceholder(placeholder);
    f->setSecureTextEntry(secure);
    f->returnKeyType = ReturnKeyType::Done;
    f->setDelegate(std::weak_ptr<TextFieldDelegate>(self));
    f->setAccessibilityIdentifier(id);
    return f;
  };
  // Builds the four rows of one band and fills the screen's members through the references. The
  // order matters: the tip row must stay row 3, because heightForRow looks it up by that number.
  // The tag goes into the identifiers, so band 5 gets switch5, name5, password5 and show5.
  auto bandCells = [&](const char* tag, std::shared_ptr<Label>& nameLabel, std::shared_ptr<Label>& pswLabel,
                       std::shared_ptr<TextField>& name, std::shared_ptr<TextField>& psw,
                       std::shared_ptr<Button>& show, std::shared_ptr<Switch>& status,
                       std::shared_ptr<Label>& tipLabel, std::shared_ptr<TableViewCell>& tipCell,
                       void (VELKWiFiSetting24And5GViewController::*onSwitch)(),
                       void (VELKWiFiSetting24And5GViewController::*onShow)()) {
    std::vector<std::shared_ptr<TableViewCell>> rows;
    auto switchCell = plainCell();
    switchCell->contentView()->addSubview(caption(localizedString("WiFi状态")));
    // The switch is 51 by 31, ends 15 points from the right edge and is centred in height: a width
    // of 375 and a row of 54 put it at x 309 and y 11.5.
    status = make<Switch>(Rect{W - 51 - 15, (h - 31) / 2, 51, 31});
    status->setOn(true);
    status->setAccessibilityIdentifier(std::string("switch") + tag);
    status->addTarget(self, onSwitch, ValueChanged);
    switchCell->contentView()->addSubview(status);
    rows.push_back(switchCell);

    auto nameCell = plainCell();
    nameLabel = caption(localizedString("WiFi名称"));
    name = field(105, W - 120, localizedString("please input the WiFi name"), false, std::string("name") + tag);
    nameCell->contentView()->addSubview(nameLabel);
    nameCell->contentView()->addSubview(name);
    rows.push_back(nameCell);

    auto pswCell = plainCell();
    pswLabel = caption(localizedString("WiFi密码"));
    psw = field(105, W - 170, localizedString("please input the WiFi psw"), true, std::string("password") + tag);
    show = make<Button>(Rect{W - 60, 0, 50, h});
    show->setTitle("显示");
    show->setTitleFont(Font::system(wide(15)));
    show->setAccessibilityIdentifier(std::string("show") + tag);
    show->addTarget(self, onShow, TouchUpInside);
    pswCell->contentView()->addSubview(pswLabel);
    pswCell->contentView()->addSubview(psw);
    pswCell->contentView()->addSubview(show);
    rows.push_back(pswCell);

    tipCell = plainCell();
    tipLabel = velk::wifi_screens::makeLabel({15, 0, W - 30, h}, "", 14, velk::wifi_screens::inkColor());
    tipCell->contentView()->addSubview(tipLabel);
    // The label keeps its full height when the tip row's height goes to 0, so clipping is what
    // holds it inside its cell.
    tipCell->setClipsToBounds(true);
    rows.push_back(tipCell);
    return rows;
  };
  // Section 0 is 2.4G, section 1 is 5G and section 2 the confirm button; row heights and captions
  // are chosen by these numbers.
  cells_.push_back(bandCells("24", wifiName24GLabel, wifiPSW24GLabel, wifiName24GTextField, wifiPSW24GTextFiled,
                             show24GPasswordBtn, status24GSwitch, pwd24GTipLabel, pwd24GTipCell,
                             &VELKWiFiSetting24And5GViewController::status24GSwitchChangeHandler,
                             &VELKWiFiSetting24And5GViewController::onShow24GPasswordClick));
  cells_.push_back(bandCells("5", wifiNamel5GLabel, wifiPSW5GLabel, wifiName5GTextFiled, wifiPSW5GTextField,
                             show5GPasswordBtn, status5GSwitch, pwd5GTipLabel, pwd5GTipCell,
                             &VELKWiFiSetting24And5GViewController::status5SwitchChangeHandler,
                             &VELKWiFiSetting24And5GViewController::onShow5GPasswordClick));
  auto confirmCell = plainCell();
  confirmBtn = make<Button>(Rect{0, 0, W, h});
  confirmBtn->setTitle(localizedString("YES"));
  confirmBtn->setTitleColor(legible(velk::wifi_screens::linkColor(), Color::whiteColor()));
  confirmBtn->setTitleFont(Font::system(wide(16)));
  confirmBtn->setAccessibilityIdentifier("confirmWiFi");
  confirmBtn->addTarget(self, &VELKWiFiSetting24And5GViewController::onConfirmClick, TouchUpInside);
  confirmCell->contentView()->addSubview(confirmBtn);
  cells_.push_back({confirmCell});

  update24GViewWithStatus(true);
  update5GViewWithStatus(true);
  pwd24GTipCellHeight = h;
  pwd5GTipCellHeight = h;
  view()->addSubview(tableView);
  tableView->reloadData();
}

// ---- table -------------------------------------------------------------------

std::shared_ptr<TableViewCell> VELKWiFiSetting24And5GViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = cells_.at(static_cast<std::size_t>(ip.section)).at(static_cast<std::size_t>(ip.row));
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

std::optional<double> VELKWiFiSetting24And5GViewController::heightForRow(TableView&, IndexPath ip) {
  // Row 3 is the tip row, whose height showTipCell changes between 0 and a full row.
  if (ip.section == 0 && ip.row == 3) return pwd24GTipCellHeight;
  if (ip.section == 1 && ip.row == 3) return pwd5GTipCellHeight;
  return rowHeight();
}

std::optional<double> VELKWiFiSetting24And5GViewController::heightForHeader(TableView&, int) { return wide(33); }

std::shared_ptr<View> VELKWiFiSetting24And5GViewController::viewForHeader(TableView& tv, int section) {
  static const char* const kCaptions[] = {"2.4G WiFi", "5G WiFi", ""};
  const std::string key = kCaptions[std::min(section, 2)];
  return velk::wifi_screens::greyHeader(tv.bounds().width(), wide(33), key.empty() ? "" : localizedString(key), 13);
}

// ---- the bands' looks ------------------------------------------------------------

void VELKWiFiSetting24And5GViewController::updateBandView(const Band& band, bool on) {
  // A band that is off turns grey and its fields and show button are disabled; the switch is left
  // out, as it must stay usable to turn the band on again.
  const Color text = legible(on ? velk::wifi_screens::inkColor() : velk::wifi_screens::greyTextColor(), Color::whiteColor());
  for (const auto& label : {band.nameLabel, band.pswLabel}) label->setTextColor(text);
  for (const auto& field : {band.name, band.psw}) {
    field->setTextColor(text);
    field->setEnabled(on);
  }
  band.show->setTitleColor(legible(on ? velk::wifi_screens::linkColor() : velk::wifi_screens::greyTextColor(), Color::whiteColor()));
  band.show->setEnabled(on);
}

void VELKWiFiSetting24And5GViewController::update24GViewWithStatus(bool on) { updateBandView(band24(), on); }
void VELKWiFiSetting24And5GViewController::update5GViewWithStatus(bool on) { updateBandView(band5(), on); }

void VELKWiFiSetting24And5GViewController::showStrength(const Band& band, const std::string& text) {
  const int level = velk::wifi_rules::passwordStrengthLevel(text);
  band.tipLabel->setText(localizedString(velk::wifi_rules::passwordStrengthKey(level)));
  band.tipLabel->setTextColor(legible(getPwdStrengthColor(level), Color::whiteColor()));
}

void VELKWiFiSetting24And5GViewController::showTipCell(const Band& band, double& height, bool show) {
  // The height is the screen's own member, passed by reference, and is set before the reload that
  // makes the table ask for it again.
  height = show ? rowHeight() : 0;
  if (show) showStrength(band, band.psw->text());
  // True when the row is not yet as wanted: hidden while show is true, or visible while it is
  // false. The table is thus reloaded on a change, not at each typed character.
  if (band.tipCell->isHidden() == show) {
    band.tipCell->setHidden(!show);
    tableView->reloadData();
  }
}

void VELKWiFiSetting24And5GViewController::showPWD24GTipCell(bool show) {
  showTipCell(band24(), pwd24GTipCellHeight, show);
}
void VELKWiFiSetting24And5GViewController::showPWD5GTipCell(bool show) { showTipCell(band5(), pwd5GTipCellHeight, show); }

void VELKWiFiSetting24And5GViewController::status24GSwitchChangeHandler() {
  update24GViewWithStatus(status24GSwitch->isOn());
  showPWD24GTipCell(status24GSwitch->isOn());
}

void VELKWiFiSetting24And5GViewController::status5SwitchChangeHandler() {
  update5GViewWithStatus(status5GSwitch->isOn());
  showPWD5GTipCell(status5GSwitch->isOn());
}

void VELKWiFiSetting24And5GViewController::toggleShowPassword(const std::shared_ptr<TextField>& field,
                                                              const std::shared_ptr<Button>& button) {
  // Read before the change, so that one value drives both: a hidden text gives true, which reveals
  // it and offers 隐藏 as the next step.
  const bool reveal = field->isSecureTextEntry();
  field->setSecureTextEntry(!reveal);
  button->setTitle(reveal ? "隐藏" : "显示");
}

void VELKWiFiSetting24And5GViewController::onShow24GPasswordClick() {
  toggleShowPassword(wifiPSW24GTextFiled, show24GPasswordBtn);
}
void VELKWiFiSetting24And5GViewController::onShow5GPasswordClick() {
  toggleShowPassword(wifiPSW5GTextField, show5GPasswordBtn);
}

bool VELKWiFiSetting24And5GViewController::shouldChangeCharacters(TextField& f, TextRange range,
                                                                  const std::string& replacement) {
  // The strength shown is that of the text the edit leaves.
  const std::string after = velk::ui::utf16::replace(f.text(), range, replacement);
  for (const Band& band : {band24(), band5()}) {
    // Compared by address, so an edit in a name field matches no band and leaves the tips alone.
    if (&f != band.psw.get()) continue;
    // The field still holds the old text here, and showTipCell rates that text; the call after it
    // puts the rating of the new text in its place, so the two must keep this order. When d is
    // typed after abc, the first call rates abc and the second abcd.
    showTipCell(band, &f == wifiPSW24GTextFiled.get() ? pwd24GTipCellHeight : pwd5GTipCellHeight, true);
    showStrength(band, after);
  }
  return true;
}

bool VELKWiFiSetting24And5GViewController::textFieldShouldReturn(TextField&) {
  view()->endEditing(true);
  return true;
}

// ---- reading ---------------------------------------------------------------------

void VELKWiFiSetting24And5GViewController::requestSSIDInfo() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  // The replies keep the screen until they have been handled.
  auto self = std::static_pointer_cast<VELKWiFiSetting24And5GViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKGetSSIDInfoAllCommand>(), std::make_shared<VELKGetSSIDInfoParser>(),
      [self](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKAllSSIDInfo>>(result);
        if (info && *info) {
          self->cureentSSIDInfo = *info;
          self->updateUIs();
        } else {
          // The refusal replaces the spinner and stays its second: the
          // filling below has no spinner left to take away.
          self->cureentSSIDInfo = std::make_shared<VELKAllSSIDInfo>();
          self->updateUIs();
          ShowToast::showToast(*self, 1, "获取wifi信息失败");
        }
      },
      [self](const VELKErrorRef& error) { CommonHandleError::doCommonHandleForError(*self, error); });
}

void VELKWiFiSetting24And5GViewController::updateUIs() {
  if (!cureentSSIDInfo) return;
  // Stands in for a band the reply lacks, so the code below reads plain values without null tests.
  // It is declared before the two references because they may be bound to it and must not outlive
  // it.
  const WiFiSSIDInfoForG8 none;
  const WiFiSSIDInfoForG8& info24 = cureentSSIDInfo->ssidInfo24 ? *cureentSSIDInfo->ssidInfo24 : none;
  const WiFiSSIDInfoForG8& info5 = cureentSSIDInfo->ssidInfo5 ? *cureentSSIDInfo->ssidInfo5 : none;
  wifiName24GTextField->setText(info24.SSID);
  status24GSwitch->setOn(info24.enable);
  update24GViewWithStatus(info24.enable);
  wifiName5GTextFiled->setText(info5.SSID);
  status5GSwitch->setOn(info5.enable);
  update5GViewWithStatus(info5.enable);

  const bool has24 = decipherable(info24.pwd), has5 = decipherable(info5.pwd);
  // Passwords too short to decipher are left out, so the list may hold two, one or none. With none
  // there is no callback to wait for, and the toast is taken down right away.
  std::vector<std::string> enciphered;
  if (has24) enciphered.push_back(info24.pwd);
  if (has5) enciphered.push_back(info5.pwd);
  if (enciphered.empty()) return ShowToast::dismissToast(*this);
  auto self = std::static_pointer_cast<VELKWiFiSetting24And5GViewController>(shared_from_this());
  // Plain copies for the callback: info24 and info5 may refer to a local object that is gone by
  // the time it runs.
  const bool on24 = info24.enable, on5 = info5.enable;
  VELKSBEncryptAdapter::getDecryptData(
      enciphered,
      [self, has24, has5, on24, on5](const std::vector<std::string>& plain) {
        // Counts through the answers, which are read without a gap for a password left out. With
        // both sent, 2.4G takes entry 0 and 5G entry 1; with 5G alone, next is still 0 and 5G
        // takes entry 0. The size tests guard against a shorter answer.
        std::size_t next = 0;
        if (has24 && next < plain.size()) self->wifiPSW24GTextFiled->setText(plain[next++]);
        if (has5 && next < plain.size()) self->wifiPSW5GTextField->setText(plain[next]);
        // Comes after the texts are set, since showing a tip rates what the field holds.
        self->showPWD24GTipCell(on24);
        self->showPWD5GTipCell(on5);
        ShowToast::dismissToast(*self);
      },
      [self](const VELKErrorRef& error) { CommonHandleError::doCommonHandleForError(*self, error); });
}

// ---- saving ----------------------------------------------------------------------

bool VELKWiFiSetting24And5GViewController::checkSSIDAndPWDIsAvailable() {
  // Bands that are off are skipped, so with both off the check passes. Otherwise 2.4G comes first,
  // and the first message found is shown and stops the check; an empty message means the band is
  // in order.
  for (const Band& band : {band24(), band5()}) {
    if (!band.status->isOn()) continue;
    const std::string message = velk::wifi_rules::checkWiFiNameAndPassword(band.name->text(), band.psw->text());
    if (!message.empty()) {
      ShowToast::showToast(*this, 1, message);
      return false;
    }
  }
  return true;
}

void VELKWiFiSetting24And5GViewController::onConfirmClick() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) return;
  if (!checkSSIDAndPWDIsAvailable()) return;
  view()->endEditing(true);
  confirmSSIDInfo();
}

void VELKWiFiSetting24And5GViewController::confirmSSIDInfo() {
  ShowToast::showToastAutoDismiss(*this, 2, "提交中", false);
  auto command = velk::api::newCommand<VELK24And5WiFiSetingCommand>();
  command->ssid24G = wifiName24GTextField->text();
  command->enable24G = status24GSwitch->isOn();
  command->ssid5G = wifiName5GTextFiled->text();
  command->enable5G = status5GSwitch->isOn();
  const std::string psw24 = wifiPSW24GTextFiled->text(), psw5 = wifiPSW5GTextField->text();
  auto self = std::static_pointer_cast<VELKWiFiSetting24And5GViewController>(shared_from_this());
  // Both passwords are handed over even if empty, so entry 0 belongs to 2.4G and entry 1 to 5G.
  // The texts are captured too, because the callback must know which were empty.
  VELKSBEncryptAdapter::getEncryptData(
      {psw24, psw5},
      [self, command, psw24, psw5](const std::vector<std::string>& encrypted) {
        // An empty password is not written into the command, which then keeps the value it was
        // made with; the size tests keep a short answer from being read past its end.
        if (!psw24.empty() && !encrypted.empty()) command->password24G = encrypted[0];
        if (!psw5.empty() && encrypted.size() > 1) command->password5G = encrypted[1];
        // Router and wait decision are taken before sending and captured, so the success callback
        // works with the router as it was then, even if the connection has changed by the reply.
        auto router = velk::wifi_screens::currentRouter();
        const bool waitFollows = velk::wifi_screens::restartWaitFollows(router);
        const std::string name24 = command->ssid24G;
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKCGIParser>(),
            [self, router, waitFollows, name24](const VELKResult&) {
              ShowToast::showToastAttachToWindow(*self, 0, localizedString("modification is ok"), true);
              if (!name24.empty()) velk::wifi_screens::storeNewWiFiName(router, name24);
              // The wait starts after the reply has confirmed the change; an error skips both it
              // and the storing of the name.
              if (waitFollows) self->handleWiFiChanged();
            },
            [self](const VELKErrorRef& error) { CommonHandleError::doCommonHandleForError(*self, error); });
      },
      [self](const VELKErrorRef& error) { CommonHandleError::doCommonHandleForError(*self, error); });
}

void VELKWiFiSetting24And5GViewController::handleWiFiChanged() {
  // The screen is its own exit delegate: the wait opened here is closed by waitingExit below.
  velk::wifi_screens::showWiFiRestartWait(
      *this, std::static_pointer_cast<VELKWaitingExitDelegate>(
                 std::static_pointer_cast<VELKWiFiSetting24And5GViewController>(shared_from_this())));
}

void VELKWiFiSetting24And5GViewController::waitingExit(VELKWaitingViewController&) {
  velk::wifi_screens::endWiFiRestartWait(*this);
}
