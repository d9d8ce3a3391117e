/*
 * Talks to the router about its wireless uplink and keeps the last answers as shared state. Mode
 * and join requests first have their key sealed by the encrypt adapter, then go through the
 * service dispatcher; scans and switch writes go to the dispatcher directly. Replies update
 * currentWISPStatus or arrWiFi before the caller's callback runs, and a reply whose generation no
 * longer matches is dropped. The saved network is filtered out of the scanned list by comparing it
 * with currentWISPWiFi, which getRecordWifiInfo fills from the mode record, so that copy has to be
 * made before the filter can match.
 */
#include "repeater/wisp_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "api/encrypt_adapter.h"
#include "core/service.h"

namespace velk::wisp {

// Reads the router's text numbers without ever failing: parsing stops at the first character that
// is not a digit. " -12dBm" gives -12, while "abc" and an empty text give 0.
long long integerValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Checked before the multiplication, so the largest result is 10^17 * 10 + 9, which still fits
    // in a long long. The digits after that point are ignored.
    if (value > 100000000000000000LL) break;  // far beyond any value the router sends
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

namespace {

// The ordering a file browser uses: letters without regard to case, runs of
// digits by their value, every other character by its code.
int naturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      // Leading zeros are skipped first, so "007" and "7" count as the same number and the
      // comparison goes on after both runs.
      std::size_t ei = i, ej = j;
      while (ei < a.size() && a[ei] == '0') ++ei;
      while (ej < b.size() && b[ej] == '0') ++ej;
      std::size_t ni = ei, nj = ej;
      while (ni < a.size() && std::isdigit(static_cast<unsigned char>(a[ni]))) ++ni;
      while (nj < b.size() && std::isdigit(static_cast<unsigned char>(b[nj]))) ++nj;
      // Without leading zeros the longer run is the larger number: "9" against "10" is 1 digit
      // against 2, so "net9" sorts before "net10". Comparing lengths and then text also avoids
      // converting runs too long for an integer.
      if (ni - ei != nj - ej) return ni - ei < nj - ej ? -1 : 1;
      const int c = a.substr(ei, ni - ei).compare(b.substr(ej, nj - ej));
      if (c != 0) return c < 0 ? -1 : 1;
      i = ni;
      j = nj;
      continue;
    }
    // The bytes are held as unsigned char because tolower and isdigit are undefined for negative
    // values, which UTF-8 bytes can become in a plain char.
    const int la = std::tolower(ca), lb = std::tolower(cb);
    if (la != lb) return la < lb ? -1 : 1;
    ++i;
    ++j;
  }
  // One name ran out while everything before was equal: the shorter one comes first, "wifi" before
  // "wifi2".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Must stay the same text that scanDealWithData gives a nameless network, or those entries would
// leave the hidden group.
constexpr std::string_view kHidden = "隐藏网络";
constexpr std::string_view kDigits = "0123456789";

// substr cuts at the end of s, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Both ends are clamped before the cast, so a negative text cannot wrap to a huge unsigned value:
// "-3" gives 0 and "12" gives 10.
std::uint64_t clampedSecureType(const std::string& auth) {
  return static_cast<std::uint64_t>(std::clamp<long long>(integerValue(auth), 0, 10));
}

// Splits the list into five groups by the start of the name, sorts four of them and joins them
// again in a fixed order. The entries are shared pointers, so only their positions change.
void sortNetworks(std::vector<std::shared_ptr<VELKWISPWiFiInfo>>& list) {
  std::vector<std::shared_ptr<VELKWISPWiFiInfo>> other, digits, letters, chinese, hidden;
  for (const auto& e : list) {
    const std::string& s = e->ssid;
    // An empty name fails the tests below and ends in the "other" group.
    const unsigned char first = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
    if (!s.empty() && kDigits.find(static_cast<char>(first)) != std::string_view::npos) {
      digits.push_back(e);
    } else if (!s.empty() && std::isalpha(first) && first < 0x80) {
      letters.push_back(e);
    } else if (startsWith(s, kHidden)) {
      // Tested before the Chinese group because the placeholder itself starts with a Chinese
      // character and would otherwise be sorted among those names.
      hidden.push_back(e);
    } else if (VELKWISPManager::isStringStartWithChinese(s)) {
      chinese.push_back(e);
    } else {
      other.push_back(e);
    }
  }
  const auto bySsid = [](const auto& x, const auto& y) { return naturalCompare(x->ssid, y->ssid) < 0; };
  // The sort has to be stable: names that compare equal, such as "Home" and "home", keep the order
  // of the reply. The hidden group is left out, as its names give nothing to sort by.
  for (auto* group : {&other, &digits, &letters, &chinese}) std::stable_sort(group->begin(), group->end(), bySsid);
  list.clear();
  for (auto* group : {&other, &digits, &letters, &chinese, &hidden}) list.insert(list.end(), group->begin(), group->end());
}

}  // namespace velk::wisp

using velk::wisp::integerValue;

VELKWISPManager& VELKWISPManager::shareInstance() {
  // Created at the first call and kept until the program ends. The callbacks below capture a bare
  // this and rely on that lifetime.
  static VELKWISPManager manager;
  return manager;
}

void VELKWISPManager::resetForTesting() {
  stopWISPStatusCheck();
  // Cleared here as well, because stopWISPStatusCheck returns early when no timer runs and then
  // leaves the observer in place.
  observer_.reset();
  observerAction_ = nullptr;
  connectStatus = 0;
  hasWISPRecord = false;
  // A new object rather than cleared fields: whoever still holds the old pointer keeps the old
  // values.
  currentWISPWiFi = std::make_shared<VELKWISPWiFiInfo>();
  isModing = isScaning = isConnecting = isAdvanceSetting = false;
  lastScanTime.reset();
  currentWISPStatus.reset();
  arrWiFi.clear();
  savedEntry_.reset();
  // Makes every callback created before this point stale, so a late reply cannot fill the state
  // that was just emptied.
  ++generation_;
}

// Either flag counts as open. Without a mode record the answer is false, the same as for a closed
// switch.
bool VELKWISPManager::isSwitchOpen() const {
  return currentWISPStatus && (currentWISPStatus->enable || currentWISPStatus->appEnable);
}

bool VELKWISPManager::isAutoOpen() const { return currentWISPStatus && currentWISPStatus->isAuto; }

// Spaces scans more than 10 s apart, counted from the last reply: after a reply at 100.0, a call
// at 108.0 is refused and one at 110.5 is allowed. A scan that ends in an error does not move
// lastScanTime, so it starts no new wait.
bool VELKWISPManager::canScan() const {
  if (!lastScanTime) return true;
  return std::fabs(velk::RunLoop::main().now() - *lastScanTime) > 10 && !isScaning;
}

// Copies the mode record into the shared currentWISPWiFi and returns that same object, so a later
// call also changes what an earlier caller holds. The fields a scan supplies, such as is5G and
// powerLevel, are left as they were. Returns null when no network is saved.
std::shared_ptr<VELKWISPWiFiInfo> VELKWISPManager::getRecordWifiInfo() {
  if (!hasWISPRecord || !currentWISPStatus) return nullptr;
  const auto& r = *currentWISPStatus;
  auto& w = *currentWISPWiFi;
  w.ssid = r.ssid;
  w.bssid = r.bssid;
  w.channel = r.channel;
  w.bandwidth = r.bandwidth;
  w.internet = r.internet;
  w.ip = r.ip;
  w.key = r.key;
  w.runTime = r.runtime;
  w.mask = r.mask;
  w.gateway = r.gateway;
  w.dns0 = r.dns0;
  w.dns1 = r.dns1;
  w.secureType = velk::wisp::clampedSecureType(r.auth);
  return currentWISPWiFi;
}

bool VELKWISPManager::hasWiFi(const std::string& ssid) const { return getWifiBySSID(ssid) != nullptr; }

// Exact, case-sensitive match that returns the first entry in list order. Several access points
// can share a name, and the nameless networks all share the placeholder, so use the bssid to tell
// them apart.
std::shared_ptr<VELKWISPWiFiInfo> VELKWISPManager::getWifiBySSID(const std::string& ssid) const {
  for (const auto& e : arrWiFi)
    if (e->ssid == ssid) return e;
  return nullptr;
}

std::shared_ptr<VELKWISPWiFiInfo> VELKWISPManager::getWifiByBSSID(const std::string& bssid) const {
  for (const auto& e : arrWiFi)
    if (e->bssid == bssid) return e;
  return nullptr;
}

// Removes the first match only; an unknown bssid changes nothing.
void VELKWISPManager::delWiFiByBSSID(const std::string& bssid) {
  auto it = std::find_if(arrWiFi.begin(), arrWiFi.end(), [&](const auto& e) { return e->bssid == bssid; });
  if (it != arrWiFi.end()) arrWiFi.erase(it);
}

// Both values must match, so another access point with the same name stays listed.
void VELKWISPManager::delWiFiBySSID(const std::string& ssid, const std::string& andBSSID) {
  auto it = std::find_if(arrWiFi.begin(), arrWiFi.end(),
                         [&](const auto& e) { return e->ssid == ssid && e->bssid == andBSSID; });
  if (it != arrWiFi.end()) arrWiFi.erase(it);
}

// Unlike scanFilterTheCurrentWiFi, this does not keep the removed entry, so it cannot be put back
// later.
void VELKWISPManager::delRecordWiFiFromWiFiList() { delWiFiBySSID(currentWISPWiFi->ssid, currentWISPWiFi->bssid); }

// ---- status timer -----------------------------------------------------------------------------

void VELKWISPManager::addWISPStatusObserver(const std::shared_ptr<void>& observer, StatusAction action) {
  // Held weakly: the manager does not keep the observer alive, and its action is skipped once the
  // observer is gone. A second call replaces the first observer.
  observer_ = observer;
  observerAction_ = std::move(action);
}

// Needs addWISPStatusObserver first. Also returns false when a timer already runs, so there is
// never a second one.
bool VELKWISPManager::startWISPStatusCheck() {
  if (observer_.expired() || !observerAction_ || timer_) return false;
  timer_ = velk::RunLoop::main().scheduleTimer(10, true, [this](velk::Timer&) { timerFiredForWISPStatus(); });
  isTimerWorking = true;
  return true;
}

void VELKWISPManager::stopWISPStatusCheck() {
  if (!timer_) return;
  timer_->invalidate();
  timer_ = nullptr;
  // The observer is dropped along with the timer, so a read still under way reports to nobody.
  // Starting again requires a new addWISPStatusObserver call.
  observer_.reset();
  observerAction_ = nullptr;
  isTimerWorking = false;
}

void VELKWISPManager::timerFiredForWISPStatus() {
  const unsigned generation = generation_;
  // Each tick is a full mode read: besides informing the observer it sets isModing and refreshes
  // currentWISPStatus, connectStatus and hasWISPRecord.
  modeActionGet(
      [this, generation](const std::shared_ptr<VELKCGIWISPModeInfo>& record) {
        // Checked again on arrival, since a reset, a stop or the end of the observer may have come
        // while the request was out.
        if (generation != generation_ || observer_.expired() || !observerAction_) return;
        if (record) {
          observerAction_(record->status);
        } else {
          // A reply without a record reaches the observer just like a failed read.
          observerAction_(std::nullopt);
        }
      },
      [this, generation] {
        if (generation != generation_ || observer_.expired() || !observerAction_) return;
        observerAction_(std::nullopt);
      });
}

// ---- mode record --------------------------------------------------------------------------------

void VELKWISPManager::modeActionGet(ModeSuccess success, Done failed) {
  // A read takes the same path as a write, including the sealing step, with the remaining fields
  // blank or false.
  modeAction("get", false, "", "", std::nullopt, false, false, std::move(success), std::move(failed));
}

void VELKWISPManager::modeActionSetAndEnable(bool enable, const std::string& ssid, const std::string& key,
                                             const std::optional<std::string>& bssid, ModeSuccess success,
                                             Done failed) {
  // A "set" carries the whole record, so the two flags this call does not change are repeated from
  // the last one read; without a record they are sent as off.
  const bool isAuto = currentWISPStatus && currentWISPStatus->isAuto;
  const bool appEnable = currentWISPStatus && currentWISPStatus->appEnable;
  modeAction("set", enable, ssid, key, bssid, isAuto, appEnable, std::move(success), std::move(failed));
}

void VELKWISPManager::modeActionSetSwitchToOpen(bool open, ModeSuccess success, Done failed) {
  // The other fields must come from a record already read. Without one, failed runs at once,
  // inside this call, and nothing is sent.
  if (!currentWISPStatus) {
    if (failed) failed();
    return;
  }
  // A copy, so the strings handed on by reference do not depend on currentWISPStatus staying the
  // same object.
  const auto r = *currentWISPStatus;
  // Closing turns off both enable and appEnable, because isSwitchOpen is true while either is set.
  // Opening sets appEnable and repeats enable as it was.
  modeAction("set", open ? r.enable : false, r.ssid, r.key, r.bssid, r.isAuto, open, std::move(success),
             std::move(failed));
}

void VELKWISPManager::modeActionSetAutoToOpen(bool isAuto, ModeSuccess success, Done failed) {
  if (!currentWISPStatus) {
    if (failed) failed();
    return;
  }
  const auto r = *currentWISPStatus;
  modeAction("set", r.enable, r.ssid, r.key, r.bssid, isAuto, r.appEnable, std::move(success), std::move(failed));
}

// The common path of mode reads and writes: seal the key, send the command, store the record, open
// its key, then call success. The arguments are captured by value because the callbacks can run
// after this call has returned.
void VELKWISPManager::modeAction(const std::string& action, bool enable, const std::string& ssid,
                                 const std::string& key, const std::optional<std::string>& bssid, bool isAuto,
                                 bool appEnable, ModeSuccess success, Done failed) {
  isModing = true;
  const unsigned generation = generation_;
  // The shared way out for errors: it clears isModing before calling back, so the caller can start
  // another request from inside failed.
  auto fail = [this, generation, failed] {
    if (generation != generation_) return;
    isModing = false;
    if (failed) failed();
  };
  VELKSBEncryptAdapter::getEncryptData(
      {key},
      [this, generation, action, enable, ssid, bssid, isAuto, appEnable, success, fail](
          const std::vector<std::string>& sealed) {
        if (generation != generation_) return;
        // No sealed key means no command is sent, and the call counts as failed.
        if (sealed.empty()) return fail();
        auto command = velk::api::newCommand<VELKCGIWISPModeCommand>();
        command->action = action;
        command->enable = enable ? "1" : "0";
        command->ssid = ssid;
        command->key = sealed.front();
        command->bssid = bssid.value_or("");
        command->isAuto = isAuto ? "1" : "0";
        command->appEnable = appEnable ? "1" : "0";
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKCGIWISPModeParser>(),
            [this, generation, success, fail](const VELKResult& result) {
              if (generation != generation_) return;
              isModing = false;
              // A reply without a value still counts as success, with a null record: callers must
              // check the pointer. The stored status stays unchanged.
              if (!result.has_value()) {
                if (success) success(nullptr);
                return;
              }
              const auto* record = velkResultAs<std::shared_ptr<VELKCGIWISPModeInfo>>(result);
              if (!record || !*record) {
                isModing = true;  // cleared again by fail
                return fail();
              }
              currentWISPStatus = *record;
              // The field is unsigned, so a negative status is raised to 0 before the cast; "-1"
              // would otherwise become a huge number.
              connectStatus = static_cast<std::uint64_t>(std::max<long long>(0, integerValue((*record)->status)));
              // A record with a blank name means that no network is saved.
              hasWISPRecord = !(*record)->ssid.empty();
              // The key comes sealed under a random key of its own: opened when it can be.
              auto status = currentWISPStatus;
              // The generation is tested once more because a reset can happen while the key is
              // being opened.
              auto done = [this, generation, success, status] {
                if (generation != generation_) return;
                if (success) success(status);
              };
              // Shorter keys skip the opening step and are delivered as received.
              if (status->key.size() < 32) return done();
              VELKSBEncryptAdapter::getDecryptData(
                  {status->key},
                  [status, done](const std::vector<std::string>& plain) {
                    // Written into the shared record, so currentWISPStatus sees the plain key too,
                    // and later set calls can seal it again.
                    if (!plain.empty()) status->key = plain.front();
                    done();
                  },
                  [done](const VELKErrorRef&) { done(); });
            },
            [fail](const VELKErrorRef&) { fail(); });
      },
      [fail](const VELKErrorRef&) { fail(); });
}

// ---- scan ----------------------------------------------------------------------------------------

void VELKWISPManager::scanWithSuccessBlock(ListSuccess success, Done failed) {
  isScaning = true;
  const unsigned generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIWISPScanCommand>(), std::make_shared<VELKCGIWISPScanParser>(),
      [this, generation, success, failed](const VELKResult& result) {
        if (generation != generation_) return;
        // Taken for a reply without a usable list as well, so the 10 s wait in canScan applies to
        // it too.
        lastScanTime = velk::RunLoop::main().now();
        isScaning = false;
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKCGIWISPScanInfo>>>(result);
        if (!list) {
          if (failed) failed();
          return;
        }
        scanDealWithData(*list);
        // The callback gets a reference to the manager's own list, already filtered and sorted;
        // copy it to keep it past the next change.
        if (success) success(arrWiFi);
      },
      [this, generation, failed](const VELKErrorRef&) {
        if (generation != generation_) return;
        isScaning = false;
        if (failed) failed();
      });
}

// Rebuilds the list from scratch, so entries of an earlier scan survive only where someone else
// holds their pointer.
void VELKWISPManager::scanDealWithData(const std::vector<std::shared_ptr<VELKCGIWISPScanInfo>>& data) {
  arrWiFi.clear();
  // The kept entry belongs to the previous scan; left in place, the filter could add it beside its
  // fresh counterpart.
  savedEntry_.reset();
  for (const auto& r : data) {
    if (!r) continue;
    auto e = std::make_shared<VELKWISPWiFiInfo>();
    e->ssid = r->ssid;
    e->bssid = r->bssid;
    e->channel = r->channel;
    e->bandwidth = r->bandwidth;
    // The flag is set along with the placeholder, so a hidden network can still be told from one
    // that really bears that name.
    if (e->ssid.empty()) {
      e->ssid = "隐藏网络";
      e->isHideNetwork = true;
    }
    e->is5G = integerValue(r->is5G) > 0;
    // Either field alone marks the network as secured.
    e->isSecure = integerValue(r->auth) >= 1 || integerValue(r->encrypt) > 0;
    e->secureType = velk::wisp::clampedSecureType(r->auth);
    const long long rssi = integerValue(r->rssi);
    // The thresholds are inclusive: 70 gives 2, 69 and 50 give 1, and 49 gives 0, as does a
    // missing or negative value.
    e->powerLevel = rssi >= 70 ? 2 : rssi >= 50 ? 1 : 0;
    e->isSaved = integerValue(r->save) > 0;
    arrWiFi.push_back(std::move(e));
  }
  scanFilterTheCurrentWiFi();
  scanSortWifiArray();
}

// Keeps the saved network out of the list and copies its scanned properties into currentWISPWiFi.
// It can also run between scans, after another network was saved, and then puts the earlier one
// back.
void VELKWISPManager::scanFilterTheCurrentWiFi() {
  // The network that was saved before is listed again once another one is
  // (a join from the list): the last scan saw it.
  if (savedEntry_ && hasWISPRecord &&
      (savedEntry_->ssid != currentWISPWiFi->ssid || savedEntry_->bssid != currentWISPWiFi->bssid)) {
    arrWiFi.push_back(std::move(savedEntry_));  // leaves it empty
    // Sorted here because the entry was appended at the end and a call outside a scan has no sort
    // after it.
    scanSortWifiArray();
  }
  if (arrWiFi.empty() || !hasWISPRecord) return;
  // The scanned properties are taken on a matching bssid alone, whereas removal from the list
  // below needs the name to match too.
  auto found = getWifiByBSSID(currentWISPWiFi->bssid);
  // On a repeated call the saved network is usually out of the list already; returning here leaves
  // savedEntry_ as it is.
  if (!found) return;
  currentWISPWiFi->is5G = found->is5G;
  currentWISPWiFi->isHideNetwork = found->isHideNetwork;
  currentWISPWiFi->isSecure = found->isSecure;
  currentWISPWiFi->isSaved = found->isSaved;
  currentWISPWiFi->powerLevel = found->powerLevel;
  currentWISPWiFi->secureDesc = found->secureDesc;
  auto listed = std::find_if(arrWiFi.begin(), arrWiFi.end(), [this](const auto& e) {
    return e->ssid == currentWISPWiFi->ssid && e->bssid == currentWISPWiFi->bssid;
  });
  // Kept before the deletion below, which drops the list's own pointer. Both searches use the same
  // condition and take the first match, so the entry kept is the one removed.
  if (listed != arrWiFi.end()) savedEntry_ = *listed;
  delWiFiBySSID(currentWISPWiFi->ssid, currentWISPWiFi->bssid);
}

void VELKWISPManager::scanSortWifiArray() {
  if (!arrWiFi.empty()) velk::wisp::sortNetworks(arrWiFi);
}

bool VELKWISPManager::isStringStartWithChinese(std::string_view text) {
  // The first UTF-16 unit: a character of the basic plane, read from its UTF-8 form.
  if (text.empty()) return false;
  const auto c0 = static_cast<unsigned char>(text[0]);
  // The length is checked here, before the second and third bytes are read.
  if ((c0 & 0xF0) != 0xE0 || text.size() < 3) return false;  // three-byte forms hold U+0800..U+FFFF
  const auto c1 = static_cast<unsigned char>(text[1]), c2 = static_cast<unsigned char>(text[2]);
  if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return false;
  // Joins 4, 6 and 6 payload bits. For "中", the bytes E4 B8 AD give 0x4000 + 0xE00 + 0x2D =
  // 0x4E2D, which lies in the range below.
  const unsigned unit = ((c0 & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu);
  // Only this block of ideographs counts: "あ" is U+3042, so a name starting with it goes to the
  // "other" group.
  return unit >= 0x4E00 && unit <= 0x9FA5;
}

// ---- saved networks ----------------------------------------------------------------------------

void VELKWISPManager::connectActionCon(const std::string& ssid, const std::string& bssid, Done success,
                                       Done failed) {
  connectAction("con", ssid, bssid, "", std::move(success), std::move(failed));
}

void VELKWISPManager::connectActionMod(const std::string& ssid, const std::string& bssid, const std::string& key,
                                       Done success, Done failed) {
  connectAction("mod", ssid, bssid, key, std::move(success), std::move(failed));
}

void VELKWISPManager::connectActionDel(const std::string& ssid, const std::string& bssid, Done success,
                                       Done failed) {
  connectAction("del", ssid, bssid, "", std::move(success), std::move(failed));
}

// Follows the same steps as modeAction, but under its own flag, isConnecting. It does not touch
// the mode record or the list; a caller that needs the new state has to read it with
// modeActionGet.
void VELKWISPManager::connectAction(const std::string& action, const std::string& ssid, const std::string& bssid,
                                    const std::string& key, Done success, Done failed) {
  isConnecting = true;
  const unsigned generation = generation_;
  auto fail = [this, generation, failed] {
    if (generation != generation_) return;
    isConnecting = false;
    if (failed) failed();
  };
  VELKSBEncryptAdapter::getEncryptData(
      {key},
      [this, generation, action, ssid, bssid, success, fail](const std::vector<std::string>& sealed) {
        if (generation != generation_) return;
        if (sealed.empty()) return fail();
        auto command = velk::api::newCommand<VELKCGIWISPConnCommand>();
        command->action = action;
        command->ssid = ssid;
        command->bssid = bssid;
        command->key = sealed.front();
        VELKServiceDispacher::shareInstance().sendCommand(
            command, std::make_shared<VELKCGIWISPConnParser>(),
            [this, generation, success](const VELKResult&) {
              // The content of the reply is not examined: whatever arrives here rather than in the
              // error callback counts as success.
              if (generation != generation_) return;
              isConnecting = false;
              if (success) success();
            },
            [fail](const VELKErrorRef&) { fail(); });
      },
      [fail](const VELKErrorRef&) { fail(); });
}

// ---- switches ----------------------------------------------------------------------------------

void VELKWISPManager::advanceSetActionWithAppEnable(bool enable, Done success, Done failed) {
  // Only the switch being changed gets a value; the other stays nullopt, so unlike the
  // modeActionSet calls this needs no record read before.
  advanceSetAction(std::string(enable ? "1" : "0"), std::nullopt, std::move(success), std::move(failed));
}

void VELKWISPManager::advanceSetActionWithAutoSwitch(bool isAuto, Done success, Done failed) {
  advanceSetAction(std::nullopt, std::string(isAuto ? "1" : "0"), std::move(success), std::move(failed));
}

// The reply does not update currentWISPStatus, so isSwitchOpen and isAutoOpen keep their old
// answers until the next mode read.
void VELKWISPManager::advanceSetAction(const std::optional<std::string>& appEnable,
                                       const std::optional<std::string>& autoSwitch, Done success, Done failed) {
  auto command = velk::api::newCommand<VELKCGIWISPSwitchCommand>();
  command->action = "set";
  command->appEnable = appEnable;
  command->autoSwitch = autoSwitch;
  isAdvanceSetting = true;
  const unsigned generation = generation_;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIWISPSwitchParser>(),
      [this, generation, success](const VELKResult&) {
        if (generation != generation_) return;
        // Cleared before the callback, so isWorking no longer counts this request when the
        // caller's code runs.
        isAdvanceSetting = false;
        if (success) success();
      },
      [this, generation, failed](const VELKErrorRef&) {
        if (generation != generation_) return;
        isAdvanceSetting = false;
        if (failed) failed();
      });
}
