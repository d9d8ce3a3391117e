/*
 * Registers the push screens with the screen factory and supplies the sample data that opens them
 * by name. For the cards set up by registerCard, a maker builds the card and a separate opener
 * sends a sample payload through dispatchPush, so the card depends on the queue offering that
 * record. The guest card's opener instead fills in a request itself and presents the pop-up
 * directly.
 */
#include "push/register_push_screens.h"

#include <ctime>

#include "push/push_cards.h"
#include "push/push_handlers.h"
#include "push/push_msg_screen.h"
#include "api/touch_link_commands.h"
#include "uikit/popup_presenter.h"

namespace velk::push_screens {

nlohmann::json samplePayload(int type) {
  const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
  nlohmann::json data;
  switch (type) {
    case 1: data = {{"endmac", "5C:11:22:33:44:21"}, {"name", "iPad"}, {"ssid", "Home-WiFi"}, {"time", now}}; break;
    case 4:
      data = {{"endmac", "5C:11:22:33:44:31"}, {"touch_time", now}, {"left_time", 75}, {"ssid", "Home-WiFi"}};
      break;
    // The device goes under mac and not endmac here, because that is the key the attack record
    // reads from data.
    case 5: data = {{"total", 12}, {"mac", "5C:11:22:33:44:41"}, {"ssid", "Home-WiFi"}, {"time", now}}; break;
    case 15:
      data = {{"endmac", "5C:11:22:33:44:51"}, {"name", "Pad"}, {"action_type", 1}, {"time", now}, {"ssid", "Home-WiFi"}};
      break;
    case 16:
      data = {{"endmac", "5C:11:22:33:44:61"}, {"alias", "Tom"}, {"access_time", now}, {"url_type", 3},
              {"ssid", "Home-WiFi"}};
      break;
    // Type 17 ends up here, as does a type without a sample of its own. The payload still carries
    // the requested type, so the record factory decides whether a record comes of it.
    default: data = {{"endmac", "C8:EE:A6:10:20:30"}, {"ssid", "Home-WiFi"}}; break;
  }
  return {{"zavo", {{"type", type}, {"rid", "sample"}, {"ssid", "Home-WiFi"}, {"data", data}}}};
}

namespace {

// A card opened by name: a sample push of its type goes through the queue.
void registerCard(const std::string& className, int type, velk::ui::ScreenFactory::Maker maker) {
  auto& factory = velk::ui::ScreenFactory::shared();
  factory.registerMaker(className, std::move(maker));
  // The opener ignores the two screens it is given and shows nothing itself. While another card
  // holds the head of the queue, the sample waits behind it.
  factory.registerOpener(className, [type](const std::shared_ptr<velk::ui::ViewController>&, velk::ui::ViewController*) {
    VELKPushDispatcher::dispatcher().dispatchPush(samplePayload(type));
  });
}

// The guest's card opened by name: a sample request over the screen the user sees (the handler's doTest).
void openSampleGuestCard(velk::ui::ViewController* top) {
  auto presenter = VELKPushHandlerBase::activityViewController();
  if (!presenter) return;
  auto request = std::make_shared<VELKWebOrbQuickLinkDevice>();
  request->mac = "5C:11:22:33:44:31";
  request->name = "Guest-Phone";
  request->touch_time = static_cast<long long>(std::time(nullptr));
  request->left_time = 75;
  request->end_ssid = "Home-WiFi";
  auto card = std::make_shared<VELKQuickLinkPushViewController>();
  card->setDevice(request);
  // The choice is passed to the guest handler, and the card learns only the outcome: a result of
  // whatever content counts as true, an error as false.
  card->answer = [](const std::string& mac, bool allow, std::function<void(bool)> done) {
    VELKTeskPushHandler::shareInstance().addTeskUser(
        mac, allow, [done](const VELKResult&) { done(true); }, [done](const VELKErrorRef&) { done(false); });
  };
  // The cast gives null when the presenting screen does not implement the delegate interface, and
  // the card then keeps the delegate it has.
  if (auto asDelegate = std::dynamic_pointer_cast<VELKBasePopViewControllerDelegate>(presenter)) card->delegate = asDelegate;
  velk::uikit::PopupPresenter::setRemoveBackgroundEvent(*presenter, true);
  velk::uikit::PopupPresenter::presentPopupViewController(*presenter, card, 1, true);
}

}  // namespace

void registerPushScreens() {
  velk::ui::registerScreen<VELKPushMsgManageViewController>("VELKPushMsgManageViewController");
  registerCard("VELKNewDeviceJoinViewController", 1, [] { return std::make_shared<VELKNewDeviceJoinViewController>(); });
  registerCard("VELKAttackBlockReminderViewController", 5,
               [] { return std::make_shared<VELKAttackBlockReminderViewController>(); });
  registerCard("VELKChildProtectionPushViewController", 16,
               [] { return std::make_shared<VELKChildProtectionPushViewController>(); });
  auto& factory = velk::ui::ScreenFactory::shared();
  factory.registerMaker("VELKQuickLinkPushViewController", [] { return std::make_shared<VELKQuickLinkPushViewController>(); });
  // This class gets its maker and opener separately because registerCard would tie its name to a
  // queued sample push.
  factory.registerOpener("VELKQuickLinkPushViewController",
                         [](const std::shared_ptr<velk::ui::ViewController>&, velk::ui::ViewController* top) {
                           openSampleGuestCard(top);
                         });
  registerCard("VELKPushNoticeViewController", 17, [] { return std::make_shared<VELKPushNoticeViewController>(); });
}

}  // namespace velk::push_screens
