/*
 * Polls the router for a usable USB disk, then for the state of one preinstalled plugin, and
 * finally puts a four-tab storage area in place of the checking screen. Control moves through
 * delayed calls on the main run loop: the disk answer leads to the plugin request, whose status
 * decides between waiting, reporting a failure, registering the account and moving on. checkState
 * holds the stage on show, while checkType picks the wording and whether registration comes first.
 * The views have to exist before a state is set, so setupUIs runs ahead of the first request.
 */
#include <cstdio>

#include "api/encrypt_adapter.h"
#include "api/cloud_account.h"
#include "core/settings_keys.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/account.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "storage/usb_disk_manager.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"

using namespace velk::ui;
using velk::storage_screens::parts::grey;
using velk::storage_screens::parts::weakSelf;

namespace {

// The pointers refer to string literals, so a look can be returned and copied without owning
// anything. An empty desc in states 3 and 5 is filled in by the caller.
struct StateLook {
  const char* picture;  // "" for the animated states
  const char* title;
  const char* desc;
};

// Numbers outside 0 to 5 fall to the default. That is how -1, set at the end of setupUIs, gets a
// still picture with the wording of state 0.
StateLook lookOf(int state) {
  switch (state) {
    case 0: return {"", "正在检测存储设备", "正在检测USB移动磁盘状态"};
    case 1: return {"cd_check_no_disk", "请插入移动磁盘", "插入USB移动磁盘后，才能使用存储、远程下载、相册备份功能"};
    case 2: return {"cd_check_not_recongnized", "无法识别的USB移动磁盘", "请检查磁盘是否能正常使用"};
    case 3: return {"", "已检测到USB移动磁盘", ""};
    case 4: return {"cd_check_disk_ok", "磁盘可用", "磁盘已能正常使用"};
    case 5: return {"cd_check_disk_fail", "安装失败", ""};
    default: return {"cd_check_disk_ready", "正在检测存储设备", "正在检测USB移动磁盘状态"};
  }
}

}  // namespace

void VELKUSBDeviceCheckViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  // With the plugin already in place both polls are skipped, and so is the account registration
  // that a phone backup otherwise goes through.
  if (thunderPluginReady) goNextVC();
  else checkUSBDiskInfo();
}

void VELKUSBDeviceCheckViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // The flag lives in the shared settings store and outlasts this screen, so it needs the matching
  // write in viewWillDisappear; without that it would stay true after leaving.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKUSBDeviceCheckViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  // The toasts of the animated states are given the application window rather than this view, so
  // they are dismissed by hand when the screen goes.
  ShowToast::dismissToast(*this);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKUSBDeviceCheckViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// Order matters here: the picture and the description take their positions from the title's frame,
// so the title must be centred before either is made.
void VELKUSBDeviceCheckViewController::setupUIs() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), checkType == 0 ? "手机备份" : "远程下载"});
  navigationBar()->setBackgroundColor(Color::rgb(40, 113, 213));
  view()->setBackgroundColor(grey(241));
  const Rect lf = getRealLayoutFrame();
  const double f = velk::uikit::wideFactor();
  titleLabel = make<Label>(Rect{0, 0, lf.width() - 50, f > 1 ? 69.0 : 60.0});
  // For a layout height of 600 and a 60 high title, the centre is at 364 and the title spans 334
  // to 394. The picture then ends at 314 and the description starts at 394.
  titleLabel->setCenter({lf.width() / 2, lf.height() / 2 + 64});
  titleLabel->setTextAlignment(TextAlignment::Center);
  titleLabel->setNumberOfLines(0);
  titleLabel->setFont(Font::system(24 * f));
  titleLabel->setTextColor(grey(68));
  view()->addSubview(titleLabel);
  // This one picture sets the frame for all states; the others are fitted into it with their
  // proportions kept.
  const Size pic = Image::named("cd_check_disk_ready").size();
  imageView = make<ImageView>(Rect{(lf.width() - pic.width) / 2, titleLabel->frame().minY() - 20 - pic.height,
                                   pic.width, pic.height});
  imageView->setContentMode(ContentMode::ScaleAspectFit);
  std::vector<Image> frames;
  for (int i = 1; i <= 21; ++i) {
    char name[32];
    // The frames are numbered 01 to 21 with a leading zero. The longest name takes 20 bytes with
    // its terminator, well within the buffer.
    std::snprintf(name, sizeof name, "cd_check_animate_%02d", i);
    frames.push_back(Image::named(name));
  }
  imageView->setAnimationImages(std::move(frames));
  imageView->setAnimationDuration(15);
  view()->addSubview(imageView);
  descLabel = make<Label>(Rect{titleLabel->frame().minX(), titleLabel->frame().maxY(), titleLabel->frame().width(),
                               f > 1 ? 80.5 : 70.0});
  descLabel->setTextAlignment(TextAlignment::Center);
  descLabel->setNumberOfLines(0);
  descLabel->setFont(Font::system(15 * f));
  descLabel->setTextColor(grey(153));
  view()->addSubview(descLabel);
  // Paints a resting look without toast or animation. It comes last because it writes to both
  // labels and the image view.
  setState(-1);
}

// Changes the number and repaints in one step so that they can't drift apart. The message matters
// only in state 5 and is ignored in the others.
void VELKUSBDeviceCheckViewController::setState(int state, const std::string& message) {
  checkState = state;
  updateUIForCheckStateWithErrorMessage(message);
}

void VELKUSBDeviceCheckViewController::updateUIForCheckStateWithErrorMessage(const std::string& message) {
  const StateLook look = lookOf(checkState);
  titleLabel->setText(look.title);
  std::string desc = look.desc;
  if (checkState == 3) {
    desc = checkType == 0 ? "正在安装手机备份的初始化程序\n请稍等片刻" : "正在安装迅雷下载的初始化程序\n请稍等片刻";
  } else if (checkState == 5) {
    desc = message.empty() ? "请拔出磁盘后再连接路由器重试" : velk::localizedString(message);
  }
  descLabel->setText(desc);
  // An empty picture name marks states 0 and 3: the still image is cleared and the frames run. The
  // other branch undoes both the toast and the animation, so states can follow each other in any
  // order.
  if (*look.picture == '\0') {
    ShowToast::showToastAutoDismissParentView(*this, 2, "", false, ShowToast::applicationWindow());
    imageView->setImage(Image());
    imageView->startAnimating();
  } else {
    ShowToast::dismissToast(*this);
    imageView->stopAnimating();
    imageView->setImage(Image::named(look.picture));
  }
}

// Takes a member function without parameters, so one helper can repeat any step. The weak
// reference keeps a pending wait from holding a closed screen alive. Nothing is cancelled: a chain
// ends when a step doesn't call this again or the screen has left.
void VELKUSBDeviceCheckViewController::later(double seconds, void (VELKUSBDeviceCheckViewController::*step)()) {
  std::weak_ptr<VELKUSBDeviceCheckViewController> weak = weakSelf(*this);
  velk::RunLoop::main().postAfter(seconds, [weak, step] {
    auto self = weak.lock();
    // A screen that left the stack asks nothing more.
    if (self && self->navigationController()) ((*self).*step)();
  });
}

// Restarts with the animation on show. The 3 second disk retries call the request directly
// instead, so the "no disk" picture stays put between polls and doesn't flicker.
void VELKUSBDeviceCheckViewController::checkUSBDiskInfo() {
  setState(0);
  requestUSBDiskStatusInfo();
}

void VELKUSBDeviceCheckViewController::requestUSBDiskStatusInfo() {
  auto weak = weakSelf(*this);
  velk::storage_screens::parts::sendStorage(
      false, 11, nullptr, std::make_shared<VELKUSBDiskInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<VELKUSBDiskInfo> info;
        // A result of another type leaves info null, which processDiskInfo treats in the same way
        // as an empty disk list.
        if (const auto* p = velkResultAs<std::shared_ptr<VELKUSBDiskInfo>>(result)) info = *p;
        VELKUSBDiskManager::sharedUSBDiskManager().saveDiskInfo(info, velk::storage_screens::routerKey());
        self->processDiskInfo(info);
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        // An error leaves the current state on show and asks again, with no limit on the number of
        // tries.
        self->later(3, &VELKUSBDeviceCheckViewController::requestUSBDiskStatusInfo);
      });
}

// One disk with at least one partition is enough to go on. With two disks, one with an empty
// disk_part and one with a single entry, the plugin request follows; if both were empty, state 2
// would show and the disk poll would repeat.
void VELKUSBDeviceCheckViewController::processDiskInfo(const std::shared_ptr<VELKUSBDiskInfo>& info) {
  if (!info || info->allDisks.empty()) {
    setState(1);
    later(3, &VELKUSBDeviceCheckViewController::requestUSBDiskStatusInfo);
    return;
  }
  bool partition = false;
  for (const auto& d : info->allDisks)
    if (d && d->disk_part && !d->disk_part->empty()) partition = true;
  if (!partition) {
    setState(2);
    later(3, &VELKUSBDeviceCheckViewController::requestUSBDiskStatusInfo);
    return;
  }
  // Leaves a waiting picture once a usable disk turns up. If state 0 is already showing, its toast
  // and animation aren't started again.
  if (checkState == 1 || checkState == 2) setState(0);
  requestPreLoadPluginsStatusInfo();
}

void VELKUSBDeviceCheckViewController::requestPreLoadPluginsStatusInfo() {
  auto weak = weakSelf(*this);
  velk::storage_screens::parts::sendStorage(
      false, 12, nullptr, std::make_shared<VELKPreloadPluginParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKPreInstalledPluginInfo>>>(result);
        // An answer that isn't a plugin list is handled like a failed request: wait and ask again.
        if (!list) {
          self->later(3, &VELKUSBDeviceCheckViewController::requestPreLoadPluginsStatusInfo);
          return;
        }
        // pluginSign() picks the entry this screen waits for; null entries and other plugins are
        // passed over.
        for (const auto& p : *list)
          if (p && p->app_sign == self->pluginSign()) self->processPluginStatus(p->load_status, p->err_des);
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        self->later(3, &VELKUSBDeviceCheckViewController::requestPreLoadPluginsStatusInfo);
      });
}

// Maps the plugin's load status to the next step. Status 3, for example, shows state 3 and polls
// again after 3 seconds; if that poll brings 6, a phone backup registers the account first and the
// other mode moves straight on.
void VELKUSBDeviceCheckViewController::processPluginStatus(std::int64_t status, const std::string& errDes) {
  if (status == 0) {
    setState(0);
    later(3, &VELKUSBDeviceCheckViewController::requestPreLoadPluginsStatusInfo);
  } else if (status >= 1 && status <= 5) {
    setState(3);
    later(3, &VELKUSBDeviceCheckViewController::requestPreLoadPluginsStatusInfo);
  } else if (status == 6) {
    if (checkType == 0) requestAddCloudUser();
    else goNextVC();
  } else if (status == 7) {
    setState(5, errDes);
    // Goes back to the disk check rather than the plugin poll, because the default failure text
    // asks for the disk to be pulled out and connected again. The 6 seconds leave time to read it.
    later(6, &VELKUSBDeviceCheckViewController::checkUSBDiskInfo);
  } else if (status >= 8) {
    // No retry is scheduled here, so the message stays until the user leaves the screen.
    setState(5, "插件异常，请稍后重试");
  }
}

void VELKUSBDeviceCheckViewController::requestAddCloudUser() {
  ShowToast::showToastAutoDismissParentView(*this, 2, "正在检查用户信息", false, ShowToast::applicationWindow());
  auto account = VELKAccountManager::shareInstance().currentAccount();
  // All four values are sent, so a single empty one ends the attempt before anything is encrypted.
  if (!account || account->q.empty() || account->t.empty() || account->username.empty() || account->qid.empty()) {
    addUserFailed();
    return;
  }
  auto weak = weakSelf(*this);
  VELKSBEncryptAdapter::getEncryptData(
      {account->q, account->t, account->username, account->qid},
      [weak](const std::vector<std::string>& e) {
        auto self = weak.lock();
        if (!self) return;
        // The results are matched by position with the four inputs and read as e[0] to e[3] below,
        // so a shorter list must be turned away first.
        if (e.size() < 4) {
          self->addUserFailed();
          return;
        }
        velk::storage_screens::parts::sendStorage(
            true, 18, {{"q_data", e[0]}, {"t_data", e[1]}, {"username", e[2]}, {"qid", e[3]}}, nullptr,
            [weak](const VELKResult&) {
              auto self = weak.lock();
              if (!self) return;
              ShowToast::dismissToast(*self);
              // The path request isn't waited for. Its callbacks hold no reference to this screen,
              // so it can finish after the tab bar has taken over.
              self->requestPreLoadPluginsPath();
              // The strong reference keeps the screen alive through the delay. goNextVC adds
              // another half second, so the tabs open about one second after the account is
              // accepted.
              velk::RunLoop::main().postAfter(0.5, [self] { self->goNextVC(); });
            },
            [weak](const VELKErrorRef& error) {
              auto self = weak.lock();
              if (!self) return;
              CommonHandleError::doCommonHandleForError(*self, error);
              self->addUserFailed();
            });
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        self->addUserFailed();
      });
}

// Shared end of each registration failure: shows the message, then goes back after 1.5 seconds.
void VELKUSBDeviceCheckViewController::addUserFailed() {
  ShowToast::showToastAttachToWindow(*this, 1, velk::localizedString("添加用户信息失败，请稍后再试"), true);
  auto self = std::static_pointer_cast<VELKUSBDeviceCheckViewController>(shared_from_this());
  velk::RunLoop::main().postAfter(1.5, [self] {
    // Pops only if this screen is still on top. If the user has gone back in the meantime, a plain
    // pop would remove some other screen.
    if (auto nav = self->navigationController(); nav && nav->topViewController() == self) nav->popViewController(true);
  });
}

// Account and router are read before sending and captured by value, so the answer is filed under
// the pair that asked even if either changes while the request runs.
void VELKUSBDeviceCheckViewController::requestPreLoadPluginsPath() {
  const std::string qid = velk::storage_screens::accountQid();
  const std::string router = velk::storage_screens::routerKey();
  velk::storage_screens::parts::sendStorage(
      true, 9, nullptr, nullptr,
      [qid, router](const VELKResult& result) {
        // Stays empty when the answer isn't an object, has no "path" or holds something other than
        // a string there. An empty path is saved too, just as after a failed request.
        std::optional<std::string> path;
        if (const auto* data = velkResultAs<nlohmann::json>(result); data && data->is_object()) {
          if (auto it = data->find("path"); it != data->end() && it->is_string()) path = it->get<std::string>();
        }
        VELKUSBDiskManager::sharedUSBDiskManager().savePluginPath(path, qid, router);
      },
      [qid, router](const VELKErrorRef&) {
        VELKUSBDiskManager::sharedUSBDiskManager().savePluginPath(std::nullopt, qid, router);
      });
}

void VELKUSBDeviceCheckViewController::goNextVC() {
  // State 4 stays up for half a second before the switch, so the user sees that the disk is ready.
  setState(4);
  auto self = std::static_pointer_cast<VELKUSBDeviceCheckViewController>(shared_from_this());
  velk::RunLoop::main().postAfter(0.5, [self] { self->goToStorageMainTabbarView(); });
}

// Swaps this screen for the tab bar in a single stack update: a stack of home and check becomes
// home and tabs, so going back from the tabs doesn't lead into the check again.
void VELKUSBDeviceCheckViewController::goToStorageMainTabbarView() {
  auto nav = navigationController();
  if (!nav) return;
  auto stack = nav->viewControllers();
  if (!stack.empty() && stack.back().get() == this) stack.pop_back();
  stack.push_back(std::make_shared<VELKStorageTabBarViewController>());
  nav->setViewControllers(stack, true);
}

std::vector<std::string> VELKUSBDeviceCheckViewController::dumpFacts() const {
  return {"checkState=" + std::to_string(checkState)};
}

// ---- the tab bar -----------------------------------------------------------------

void VELKStorageTabBarViewController::viewDidLoad() {
  TabBarController::viewDidLoad();
  // Each tab gets its own navigation controller, so screens opened in one tab leave the others'
  // stacks alone.
  std::vector<std::shared_ptr<ViewController>> tabs;
  tabs.push_back(std::make_shared<VELKNavigationController>(std::make_shared<VELKPhonePhotoViewController>()));
  tabs.push_back(std::make_shared<VELKNavigationController>(std::make_shared<VELKRouterPhotoViewController>()));
  tabs.push_back(std::make_shared<VELKNavigationController>(std::make_shared<VELKTaskListViewController>()));
  tabs.push_back(std::make_shared<VELKNavigationController>(std::make_shared<VELKStorageMoreViewController>()));
  // Adds the suffix for each of the two pictures: "st_tab_list" gives "st_tab_list_n" and
  // "st_tab_list_h".
  auto item = [](const char* title, const std::string& image) {
    return TabBarItem{title, Image::named(image + "_n"), Image::named(image + "_h"), std::nullopt};
  };
  // Items and tabs are paired by position, so a change of order has to be made in both lists.
  setViewControllers(tabs, {item("手机照片", "st_tab_gallery"), item("路由相册", "st_tab_albums"),
                            item("传输列表", "st_tab_list"), item("更多", "st_tab_more")});
}

void VELKStorageTabBarViewController::viewWillLayoutSubviews() {
  TabBarController::viewWillLayoutSubviews();
  // The list is held in a local because bringSubviewToFront changes the order of the view's
  // children during the loop. Doing this on each layout pass keeps the tagged footer above views
  // added since.
  const auto subs = view()->subviews();
  for (const auto& v : subs)
    if (v->tag() == kFooterTag) view()->bringSubviewToFront(v);
}
