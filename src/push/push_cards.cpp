/*
 * Builds the pop-up cards that show push messages. Functions turn a message's fields into a
 * sentence plus the name and time to highlight in it, and setUpUI() lays out the common card,
 * asking each subclass for its title, colours, picture, network name and sentence. updateUI()
 * fills in the texts and runs after the buttons exist. The guest's card adds a countdown on the
 * main run loop, which moves it once from asking to expired, and hands the user's choice to a
 * callback. While a card is on screen a flag in the settings store is raised.
 */
#include "push/push_cards.h"

#include <algorithm>
#include <cmath>

#include "api/touch_link_commands.h"
#include "core/date_additions.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/view/text.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"

using namespace velk::ui;
using velk::localizedString;

namespace {
// The cards' buttons: a blue deep enough for their white titles to read (4.5:1).
const Color kButtonColour = Color::rgb(46, 107, 190);
}  // namespace

// ---- centring of the Wi-Fi row ----------------------------------------------------------------------

VELXAdjustDeviceIconRSSIDLableCenter& VELXAdjustDeviceIconRSSIDLableCenter::shareInstance() {
  static VELXAdjustDeviceIconRSSIDLableCenter instance;
  return instance;
}

// Centres the icon and the network name as one row: icon, gap of 5, text and 5 spare. In a
// container 300 wide with an icon of 30 and a text of 100 the row takes 140, so the icon starts at
// 80 and the label at 115 with width 105. Only horizontal positions and widths and the icon's size
// change; both views keep their vertical place.
void VELXAdjustDeviceIconRSSIDLableCenter::adjustDeviceIconSSIDLableFrameToCenter(const View& container,
                                                                                  Label& ssidLabel,
                                                                                  ImageView& icon) const {
  const double W = container.bounds().width();
  const double s = velk::uikit::isWideScreen() ? 34.5 : 30;
  // The text is measured within the container less the icon and two margins of 10, so a long name
  // is measured as truncated.
  const double room = W - 10 - s - 10;
  const auto lay = text::layout(ssidLabel.text(), ssidLabel.font(), room, 1, LineBreakMode::TruncateTail);
  const double t = lay.size.width;
  double x = 0, width = 0;
  if (s + 5 + t + 5 > W) {
    x = 5;
    width = room;
  } else {
    width = t + 5;
    x = W / 2 - (s + 5 + t + 5) / 2;
  }
  const Rect iconFrame = icon.frame();
  icon.setFrame({x, iconFrame.origin.y, s, s});
  const Rect labelFrame = ssidLabel.frame();
  ssidLabel.setFrame({x + s + 5, labelFrame.origin.y, width, labelFrame.height()});
}

// ---- sentences ----------------------------------------------------------------------------------------

namespace velk::push_cards {

namespace {

// Replaces the first placeholder only and does not scan the inserted value, so a device name that
// itself contains "%@" stays as it is. A format without a placeholder comes back unchanged.
std::string fill(const std::string& format, const std::string& value) {
  std::string out = format;
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Finds the first occurrence and converts byte positions to UTF-16 units, which attribute ranges
// use. In "新设备 TV 于 09:05 分上线" the name is at byte 10 but at unit 4, with length 2. An empty or
// absent part gives a default range.
TextRange rangeOf(const std::string& text, const std::string& part) {
  const auto at = text.find(part);
  if (part.empty() || at == std::string::npos) return {};
  return {utf16::length(text.substr(0, at)), utf16::length(part)};
}

// Returns a reference to one of its arguments, so the result must not outlive them. The third is
// returned even when empty.
const std::string& firstNonEmpty(const std::string& a, const std::string& b, const std::string& c) {
  return !a.empty() ? a : !b.empty() ? b : c;
}

}  // namespace

std::string clockTime(std::int64_t seconds) {
  return TimeUtility::createDateStringFromNumber(static_cast<double>(seconds), "HH:mm");
}

// Lays a grey, centred base over the whole sentence, then recolours the name and the time. The
// alignment and spacing must cover the first character, because Label reads them there for the
// whole text.
AttributedString styled(const Sentence& s, double fontSize, const Color& highlight) {
  TextAttributes whole;
  whole.font = Font::system(fontSize);
  whole.alignment = TextAlignment::Center;
  whole.lineSpacing = 3;
  whole.color = Color::rgb(51, 51, 51);
  AttributedString out(s.text, whole);
  TextAttributes mark;
  // Carries a colour and nothing else, so the marked parts name no font or alignment of their own.
  mark.color = highlight;
  for (const auto& part : {s.name, s.time}) {
    if (auto r = rangeOf(s.text, part); r.length > 0) out.addAttributes(r, mark);
  }
  return out;
}

// Name and time are optional independently, and each has its own wording when absent; with
// neither, the text is "有新设备已上线". Keeping them in the sentence as well lets styled() find and
// highlight them.
Sentence newDeviceSentence(const VELKNewDevicePushInfo& info) {
  Sentence s;
  s.name = info.device_name;
  // The message carries the time as text holding seconds, so it is parsed before formatting.
  if (!info.device_time.empty()) s.time = clockTime(velk::push_values::integer(info.device_time));
  s.text = (s.name.empty() ? std::string("有新设备") : fill("新设备 %@ ", s.name)) +
           (info.device_time.empty() ? std::string("已上线") : fill("于 %@ 分上线", s.time));
  return s;
}

// Built like newDeviceSentence(), but the name opens the sentence. The label then takes its colour
// from a highlighted first character, and the grey remainder is drawn as differing runs.
Sentence attackSentence(const VELKAttackBlockInfo& info) {
  Sentence s;
  s.name = info.end_name;
  if (!info.end_time.empty()) s.time = clockTime(velk::push_values::integer(info.end_time));
  s.text = (s.name.empty() ? std::string("有人") : s.name) +
           (info.end_time.empty() ? std::string("刚刚尝试多次连接您的网络，已将其拦截并拉入黑名单.")
                                  : fill("在 %@ 分尝试多次连接您的网络，已将其拦截并拉入黑名单.", s.time));
  return s;
}

std::string getURLTypeDesc(std::int64_t urlType) {
  switch (urlType) {
    case 1: return "挂马网站";
    case 2: return "篡改首页地址";
    case 3: return "钓鱼、欺诈网站";
    case 4: return "恶意软件下载网址";
    case 5: return "木马,下载者网址";
    // Covers every value outside 1 to 5. childSentence() does not ask for type 0, since it leaves
    // the reason out.
    default: return "儿童黑网";
  }
}

Sentence childSentence(const VELKChildProtectionInfo& info) {
  Sentence s;
  // The first of name, alias and device label that is not empty is used.
  s.name = firstNonEmpty(info.name, info.alias, info.dev_label);
  if (!info.access_time.empty()) s.time = clockTime(velk::push_values::integer(info.access_time));
  // Three parts, each with a fallback: who, when and why. Type 3 ends the sentence with
  // "(钓鱼、欺诈网站), 已被拦截", while type 0 ends it with ", 已被拦截".
  s.text = (s.name.empty() ? std::string("您的孩子") : fill(" %@ ", s.name)) +
           (info.access_time.empty() ? std::string("刚刚尝试访问儿童黑网") : fill("在 %@ 尝试访问儿童黑网", s.time)) +
           (info.url_type != 0 ? fill("(%@), 已被拦截", getURLTypeDesc(info.url_type)) : std::string(", 已被拦截"));
  return s;
}

Sentence guestSentence(const VELKWebOrbQuickLinkDevice& device, bool expired) {
  Sentence s;
  s.name = device.name;
  // A live request is a question without a time. After expiry the sentence turns into a statement
  // that gives the touch time, or says "刚刚" when there is none.
  if (!expired) {
    s.text = s.name.empty() ? std::string("有一台设备Tesk了您的路由器，想要连接您的WiFi,是否允许？")
                            : fill("%@Tesk了您的路由器，想要连接您的WiFi,是否允许？", s.name);
    return s;
  }
  const std::string subject = s.name.empty() ? std::string("有一台设备") : s.name;
  if (auto touch = device.touchTimeString()) {
    s.time = *touch;
    s.text = subject + fill("于%@分想要连接您的WiFi,授权已过期,请重新Tesk连接.", s.time);
  } else {
    s.text = subject + "刚刚想要连接您的WiFi,授权已过期,请重新Tesk连接.";
  }
  return s;
}

}  // namespace velk::push_cards

namespace pc = velk::push_cards;

// ---- the family ---------------------------------------------------------------------------------------

double VELKPushCardViewController::wide(double v) { return velk::uikit::wide(v); }

// The guest's card overrides this with a smaller box.
double VELKPushCardViewController::sentenceHeight() const { return wide(68); }

void VELKPushCardViewController::setUpUI() {
  // The base goes first because contentView_ and the close controls are used below.
  VELKBasePopViewController::setUpUI();
  const Rect panel = contentView_->bounds();
  const double W = panel.width(), H = panel.height();
  const Size screenSize = screen::bounds().size;
  // 1. The white card behind the close mark.
  whiteView = make<View>(panel);
  whiteView->setBackgroundColor(Color::white(1));
  whiteView->layer().cornerRadius = 5;
  // Without clipping, the square corners of the band would stick out past the card's rounded ones.
  whiteView->setClipsToBounds(true);
  // Index 0 puts the card behind what the base class has already placed.
  contentView_->insertSubview(whiteView, 0);
  // 2. The band under its shading.
  const double bandHeight = H * 590 / 1350;
  auto band = make<View>(Rect{0, 0, W, bandHeight});
  band->setBackgroundColor(bandColor());
  whiteView->addSubview(band);
  auto shade = make<ImageView>(band->bounds());
  shade->setImage(Image::named("push_bg_gradient_white"));
  shade->setContentMode(ContentMode::ScaleToFill);
  band->addSubview(shade);
  // 3. The title.
  titleLabel = make<Label>(Rect{10, 10, W - 20, wide(20)});
  titleLabel->setFont(Font::system(wide(16)));
  titleLabel->setTextColor(Color::white(1));
  titleLabel->setText(titleText());
  whiteView->addSubview(titleLabel);
  // 4. The picture across the band's edge.
  const Image picture = Image::named(pictureName());
  // The picture grows with the screen's width: 0.8 of its natural size at 320, 0.9375 at 375.
  const double k = 0.8 * screenSize.width / 320;
  const double pw = std::floor(picture.size().width * k), ph = std::floor(picture.size().height * k);
  // Raised above the band's lower edge by half the picture's width, so a square picture of 96 lies
  // 48 on the band and 48 below it.
  const Rect pictureFrame{std::floor((W - pw) / 2), bandHeight - std::floor(pw / 2), pw, ph};
  auto pictureView = make<ImageView>(pictureFrame);
  pictureView->setImage(picture);
  whiteView->addSubview(pictureView);
  // Shares the picture's frame and is added after it, so an icon set later covers the picture.
  // Until then it has no image and draws nothing.
  deviceIcon = make<ImageView>(pictureFrame);
  whiteView->addSubview(deviceIcon);
  // 5. The Wi-Fi row.
  const double s = wide(30);
  // The horizontal values of the row are provisional: the centring at the end replaces them and
  // keeps the vertical ones.
  routerImgView = make<ImageView>(Rect{0, pictureFrame.origin.y - wide(50), s, s});
  routerImgView->setImage(Image::named("push_icon_router"));
  whiteView->addSubview(routerImgView);
  ssidLabel = make<Label>(Rect{s + 5, pictureFrame.origin.y - wide(50), W - 20 - s, s});
  ssidLabel->setFont(Font::boldSystem(wide(16)));
  ssidLabel->setTextColor(Color::white(1));
  whiteView->addSubview(ssidLabel);
  // 6. The sentence.
  deviceIntroduceLabel =
      make<Label>(Rect{10, pictureFrame.maxY() + screenSize.height / 480 * 10, W - 20, sentenceHeight()});
  // No line limit, so the sentence wraps as far as it needs to.
  deviceIntroduceLabel->setNumberOfLines(0);
  deviceIntroduceLabel->setLineBreakMode(LineBreakMode::WordWrap);
  whiteView->addSubview(deviceIntroduceLabel);
  // 7. The buttons.
  buildButtons();
  // 8. The sentence, then the row centred.
  updateUI();
  // Must follow updateUI(), because the row is measured from the label's text.
  VELXAdjustDeviceIconRSSIDLableCenter::shareInstance().adjustDeviceIconSSIDLableFrameToCenter(*whiteView, *ssidLabel,
                                                                                              *routerImgView);
  // The close mark stays above the card.
  contentView_->bringSubviewToFront(closeBtn_);
  contentView_->bringSubviewToFront(closeClickButton_);
}

// Runs inside setUpUI() once whiteView exists. An override that wants the single confirm button
// must call this first, as the guest's card does.
void VELKPushCardViewController::buildButtons() {
  const Rect panel = whiteView->bounds();
  knownBtn = make<Button>(Rect{26, panel.height() - 30 - 44, panel.width() - 52, 44}, ButtonType::Custom);
  knownBtn->setBackgroundColor(kButtonColour);
  knownBtn->setTitle(localizedString("知道了"));
  knownBtn->setTitleColor(Color::white(1));
  knownBtn->setTitleFont(Font::system(wide(16)));
  knownBtn->layer().cornerRadius = 4;
  knownBtn->setAccessibilityIdentifier("pushKnown");
  // The card holds the button and the button holds this handler, so a strong pointer would keep
  // both alive forever. shared_from_this() also means the card must already be owned by a
  // shared_ptr, so this cannot run from a constructor.
  std::weak_ptr<VELKPushCardViewController> weak =
      std::static_pointer_cast<VELKPushCardViewController>(shared_from_this());
  knownBtn->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->hasKnow();
  }, TouchUpInside);
  whiteView->addSubview(knownBtn);
}

// Can be called again whenever the card's data changes. It does not repeat the centring of the
// row, which setUpUI() does once.
void VELKPushCardViewController::updateUI() {
  const std::string ssid = ssidText();
  ssidLabel->setText(ssid);
  // With no network name the router icon would stand alone, so both are hidden together.
  ssidLabel->setHidden(ssid.empty());
  routerImgView->setHidden(ssid.empty());
  deviceIntroduceLabel->setAttributedText(pc::styled(sentence(), wide(15), Color::rgb(0, 120, 170)));
  // The confirm button is shown by default; the guest's card hides it again after this call while
  // the request is open.
  if (knownBtn) knownBtn->setHidden(false);
}

void VELKPushCardViewController::hasKnow() { close(); }

void VELKPushCardViewController::viewWillAppear(bool animated) {
  VELKBasePopViewController::viewWillAppear(animated);
  // Raised when the card is about to appear and lowered in viewWillDisappear(), so the two must
  // stay paired.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKPushCardViewController::viewWillDisappear(bool animated) {
  VELKBasePopViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

// ---- the three cards of the family ------------------------------------------------------------------

namespace {
// The message's own network name wins over the one in its router part. A null info yields an empty
// name, which hides the row.
std::string orRouterSsid(const std::string& own, const VELKRouterPushInfo* info) {
  if (!own.empty()) return own;
  return info ? info->ssid : std::string();
}
}  // namespace

std::string VELKNewDeviceJoinViewController::titleText() const { return localizedString("新设备上线提醒"); }
std::string VELKNewDeviceJoinViewController::ssidText() const {
  return deviceInfo ? orRouterSsid(deviceInfo->device_ssid, deviceInfo.get()) : std::string();
}
pc::Sentence VELKNewDeviceJoinViewController::sentence() const {
  // A card without a message still gets a sentence: the info is built from an empty object instead
  // of dereferencing null.
  return pc::newDeviceSentence(deviceInfo ? *deviceInfo : VELKNewDevicePushInfo(nlohmann::json::object()));
}

std::string VELKAttackBlockReminderViewController::titleText() const { return localizedString("WiFi安全防火墙提醒"); }
std::string VELKAttackBlockReminderViewController::ssidText() const {
  return attackInfo ? orRouterSsid(attackInfo->end_ssid, attackInfo.get()) : std::string();
}
pc::Sentence VELKAttackBlockReminderViewController::sentence() const {
  return pc::attackSentence(attackInfo ? *attackInfo : VELKAttackBlockInfo(nlohmann::json::object()));
}

std::string VELKChildProtectionPushViewController::titleText() const { return localizedString("儿童保护提醒"); }
std::string VELKChildProtectionPushViewController::ssidText() const {
  return childInfo ? orRouterSsid(childInfo->end_ssid, childInfo.get()) : std::string();
}
pc::Sentence VELKChildProtectionPushViewController::sentence() const {
  return pc::childSentence(childInfo ? *childInfo : VELKChildProtectionInfo(nlohmann::json::object()));
}

std::string VELKPushNoticeViewController::titleText() const {
  if (record && record->type == 15) return localizedString("家人特别关注提醒");
  if (record && record->type == 17) return localizedString("移动磁盘异常提醒");
  return localizedString("路由器消息提醒");
}
std::string VELKPushNoticeViewController::ssidText() const {
  // A null record makes these casts give null, so the answer is then empty. The two specific kinds
  // are tried before the general one because they carry a network name of their own that takes
  // precedence.
  auto routed = std::dynamic_pointer_cast<VELKRouterPushInfo>(record);
  if (auto usb = std::dynamic_pointer_cast<VELKUSBWarningInfo>(record)) return orRouterSsid(usb->end_ssid, usb.get());
  if (auto family = std::dynamic_pointer_cast<VELKFamilyWatchInfo>(record))
    return orRouterSsid(family->end_ssid, family.get());
  return routed ? routed->ssid : std::string();
}
pc::Sentence VELKPushNoticeViewController::sentence() const {
  // Name and time stay empty, so styled() highlights nothing in a plain notice.
  pc::Sentence s;
  s.text = record ? record->desc() : std::string();
  return s;
}

// ---- the guest's request ----------------------------------------------------------------------------

VELKQuickLinkPushViewController::~VELKQuickLinkPushViewController() {
  // Stops the repeating timer with the card instead of leaving it to notice at its next tick.
  if (timer_) timer_->invalidate();
}

// Takes the device and starts the countdown from its remaining seconds. The parsed 64-bit value is
// clamped to 32 bits before the cast, so 5000000000 becomes 2147483647; no device gives 0. It
// updates no view, so the button's title follows only when it is next set.
void VELKQuickLinkPushViewController::setDevice(std::shared_ptr<VELKWebOrbQuickLinkDevice> d) {
  device = std::move(d);
  count = device ? static_cast<std::int32_t>(std::clamp<std::int64_t>(velk::push_values::integer(device->left_time),
                                                                      INT32_MIN, INT32_MAX))
                 : 0;
}

std::string VELKQuickLinkPushViewController::titleText() const { return localizedString("有朋友Tesk上网提醒"); }
std::string VELKQuickLinkPushViewController::ssidText() const { return device ? device->end_ssid : std::string(); }
pc::Sentence VELKQuickLinkPushViewController::sentence() const {
  static const VELKWebOrbQuickLinkDevice none;
  return pc::guestSentence(device ? *device : none, hasExpired);
}
double VELKQuickLinkPushViewController::sentenceHeight() const { return wide(44); }

std::string VELKQuickLinkPushViewController::allowTitle() const {
  // The line break puts the remaining time on a second row, which is why the button's label allows
  // two lines.
  return "允许上网\n(" + VELKWebOrbQuickLinkDevice::formatedLeftTime(count) + ")";
}

void VELKQuickLinkPushViewController::buildButtons() {
  // The base creates the confirm button, which is then moved and hidden. It shares its place with
  // the two answer buttons, and updateUI() shows one set or the other depending on hasExpired.
  VELKPushCardViewController::buildButtons();
  const Rect panel = whiteView->bounds();
  const double top = panel.height() - 44 - 30, h = wide(44);
  knownBtn->setFrame({26, top, panel.width() - 52, h});
  knownBtn->setHidden(true);
  // Scales from 110 on a screen 320 wide; at 375 it is 128.9, cut to 128.
  const double bw = std::floor(screen::bounds().width() / 320 * 110);
  std::weak_ptr<VELKQuickLinkPushViewController> weak =
      std::static_pointer_cast<VELKQuickLinkPushViewController>(shared_from_this());
  notAllowBtn = make<Button>(Rect{26, top, bw, h}, ButtonType::Custom);
  notAllowBtn->setBackgroundImage(Image::named("push_not_allow").stretchable(10, 10));
  notAllowBtn->setTitle(localizedString("不允许上网"));
  notAllowBtn->setAccessibilityIdentifier("pushNotAllow");
  notAllowBtn->setTitleColor(Color::rgb(40, 100, 200));
  notAllowBtn->setTitleFont(Font::system(wide(15)));
  notAllowBtn->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->notAllow();
  }, TouchUpInside);
  whiteView->addSubview(notAllowBtn);
  // Placed from the right edge with the same margin as the other button has on the left: in a
  // panel of 300 with buttons of 110 it starts at 164, leaving a gap of 28.
  allowBtn = make<Button>(Rect{panel.width() - 26 - bw, top, bw, h}, ButtonType::Custom);
  allowBtn->setBackgroundColor(kButtonColour);
  allowBtn->layer().cornerRadius = 4;
  allowBtn->setAccessibilityIdentifier("pushAllow");
  allowBtn->setTitleColor(Color::white(1));
  allowBtn->setTitleFont(Font::system(wide(15)));
  if (auto label = allowBtn->titleLabel()) {
    label->setNumberOfLines(2);
    label->setTextAlignment(TextAlignment::Center);
  }
  allowBtn->setTitle(allowTitle());
  allowBtn->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->allow();
  }, TouchUpInside);
  whiteView->addSubview(allowBtn);
}

void VELKQuickLinkPushViewController::viewDidLoad() {
  VELKPushCardViewController::viewDidLoad();
  // An expired card has nothing to count down, so it gets no timer.
  if (hasExpired) return;
  std::weak_ptr<VELKQuickLinkPushViewController> weak =
      std::static_pointer_cast<VELKQuickLinkPushViewController>(shared_from_this());
  // Ticks once a second. The weak pointer keeps the repeating timer from holding the card alive,
  // and a tick that finds the card gone ends the timer.
  timer_ = velk::RunLoop::main().scheduleTimer(1, true, [weak](velk::Timer& t) {
    if (auto self = weak.lock()) {
      self->updateLeftTime();
    } else {
      t.invalidate();
    }
  });
}

void VELKQuickLinkPushViewController::updateUI() {
  // The base call goes first because it sets the confirm button visible and styles the sentence in
  // its own colour; both are then replaced.
  VELKPushCardViewController::updateUI();
  deviceIntroduceLabel->setAttributedText(
      pc::styled(sentence(), wide(hasExpired ? 15 : 16), Color::rgb(40, 100, 200)));
  if (knownBtn) knownBtn->setHidden(!hasExpired);
  if (allowBtn) allowBtn->setHidden(hasExpired);
  if (notAllowBtn) notAllowBtn->setHidden(hasExpired);
}

void VELKQuickLinkPushViewController::expire() {
  if (timer_) timer_->invalidate();
  // Set before updateUI(), which reads it for the sentence and for the choice of buttons.
  hasExpired = true;
  updateUI();
}

void VELKQuickLinkPushViewController::updateLeftTime() {
  if (hasExpired) return;
  // Counts down before testing, so zero is still shown for a second: a card starting at 60 expires
  // on the 61st tick.
  --count;
  if (allowBtn) allowBtn->setTitle(allowTitle());
  if (count < 0) expire();
}

// Takes the time spent in the background off the countdown. With 50 left and 12.4 seconds away,
// 37.6 is cut to 37; being away for 50 or more expires the card at once. The button's title
// catches up at the next tick.
void VELKQuickLinkPushViewController::handleForgroundEvent() {
  if (hasExpired) return;
  const double away = intervalInBackground();
  if (away >= count) {
    expire();
    return;
  }
  count = static_cast<std::int32_t>(count - away);
}

void VELKQuickLinkPushViewController::allow() { answer_(true); }
void VELKQuickLinkPushViewController::notAllow() { answer_(false); }

void VELKQuickLinkPushViewController::answer_(bool allowIt) {
  // One answer per card: a second tap while the first is on its way sends nothing.
  if (answering_ || !device || !answer) return;
  // Not cleared again, because the card closes whether the answer succeeds or fails.
  answering_ = true;
  // A strong pointer, unlike in the button handlers: the card must live until the reply arrives,
  // since the toast and close() both need it.
  auto self = std::static_pointer_cast<VELKQuickLinkPushViewController>(shared_from_this());
  answer(device->mac, allowIt, [self, allowIt](bool ok) {
    if (ok) {
      ShowToast::showToastAttachToWindow(*self, 1, localizedString(allowIt ? "已经授权设备加入网络了！" : "已经拒绝设备加入网络了！"), true);
    } else {
      ShowToast::showToast(*self, 1, localizedString(allowIt ? "授权失败，请稍后重试！" : "拒绝失败，请稍后重试！"));
    }
    self->close();
  });
}
