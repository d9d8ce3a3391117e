/*
 * Shows and changes the router's PPTP or L2TP client, with a second screen for picking the
 * protocol. On opening, the PPTP status is fetched, then the L2TP status, and judeStatus() chooses
 * the mode to show. A press of the button runs from doSSHOperation() through checkVpnInputs() to
 * sendChange(), which enciphers the password before it sends the command. The start and content
 * flags and currentProtocolMode link loading, drawing and sending. Replies may come after the
 * screen is gone, so callbacks hold a weak pointer and stop when it no longer locks.
 */
#include "network/vpn_screens.h"

#include "api/encrypt_adapter.h"
#include "core/service.h"
#include "network/rules/vpn_input_checks.h"
#include "network/screen_parts.h"
#include "platform/strings.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
using velk::network::parts::recordOf;
using velk::network::parts::wide;

namespace {

const Color kVpnInk = velk::network::parts::inkColor();
const Color kVpnHeader = velk::network::parts::hintColor();

// The rows share one reuse identifier, so a recycled cell may come from any of them, and subviews
// and accessory have to be reset. The subview list is copied first, so that removing views cannot
// disturb the walk over it.
std::shared_ptr<TableViewCell> plainCell(TableView& tv) {
  auto cell = tv.dequeueReusableCell("SSH Cell");
  if (!cell) cell = make<TableViewCell>(TableViewCellStyle::Default, "SSH Cell");
  // A reused row starts empty.
  for (const auto& v : std::vector<std::shared_ptr<View>>(cell->contentView()->subviews())) v->removeFromSuperview();
  while (auto tagged = cell->viewWithTag(10000)) tagged->removeFromSuperview();
  cell->setBackgroundColor(Color::whiteColor());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setAccessoryType(TableViewCellAccessory::None);
  return cell;
}

std::shared_ptr<Label> rowLabel(const Rect& frame, const std::string& text) {
  auto l = make<Label>(frame);
  l->setText(text);
  l->setFont(Font::system(wide(16)));
  l->setTextColor(kVpnInk);
  return l;
}

}  // namespace

// The order matters: setUpUI() reloads the table, which draws from the fields initData() sets, and
// loadData() comes last because its replies reload that table.
void VELKSSHViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  initData();
  setUpUI();
  loadData();
}

void VELKSSHViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKSSHViewController::initData() {
  serverIp.clear(), username.clear(), password.clear();
  // Mode 0 is PPTP, so the table shows an empty PPTP form until the replies arrive.
  currentProtocolMode = 0;
  PPTPHasStart = L2TPHasStart = PPTPHasContent = L2TPHasContent = false;
}

void VELKSSHViewController::setUpUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("SSH Proxy")});
  sshTableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  sshTableView->setBackgroundColor(Color::whiteColor());
  sshTableView->separatorStyle = TableViewSeparatorStyle::None;
  sshTableView->showsVerticalScrollIndicator = false;
  // shared_from_this() needs a shared_ptr that already owns the screen, so this setup cannot move
  // into the constructor.
  auto self = std::static_pointer_cast<VELKSSHViewController>(shared_from_this());
  sshTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  sshTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(sshTableView);
  sshTableView->reloadData();
}

void VELKSSHViewController::reload() {
  // The table does not exist until setUpUI() has run.
  if (sshTableView) sshTableView->reloadData();
}

void VELKSSHViewController::loadData() {
  if (VELKRouterCheck::checkRouterAvailable(*this, false)) {
    // True asks for the L2TP status as well, which judeStatus() needs for its choice.
    loadPPTPStatusWithSyncLoadL2TP(true);
  } else {
    ShowToast::showToast(*this, 1, localizedString("您还没有连接Orb路由的WiFi，请连接后重试"));
  }
}

// Also has the task of ending the busy state and redrawing. loadPPTPStatusWithSyncLoadL2TP() sets
// busy and, on a good reply, leaves the clearing to this method, so each path here that still has
// a screen must do both.
void VELKSSHViewController::decipherPassword(const std::string& sealed) {
  std::weak_ptr<VELKSSHViewController> weak = std::static_pointer_cast<VELKSSHViewController>(shared_from_this());
  // There is nothing to decipher, so the closing steps of the callbacks are done here at once. An
  // unset password of length 0 ends up as an empty field.
  if (sealed.size() < velk::network::parts::kKeyIndexLength) {
    password.clear();
    setLoading(false);
    reload();
    return;
  }
  VELKSBEncryptAdapter::getDecryptData(
      {sealed},
      [weak](const std::vector<std::string>& plain) {
        auto self = weak.lock();
        if (!self) return;
        // An empty answer leaves the previous password in place.
        if (!plain.empty()) self->password = plain.front();
        self->setLoading(false);
        self->reload();
      },
      [weak](const VELKErrorRef&) {
        // The password field keeps what it had; the busy state still ends.
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        self->reload();
      });
}

void VELKSSHViewController::loadPPTPStatusWithSyncLoadL2TP(bool syncL2TP) {
  // A call that comes while another request is running is dropped whole, including the L2TP
  // request that would have followed it.
  if (loading()) return;
  setLoading(true);
  std::weak_ptr<VELKSSHViewController> weak = std::static_pointer_cast<VELKSSHViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIPPTPGetCommand>(), std::make_shared<VELKCGISSHInfoParser>(),
      [weak, syncL2TP](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (auto info = recordOf<VELKCGISSHInfo>(result)) {
          self->PPTPHasStart = info->enable;
          self->PPTPHasContent = true;
          self->serverIp = info->server;
          self->username = info->user;
          // No setLoading(false) here: deciphering is still to come and ends the busy state
          // itself.
          self->decipherPassword(info->pass);
        } else {
          // Without a record there is no password to decipher, so the busy state has to be ended
          // here.
          self->PPTPHasStart = self->PPTPHasContent = false;
          self->setLoading(false);
          self->reload();
        }
        // L2TP is asked for from inside the PPTP reply, after the PPTP flags are set, because the
        // L2TP reply compares its own flags with them.
        if (syncL2TP) {
          self->loadL2TPStatus(true);
        } else {
          self->currentProtocolMode = 0;
        }
      },
      [weak, syncL2TP](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        CommonHandleError::doCommonHandleForError(*self, error);
        // A failed PPTP request does not end the sequence; L2TP may still have something to show.
        if (syncL2TP) self->loadL2TPStatus(true);
      });
}

void VELKSSHViewController::loadL2TPStatus(bool afterPPTP) {
  std::weak_ptr<VELKSSHViewController> weak = std::static_pointer_cast<VELKSSHViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIL2TPGetCommand>(), std::make_shared<VELKCGISSHInfoParser>(),
      [weak, afterPPTP](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (auto info = recordOf<VELKCGISSHInfo>(result)) {
          self->L2TPHasStart = info->enable;
          self->L2TPHasContent = true;
          // Decides whose texts fill the form. A protocol picked by hand takes its own. After the
          // opening sequence, L2TP replaces PPTP if it alone is running or if PPTP has no content.
          // With both stored and both off, the PPTP texts stay. This has to agree with
          // judeStatus(), or the form would show one protocol's texts under the other's name.
          const bool takeL2TP = !afterPPTP || (!self->PPTPHasStart && self->L2TPHasStart) ||
                                (!self->PPTPHasContent && self->L2TPHasContent);
          if (takeL2TP) {
            self->serverIp = info->server;
            self->username = info->user;
            self->decipherPassword(info->pass);
          }
        } else {
          self->L2TPHasStart = self->L2TPHasContent = false;
          self->reload();
        }
        if (afterPPTP) {
          // Both sets of flags are known by now, so the mode can be chosen.
          self->judeStatus();
        } else {
          self->currentProtocolMode = 1;
        }
        // Draws the mode, server and account now; the deciphered password may follow with a later
        // reload.
        self->reload();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

void VELKSSHViewController::judeStatus() {
  // A running client wins over one that is merely stored, and PPTP wins over L2TP within each
  // pair. With PPTP stored but off and L2TP running, the mode is 1. When no flag is set the mode
  // stays as it is.
  if (PPTPHasStart) {
    currentProtocolMode = 0;
  } else if (L2TPHasStart) {
    currentProtocolMode = 1;
  } else if (PPTPHasContent) {
    currentProtocolMode = 0;
  } else if (L2TPHasContent) {
    currentProtocolMode = 1;
  }
}

// Governs three things that must agree: the button's title, whether a press switches on or off,
// and whether the text fields may be edited. A mode other than 0 or 1 counts as off.
bool VELKSSHViewController::shownClientIsOn() const {
  return (currentProtocolMode == 0 && PPTPHasStart) || (currentProtocolMode == 1 && L2TPHasStart);
}

void VELKSSHViewController::goSelectProtocol() {
  auto picker = std::make_shared<VELKSSHProtocolSelectViewController>();
  // The picker locks this reference before use, so it does not keep this screen alive.
  picker->delegate = std::static_pointer_cast<VELKSSHProtocolSelectViewControllerDelegate>(
      std::static_pointer_cast<VELKSSHViewController>(shared_from_this()));
  if (auto nav = navigationController()) nav->pushViewController(picker, true);
}

void VELKSSHViewController::didSelectProtocolAtIndex(long index) {
  if (index == 0) {
    loadPPTPStatusWithSyncLoadL2TP(false);
    // Set without waiting for the reply, so that the reload below already shows the picked
    // protocol.
    currentProtocolMode = 0;
  } else if (index == 1) {
    loadL2TPStatus(false);
    currentProtocolMode = 1;
  }
  // Clears the other protocol's texts at once, so they do not stand under the new name while the
  // status is being fetched.
  serverIp.clear(), username.clear(), password.clear();
  reload();
}

void VELKSSHViewController::doSSHOperation() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, false)) {
    ShowToast::showToast(*this, 1, localizedString("您还没有连接Orb路由的WiFi，请连接后重试"));
    return;
  }
  // Reads the text fields themselves, since serverIp, username and password hold what was loaded
  // and not what the user typed. A field whose row has not been drawn yet is null and counts as
  // empty.
  const auto check = velk::network::checkVpnInputs(
      currentProtocolMode, {serverTF ? serverTF->text() : "", usernameTF ? usernameTF->text() : "",
                            passwordTF ? passwordTF->text() : ""});
  if (!check.message.empty()) {
    ShowToast::showToast(*this, 1, check.message);
    return;
  }
  const auto& t = check.trimmed;
  // One button serves both directions. Switching off goes through the same input checks, because
  // that command carries the server, account and password too.
  if (shownClientIsOn()) {
    closeSSHWithServer(t.server, t.account, t.password);
  } else {
    modfiySSHWithServer(t.server, t.account, t.password);
  }
}

void VELKSSHViewController::startSSHWithServer(const std::string& server, const std::string& user,
                                               const std::string& pass) {
  sendChange("add", "1", server, user, pass);
}
void VELKSSHViewController::modfiySSHWithServer(const std::string& server, const std::string& user,
                                                const std::string& pass) {
  sendChange("mod", "1", server, user, pass);
}
void VELKSSHViewController::closeSSHWithServer(const std::string& server, const std::string& user,
                                               const std::string& pass) {
  // Differs from modfiySSHWithServer() in the enable value alone: the entry is modified to off and
  // not removed.
  sendChange("mod", "0", server, user, pass);
}

void VELKSSHViewController::sendChange(const std::string& deal, const std::string& enable, const std::string& server,
                                       const std::string& user, const std::string& pass) {
  std::weak_ptr<VELKSSHViewController> weak = std::static_pointer_cast<VELKSSHViewController>(shared_from_this());
  // Works in two stages: the password is enciphered first, and the command is built in the
  // callback because the sealed text does not exist earlier. The other values are captured by
  // copy, since the caller's references may be gone by then.
  VELKSBEncryptAdapter::getEncryptData(
      {pass},
      [weak, deal, enable, server, user](const std::vector<std::string>& sealed) {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<VELKCommand> command;
        // Both set commands can be passed as VELKVPNClientInputs, so one routine fills either of
        // them.
        auto fill = [&](VELKVPNClientInputs& in) {
          in.server = server;
          in.username = user;
          in.password = sealed.empty() ? std::string() : sealed.front();
          in.enable = enable;
          in.deal = deal;
        };
        if (self->currentProtocolMode == 1) {
          auto c = velk::api::newCommand<VELKCGIL2TPSetCommand>();
          fill(*c);
          command = c;
        } else {
          auto c = velk::api::newCommand<VELKCGIPPTPSetCommand>();
          fill(*c);
          command = c;
        }
        // Two quick presses can both get this far, as the busy state is not set during
        // enciphering. The second one stops here and sends nothing.
        if (self->loading()) return;
        self->setLoading(true);
        // Kept for the reply, so that the flag of the protocol that was sent is updated even if
        // the user has picked the other one meanwhile.
        const int mode = self->currentProtocolMode;
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKCGICommonSuccessParser>(),
            [weak, enable, mode](const VELKResult& result) {
              auto self = weak.lock();
              if (!self) return;
              // The busy state ends whatever the reply holds.
              self->setLoading(false);
              auto answer = recordOf<VELKCGICommonSuccess>(result);
              // The flag and the title change after a confirmed success and not before, so a
              // refused change leaves the button as it was. After a change with enable "1" the
              // button offers "关闭 ".
              if (answer && answer->success) {
                (mode == 1 ? self->L2TPHasStart : self->PPTPHasStart) = enable == "1";
                ShowToast::showToast(*self, 0, "代理设置成功");
                if (self->operationBtn) self->operationBtn->setTitle(enable == "1" ? "关闭 " : "开启 ");
              } else {
                ShowToast::showToast(*self, 0, "代理设置失败");
              }
              // The keyboard goes away after success and failure alike; fields that were never
              // drawn are null and skipped.
              for (const auto& tf : {self->serverTF, self->usernameTF, self->passwordTF})
                if (tf) tf->resignFirstResponder();
            },
            [weak](const VELKErrorRef& error) {
              auto self = weak.lock();
              if (!self) return;
              self->setLoading(false);
              CommonHandleError::doCommonHandleForError(*self, error);
            });
      },
      [weak](const VELKErrorRef& error) {
        // Nothing has been sent at this point and sendChange() has not set the busy state, so
        // there is none to end.
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

bool VELKSSHViewController::textFieldShouldBeginEditing(TextField&) {
  // While the shown client is on its fields are locked; the user has to switch it off before
  // changing them.
  if (!shownClientIsOn()) return true;
  ShowToast::showToast(*this, 1, "请先关闭SSH,再进行修改");
  return false;
}

bool VELKSSHViewController::textFieldShouldReturn(TextField& tf) {
  // The return key walks from server to account to password and then closes the keyboard. Fields
  // are told apart by address, and a missing next field also leads to closing.
  if (&tf == serverTF.get() && usernameTF) {
    usernameTF->becomeFirstResponder();
  } else if (&tf == usernameTF.get() && passwordTF) {
    passwordTF->becomeFirstResponder();
  } else {
    tf.resignFirstResponder();
  }
  return true;
}

std::optional<double> VELKSSHViewController::heightForRow(TableView&, IndexPath ip) {
  // Section 0 holds the introduction and section 1 the form, whose labels and fields are laid out
  // for a height of 60.
  return ip.section == 0 ? 105.0 : 60.0;
}

std::optional<double> VELKSSHViewController::heightForHeader(TableView&, int section) {
  if (section == 0) return 0.0;
  // 37.95 is 33 x 1.15.
  return velk::uikit::isWideScreen() ? 37.95 : 33.0;
}

std::shared_ptr<View> VELKSSHViewController::viewForHeader(TableView& tv, int section) {
  if (section == 0) return nullptr;
  // heightForHeader() returns a value for any section, so it can be dereferenced without a check.
  const double h = *heightForHeader(tv, section);
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), h});
  header->setBackgroundColor(Color::rgb(241, 241, 241));
  auto label = make<Label>(Rect{15, 0, tv.bounds().width() - 30, h});
  label->setText("代理设置");
  label->setFont(Font::system(wide(12)));
  label->setTextColor(kVpnHeader);
  header->addSubview(label);
  return header;
}

// Builds the row's content anew on each call. The text fields are filled from serverIp, username
// and password, and the members serverTF, usernameTF, passwordTF and operationBtn are pointed at
// the new views. Typed text that is not in those strings therefore lasts until the next reload.
std::shared_ptr<TableViewCell> VELKSSHViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = plainCell(tv);
  auto content = cell->contentView();
  const double w = tv.bounds().width();
  if (ip.section == 0) {
    // Centred in the 105 high row: 22.5 + 60 + 22.5.
    auto icon = make<ImageView>(Rect{15, 22.5, 60, 60});
    icon->setImage(Image::named("ic_app_center_vpn"));
    content->addSubview(icon);
    auto text = make<Label>(Rect{85, 10, w - 100, 85});
    text->setText("VPN是用于远程加密访问的虚拟专用网络，能安全快速的访问需要的网页。请输入服务器IP、帐号等信息。");
    text->setFont(Font::system(wide(13)));
    text->setTextColor(kVpnInk);
    text->setNumberOfLines(0);
    text->setLineBreakMode(LineBreakMode::WordWrap);
    content->addSubview(text);
    return cell;
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  auto self = std::static_pointer_cast<VELKSSHViewController>(shared_from_this());
  // Adds a label and a text field to the current row and returns the field for its member. It
  // captures by reference, which holds because it is called within this method alone.
  auto field = [&](const std::string& label, const std::string& value, bool secure, const std::string& id) {
    content->addSubview(rowLabel({15, 0, 80, 60}, label));
    auto tf = make<TextField>(Rect{95, 0, w - 110, 60});
    tf->setText(value);
    tf->setPlaceholder("必填");
    tf->setFont(Font::system(wide(16)));
    tf->setTextColor(kVpnInk);
    tf->setSecureTextEntry(secure);
    tf->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
    tf->setAccessibilityIdentifier(id);
    content->addSubview(tf);
    return tf;
  };
  switch (ip.row) {
    case 0: {
      content->addSubview(rowLabel({15, 0, 120, 60}, "隧道协议"));
      const char* value = currentProtocolMode == 0 ? "PPTP" : currentProtocolMode == 1 ? "L2TP" : "请选择";
      auto v = rowLabel({w - 140, 0, 100, 60}, value);
      v->setTextAlignment(TextAlignment::Right);
      content->addSubview(v);
      // The arrow belongs to this row alone; plainCell() removes it when the cell is reused
      // elsewhere.
      cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
      break;
    }
    case 1: serverTF = field("服务器", serverIp, false, "vpn.server"); break;
    case 2: usernameTF = field("帐户", username, false, "vpn.user"); break;
    case 3: passwordTF = field("密码", password, true, "vpn.pass"); break;
    // Any row after the password becomes the button row.
    default: {
      operationBtn = make<Button>(Rect{20, 8, w - 40, 44});
      operationBtn->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8));
      // The title names what a press will do, so a running client shows "关闭 ".
      operationBtn->setTitle(shownClientIsOn() ? "关闭 " : "开启 ");
      operationBtn->setTitleColor(Color::whiteColor());
      operationBtn->setTitleFont(Font::system(wide(17)));
      operationBtn->setAccessibilityIdentifier("vpn.operation");
      operationBtn->addTarget(self, &VELKSSHViewController::doSSHOperation, TouchUpInside);
      content->addSubview(operationBtn);
      break;
    }
  }
  return cell;
}

void VELKSSHViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  // Other rows do nothing here, as their fields and button handle their own touches.
  if (ip.section == 1 && ip.row == 0) goSelectProtocol();
}

std::vector<std::string> VELKSSHViewController::dumpFacts() const {
  // loading() cannot be called on a const object, hence the cast; the value is just read.
  return {"mode=" + std::to_string(currentProtocolMode), std::string("busy=") + (const_cast<VELKSSHViewController*>(this)->loading() ? "1" : "0")};
}

// ---- protocol picker --------------------------------------------------------------------

void VELKSSHProtocolSelectViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // Filled before the table is loaded, since the rows read from it. The order is part of the
  // contract with didSelectProtocolAtIndex(): row 0 is PPTP and row 1 is L2TP, the same numbers as
  // currentProtocolMode.
  protocolItems = {"PPTP", "L2TP"};
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("SSH Protocol")});
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  auto self = std::static_pointer_cast<VELKSSHProtocolSelectViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableView);
  tableView->reloadData();
}

void VELKSSHProtocolSelectViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKSSHProtocolSelectViewController::didSelectProtocol(long row) {
  // The choice is reported before the picker leaves, so the form is already switched when it
  // reappears. If that screen is gone the lock fails, and the picker still closes.
  if (auto d = delegate.lock()) d->didSelectProtocolAtIndex(row);
  leftNavItemPressed();
}

std::shared_ptr<TableViewCell> VELKSSHProtocolSelectViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = tv.dequeueReusableCell("protocol cell");
  // The fixed looks are set when a cell is made; the text is set below for reused cells too, as
  // they still hold another row's name.
  if (!cell) {
    cell = make<TableViewCell>(TableViewCellStyle::Default, "protocol cell");
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(Color::whiteColor());
  }
  // The row is used as an index without a range check, so the table must not have more rows than
  // protocolItems has names.
  cell->textLabel()->setText(protocolItems[static_cast<std::size_t>(ip.row)]);
  cell->textLabel()->setTextColor(kVpnInk);
  cell->textLabel()->setFont(Font::system(wide(18)));
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}
