/*
 * Holds what the storage screens share: turning a failed request into a toast, a delayed retry or
 * a jump to the disk check, finding the navigation controller around the storage tabs, and
 * building or moving small pieces of interface. sendStorage packs an action number, parameters and
 * callbacks into one command, and a screen's failure callback can hand its error to
 * reactToStorageError. Work delayed on the run loop holds its screen weakly, so it is dropped once
 * the screen is gone.
 */
#include <ctime>

#include "platform/media/thumbnailer.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/account.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "storage/transfer_protocol.h"
#include "storage/usb_disk_manager.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"

namespace velk::storage_screens {

// Gives 0 both for no error and for an error without a source, so 0 does not mean success.
std::int64_t routerErrorOf(const VELKErrorRef& error) {
  return error && error->sourceError ? error->sourceError->code : 0;
}

// The first matching case wins; an error that fits none, or whose option is off in how, falls
// through to the common handler. The screen must be owned by a shared_ptr, because the delayed
// branches call shared_from_this.
void reactToStorageError(ui::ViewController& vc, const VELKErrorRef& error, const ErrorReaction& how) {
  if (!error) return;
  const std::int64_t router = routerErrorOf(error);
  if (error->errorCode == 99999 && how.remoteText) {
    ShowToast::showToastInterval(vc, 1, localizedString("该功能暂不支持远程使用，请直接连接OrbWiFi后再尝试"), 3);
    return;
  }
  if ((router == 74 || router == 75) && how.retry7475 && how.retry) {
    ShowToast::showToastAutoDismiss(vc, 0, "正在验证用户信息", false);
    std::weak_ptr<ui::ViewController> weak = vc.shared_from_this();
    // The retry callback is copied into the task, because how may no longer exist when the timer
    // fires.
    RunLoop::main().postAfter(5, [weak, retry = how.retry] {
      if (weak.lock()) retry();
    });
    return;
  }
  if ((router == 72 || router == 73) && how.diskCheck) {
    ShowToast::showToastInterval(vc, 1, localizedString("当前磁盘不可用,请稍后尝试"), 3);
    std::weak_ptr<ui::ViewController> weak = vc.shared_from_this();
    RunLoop::main().postAfter(3, [weak] {
      if (auto self = weak.lock()) gotoDiskCheckView(*self);
    });
    return;
  }
  CommonHandleError::doCommonHandleForError(vc, error);
}

// Tries the tab bar controller first, then climbs the parents to the storage tabs, and last falls
// back to the screen's own controller. The result can be null, so callers test it.
std::shared_ptr<ui::NavigationController> outerNavigation(const ui::ViewController& vc) {
  if (auto tabs = ui::tabBarControllerOf(vc)) return tabs->navigationController();
  for (auto p = vc.parentViewController(); p; p = p->parentViewController())
    if (std::dynamic_pointer_cast<VELKStorageTabBarViewController>(p)) return p->navigationController();
  return vc.navigationController();
}

void gotoDiskCheckView(ui::ViewController& vc) {
  auto nav = outerNavigation(vc);
  if (!nav) return;
  auto stack = nav->viewControllers();
  auto it = std::find_if(stack.begin(), stack.end(), [](const auto& s) {
    return std::dynamic_pointer_cast<VELKStorageTabBarViewController>(s) != nullptr;
  });
  if (it == stack.end()) return;
  auto check = std::make_shared<VELKUSBDeviceCheckViewController>();
  check->checkType = 0;
  // The check page goes in just below the storage tabs, so popping to it looks like going back and
  // drops the tabs with everything above them: [A, tabs, B] becomes [A, check, tabs, B], then [A,
  // check].
  stack.insert(it, check);
  nav->setViewControllers(stack, false);
  nav->popToViewController(check, true);
}

void setImageReuqestHeader() { api::setImageRequestHeaders(storage::routerTransferHeaders()); }

std::string routerKey() { return VELKBaseViewController::currentRouterBSSID(); }

std::string accountQid() {
  auto account = VELKAccountManager::shareInstance().currentAccount();
  return account ? account->qid : "";
}

std::string failedText(const std::string& failed) {
  const std::string cause = VELKUSBDiskManager::sharedUSBDiskManager().failureCause();
  return cause.empty() ? failed : failed + "\n" + cause;
}

void showFailedToast(ui::ViewController& vc, const std::string& failed) {
  const std::string text = failedText(failed);
  ShowToast::showToastWithImage(vc, ui::Image::named("st_pic_cry"), text, true, true,
                                ShowToast::readingSeconds(text, 1.5));
}

ui::Image imageOf(const api::StorageImageRef& image, const std::string& placeholder) {
  // rfind at position 0 is a starts-with test: bytes that begin with the PNG signature become a
  // data URL, while a null, empty or other image gives the placeholder.
  if (image && !image->data.empty() && image->data.rfind("\x89PNG", 0) == 0)
    return ui::Image::remote(media::pngDataUrl(image->data), {image->width, image->height});
  return ui::Image::named(placeholder);
}

std::string dayTitle(double seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  const std::time_t now = std::time(nullptr);
  std::tm a{}, b{};
  localtime_r(&t, &a);
  localtime_r(&now, &b);
  char buf[64];
  // tm_yday repeats every year, so the year has to match as well.
  if (a.tm_year == b.tm_year && a.tm_yday == b.tm_yday) return "今天";
  if (a.tm_year == b.tm_year) {
    // tm_mon counts from 0 and tm_year from 1900, so month 2 with day 5 prints as 03月05日 and year
    // 124 as 2024.
    std::snprintf(buf, sizeof buf, "%02d月%02d日", a.tm_mon + 1, a.tm_mday);
  } else {
    std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日", a.tm_year + 1900, a.tm_mon + 1, a.tm_mday);
  }
  return buf;
}

namespace parts {

void sendStorage(bool localOnly, std::int64_t action, nlohmann::json parameters,
                 std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock ok, VELKFailureBlock bad) {
  std::shared_ptr<VELKStorageManageCommand> command;
  if (localOnly) command = velk::api::newCommand<VELKStorageManageLocalOnlylCommand>();
  else command = velk::api::newCommand<VELKStorageManageForRemoteCommand>();
  command->actionType = action;
  command->parameters = std::move(parameters);
  // Callers that read plain JSON replies can therefore pass nullptr.
  if (!parser) parser = std::make_shared<VELKWebOrbParser>();
  api::sendStorageCommand(command, std::move(parser), std::move(ok), std::move(bad));
}

std::shared_ptr<ui::View> headerView(double width, double height, const std::string& text) {
  auto header = ui::make<ui::View>(ui::Rect{0, 0, width, height});
  header->setBackgroundColor(ui::Color::rgb(241, 241, 241));
  header->setAutoresizingMask(ui::FlexibleSize);
  if (!text.empty()) {
    const double f = uikit::wideFactor();
    auto label = ui::make<ui::Label>(ui::Rect{11 * f, 0, width - 22 * f, height});
    label->setFont(ui::Font::system(13 * f));
    label->setTextColor(parts::grey(153));
    label->setText(text);
    header->addSubview(label);
  }
  return header;
}

// An item that is missing or is not a Control fails the cast and is left alone.
void setBarButtonsEnabled(VELKNavigationBar& bar, bool leftEnabled, bool rightEnabled) {
  if (auto b = std::dynamic_pointer_cast<ui::Control>(bar.leftBarButtonItem())) b->setEnabled(leftEnabled);
  if (auto b = std::dynamic_pointer_cast<ui::Control>(bar.rightBarButtonItem())) b->setEnabled(rightEnabled);
}

void slideFooter(const std::shared_ptr<ui::View>& footer, ui::ViewController& host, double height, bool in) {
  auto tabs = ui::tabBarControllerOf(host);
  std::shared_ptr<ui::View> container = tabs ? tabs->view() : host.view();
  const ui::Rect b = container->bounds();
  if (in) {
    // Starts just below the visible area: in a container 568 high, a footer of 50 slides from y
    // 568 to y 518.
    footer->setFrame({0, b.height(), b.width(), height});
    footer->setTag(VELKStorageTabBarViewController::kFooterTag);
    container->addSubview(footer);
    container->bringSubviewToFront(footer);
    std::weak_ptr<ui::View> weakFooter = footer;
    std::weak_ptr<ui::View> weakContainer = container;
    ui::View::animate(
        0.2, [footer, b, height] { footer->setFrame({0, b.height() - height, b.width(), height}); },
        [weakFooter, weakContainer](bool) {
          // The footer may have been removed or moved elsewhere during the slide, so it is raised
          // again only if it still sits in this container.
          auto f = weakFooter.lock();
          auto c = weakContainer.lock();
          if (f && c && f->superview() == c) c->bringSubviewToFront(f);
        });
  } else {
    std::weak_ptr<ui::View> weak = footer;
    ui::View::animate(
        0.2, [footer, b, height] { footer->setFrame({0, b.height(), b.width(), height}); },
        [weak](bool) {
          // Removal waits for the end of the slide; done earlier, the footer would vanish instead
          // of moving out.
          if (auto f = weak.lock()) f->removeFromSuperview();
        });
  }
}

void keepSegmentTitles(VELKSegmentControll& segment) {
  for (const auto& b : {segment.firstBtn(), segment.secondBtn()}) {
    b->setTitleColor(ui::Color::rgb(46, 107, 190), ui::StateSelected | ui::StateDisabled);
    b->setTitleColor(ui::Color::whiteColor(), ui::StateDisabled);
  }
}

}  // namespace parts

}  // namespace velk::storage_screens
