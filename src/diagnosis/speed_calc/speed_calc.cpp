/*
 * Measures download speed by keeping one transfer per address running again and again on worker
 * threads, and sampling the received bytes on a repeating timer of the main run loop.
 * URLSpeedCalcWrap starts and ends a run; each URLSpeedCalc runs passes with curl and begins
 * another when one ends without an error. The workers also add their bytes to process-wide
 * counters, which InterfaceStats reads back through IFUtil as interface figures. Workers share
 * only atomics with the rest and post their outcome to the main loop, while object state is
 * guarded by recursive mutexes.
 */
#include "diagnosis/speed_calc/speed_calc.h"

#include <curl/curl.h>

#include <chrono>

#include "platform/wifi.h"

namespace {

// Guards gLinksOverride only. The byte counters are atomics, so a worker can add to them from
// curl's callback without taking a lock.
std::mutex gLinksMu;
std::optional<std::vector<IFUtil::LinkCounter>> gLinksOverride;
// Running totals of the process that do not start over with a run, so a reader must work with
// differences between two readings.
std::atomic<std::uint64_t> gSent{0}, gReceived{0};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Scheme, host and port of an http(s) address; empty when it is none.
std::string originOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  const std::string s = url.substr(0, scheme);
  // The comparison is case-sensitive, so a scheme in capitals counts as no http(s) address.
  if (s != "http" && s != "https") return "";
  // The search starts behind "://", as its slashes would otherwise end the origin. The first
  // slash, question mark or hash after that ends it.
  const auto end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end == std::string::npos ? url.size() : end);
}

// Translates curl's result into the codes the delegate gets. The four ways a connection can break
// midway share -1005, and a result not listed here becomes -1 with curl's own text.
SpeedCalcError errorOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return {-1004, "cannot connect to host"};
    case CURLE_COULDNT_RESOLVE_HOST: return {-1003, "host name not found"};
    case CURLE_OPERATION_TIMEDOUT: return {-1001, "timed out"};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return {-1005, "connection lost"};
    case CURLE_TOO_MANY_REDIRECTS: return {-1007, "too many redirects"};
    default: return {-1, curl_easy_strerror(code)};
  }
}

}  // namespace

// ---- interface counters ------------------------------------------------------------

std::vector<IFUtil::LinkCounter> IFUtil::links() {
  {
    std::lock_guard<std::mutex> lock(gLinksMu);
    if (gLinksOverride) return *gLinksOverride;
  }
  // The phone's link is the joined Wi-Fi ("en0"), else the cellular network
  // ("pdp_ip0"); its counters are the bytes this application moved.
  std::vector<LinkCounter> out;
  if (!velk::network::isOnline()) return out;
  const char* name = velk::wifi::joinedNetwork() ? "en0" : "pdp_ip0";
  // The cast keeps the low 32 bits, so a counter starts again from 0 at 2^32. bytesBetweenSnapshot
  // relies on this width when it takes differences.
  out.push_back({name, static_cast<std::uint32_t>(gSent.load()), static_cast<std::uint32_t>(gReceived.load())});
  return out;
}

void IFUtil::countTraffic(std::uint64_t sent, std::uint64_t received) {
  gSent.fetch_add(sent, std::memory_order_relaxed);
  gReceived.fetch_add(received, std::memory_order_relaxed);
}

void IFUtil::setLinksOverride(std::optional<std::vector<LinkCounter>> links) {
  std::lock_guard<std::mutex> lock(gLinksMu);
  gLinksOverride = std::move(links);
}

// Adds to the arguments without clearing them, so the caller must set them to 0 first. Links with
// other name prefixes are ignored.
void IFUtil::getWiFiSent(std::uint32_t& wifiSent, std::uint32_t& wifiReceived, std::uint32_t& wwanSent,
                         std::uint32_t& wwanReceived) const {
  for (const auto& link : links()) {
    if (startsWith(link.name, "en")) {
      wifiSent += link.sent;
      wifiReceived += link.received;
    } else if (startsWith(link.name, "pdp_ip")) {
      wwanSent += link.sent;
      wwanReceived += link.received;
    }
  }
}

// ---- snapshots ---------------------------------------------------------------------

namespace {
// Must match the keys that snapshot() writes, because bytesBetweenSnapshot reads a missing key as
// 0 instead of failing.
const char* const kKeys[] = {"WiFiSent", "WiFiReceived", "WWANSent", "WWANReceived"};
double referenceNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
}
}  // namespace

// Sets the baseline of a run. With a single record there is nothing to compare, so the speed comes
// out as 0.
void InterfaceStats::firstSnapshot() {
  snapshotDicts.clear();
  snapshot();
}

void InterfaceStats::snapshot() {
  std::uint32_t ws = 0, wr = 0, cs = 0, cr = 0;
  IFUtil::sharedObject()->getWiFiSent(ws, wr, cs, cr);
  snapshotDicts.push_back({{"WiFiSent", ws}, {"WiFiReceived", wr}, {"WWANSent", cs}, {"WWANReceived", cr}});
  // The new record must already be in the list, because the difference is taken between its last
  // two entries.
  const std::uint64_t b = bytesSinceLastSnapshot();
  const double now = referenceNow();
  // The first snapshot also takes this branch, so the division below is not reached before
  // lastSnapshotInterval holds an earlier reading.
  if (b == 0) {
    lastSnapshotSpeed = 0;
  } else {
    // Despite its name lastSnapshotInterval is the time of the previous snapshot, so it may be
    // overwritten only after this line. For example, 512000 bytes in 0.5 s give 1000 KB/s.
    lastSnapshotSpeed = static_cast<double>(b) / (now - lastSnapshotInterval) / 1024;
  }
  lastSnapshotInterval = now;
}

std::uint64_t InterfaceStats::bytesBetweenSnapshot(const Record& older, const Record& newer) {
  std::uint64_t sum = 0;
  for (const char* k : kKeys) {
    const auto a = older.value(k, std::uint32_t{0});
    const auto b = newer.value(k, std::uint32_t{0});
    // Unsigned 32-bit subtraction stays right across one wrap of the counter: from 4294967290 to
    // 10 it gives 16. The cast has to be made for each counter before summing in 64 bits.
    sum += static_cast<std::uint32_t>(b - a);
  }
  return sum;
}

std::uint64_t InterfaceStats::bytesSinceLastSnapshot() const {
  if (snapshotDicts.size() < 2) return 0;
  return bytesBetweenSnapshot(snapshotDicts[snapshotDicts.size() - 2], snapshotDicts.back());
}

std::uint64_t InterfaceStats::bytesSinceFirstSnapshot() const {
  if (snapshotDicts.size() < 2) return 0;
  return bytesBetweenSnapshot(snapshotDicts.front(), snapshotDicts.back());
}

// ---- one download ------------------------------------------------------------------

struct URLSpeedCalc::Pass {
  // Written by the worker and read by the tick while the transfer is under way.
  std::atomic<std::int64_t> bytes{0};
  std::atomic<bool> cancelled{false};
  // Destroying a std::thread that is still joinable ends the process, so a pass has to be joined
  // before its last reference goes.
  std::thread thread;
};

URLSpeedCalc::~URLSpeedCalc() {
  std::shared_ptr<Pass> pass;
  {
    // The pass is taken out under the lock but joined outside it, so the lock is not held while
    // waiting for the worker to notice the flag.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    pass = std::move(pass_);
  }
  if (pass) {
    pass->cancelled = true;
    if (pass->thread.joinable()) pass->thread.join();
  }
}

void URLSpeedCalc::calcSpeedOfURL(const std::optional<std::string>& url) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (url) url_ = *url;
  if (!url_) return;
  // restartCacling has emptied pass_ before it calls this method, so a pass found here is one
  // being replaced. The join lasts until curl's progress callback sees the flag.
  if (pass_) {
    pass_->cancelled = true;
    if (pass_->thread.joinable()) pass_->thread.join();
    pass_.reset();
  }
  auto pass = std::make_shared<Pass>();
  pass_ = pass;
  const std::string address = *url_;
  if (originOf(address).empty()) return;  // no URL: nothing loads, nothing fails
  // Needs the object to be owned by a shared_ptr; otherwise the weak pointer is empty and no
  // outcome is ever delivered.
  std::weak_ptr<URLSpeedCalc> weak = weak_from_this();
  // Moves the outcome from the worker to the main loop. The downloader is held weakly, so one
  // already destroyed is skipped; the pass goes along so that passEnded can tell whether it is
  // still the current one.
  auto report = [weak, pass](std::optional<SpeedCalcError> error) {
    velk::RunLoop::main().post([weak, pass, error] {
      if (auto self = weak.lock()) self->passEnded(pass, error);
    });
  };
  // The failure is posted like one from a worker, so it arrives after this method has returned.
  if (!velk::network::isOnline()) {
    report(SpeedCalcError{-1009, "not connected"});
    return;
  }
  // mu_ is held until the thread is stored in the pass. passEnded takes the same lock, so even a
  // transfer that ends at once cannot be handled before that.
  pass->thread = std::thread([pass, address, report] {
    CURL* curl = curl_easy_init();
    if (!curl) {
      report(SpeedCalcError{-1, "no transfer handle"});
      return;
    }
    struct curl_slist* headers = nullptr;
    // Asks caches on the way not to answer from a stored copy, since the same address is fetched
    // repeatedly. The list must outlive the transfers and is freed only after the loop.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    Pass* p = pass.get();
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. The data itself is dropped; it is counted for this pass and for the
    // interface figures. Returning anything but the full size would make curl abort the transfer.
    auto onData = +[](char*, size_t size, size_t n, void* user) -> size_t {
      static_cast<Pass*>(user)->bytes.fetch_add(static_cast<std::int64_t>(size * n), std::memory_order_relaxed);
      IFUtil::countTraffic(0, size * n);
      return size * n;
    };
    auto onProgress = +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
      // A non-zero result makes curl abort, which is how cancelling reaches a running transfer.
      return static_cast<Pass*>(user)->cancelled.load() ? 1 : 0;
    };
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, p);
    // curl calls the progress callback only when this is 0, so without it cancelling would have no
    // effect on a transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, p);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl may otherwise use signals for timeouts, which does not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer below 1 byte per second for 60 seconds ends as timed out, code -1001. No limit is
    // set on the total time, so a long download may go on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    std::optional<SpeedCalcError> error;
    std::string current = address;
    // Redirects are followed by hand, only within the address's own origin.
    for (int hop = 0; hop <= 16; ++hop) {
      curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
      const CURLcode rc = curl_easy_perform(curl);
      long sent = 0;
      curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
      IFUtil::countTraffic(static_cast<std::uint64_t>(sent), 0);
      // A cancelled pass reports nothing, so it neither sets an error nor starts another pass.
      if (p->cancelled) {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return;
      }
      if (rc != CURLE_OK) {
        error = errorOf(rc);
        break;
      }
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      // The text belongs to the curl handle, so it is copied into current before the next transfer
      // and is not freed here.
      char* next = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
      // A reply that is no redirect ends the pass without an error, a 404 included, and so does a
      // redirect to another origin. The address is then loaded again as a new pass.
      if (status < 300 || status > 399 || !next || originOf(next) != originOf(address)) break;
      // Reached when the seventeenth request is redirected too; the loop then ends by its own
      // condition.
      if (hop == 16) error = SpeedCalcError{-1007, "too many redirects"};
      current = next;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    report(error);
  });
}

void URLSpeedCalc::passEnded(const std::shared_ptr<Pass>& pass, std::optional<SpeedCalcError> error) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Drops the late outcome of a pass that has since been replaced.
  if (pass != pass_) return;
  // A failed pass is not followed by another one. It stays in pass_, so its bytes still count in
  // bytesTotal().
  if (error) {
    lastError_ = error;
    return;
  }
  // The next pass starts on the next turn of the loop.
  std::weak_ptr<URLSpeedCalc> weak = weak_from_this();
  velk::RunLoop::main().postAfter(0, [weak] {
    if (auto self = weak.lock()) self->restartCacling();
  });
}

void URLSpeedCalc::restartCacling() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (pass_) {
    // The worker has already posted its outcome, so the wait is short. Its bytes move to the total
    // and the pass is dropped under one lock, so bytesTotal() neither misses them nor counts them
    // twice.
    if (pass_->thread.joinable()) pass_->thread.join();
    bytesTotal_ += pass_->bytes.load();
    pass_.reset();
  }
  // cancel() clears the address, so a restart already posted at that moment ends the looping here.
  if (!url_) return;
  calcSpeedOfURL(std::nullopt);
}

// Only raises the flag and does not wait; the worker is joined later, at the latest by the
// destructor.
void URLSpeedCalc::cancel() {
  std::shared_ptr<Pass> pass;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    pass = pass_;
    url_.reset();
    lastError_.reset();
  }
  if (pass) pass->cancelled = true;
}

std::int64_t URLSpeedCalc::bytesTotal() const {
  // Taken again by snapshot() and bytesSincePreviousSnapshot() while they hold it, which is why
  // the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return bytesTotal_ + (pass_ ? pass_->bytes.load(std::memory_order_relaxed) : 0);
}

void URLSpeedCalc::snapshot() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  bytesSnapshot_ = bytesTotal();
}

std::int64_t URLSpeedCalc::bytesSincePreviousSnapshot() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return bytesTotal() - bytesSnapshot_;
}

std::optional<SpeedCalcError> URLSpeedCalc::lastError() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return lastError_;
}

// ---- the controller ----------------------------------------------------------------

std::shared_ptr<velk::Reachability> URLSpeedCalcWrap::monitor() {
  // One monitor serves all controllers, and the lock makes sure its notifier is started just once.
  static std::mutex mu;
  static std::shared_ptr<velk::Reachability> shared;
  std::lock_guard<std::mutex> lock(mu);
  if (!shared) {
    shared = velk::Reachability::reachabilityForInternetConnection();
    shared->startNotifier();
  }
  return shared;
}

URLSpeedCalcWrap::URLSpeedCalcWrap() {
  auto m = monitor();
  reachabilityToken_ = velk::NotificationCenter::defaultCenter().addObserver(
      velk::kReachabilityChangedNotification, nullptr, velk::OperationQueue::mainQueue(),
      [this](const velk::Notification&) { onReachabitityChanged(); });
}

URLSpeedCalcWrap::~URLSpeedCalcWrap() {
  // The observer captured a bare this, so it must be removed before the object goes.
  velk::NotificationCenter::defaultCenter().removeObserver(reachabilityToken_);
  cancel();
}

int URLSpeedCalcWrap::availableNetwork() {
  switch (monitor()->currentReachabilityStatus()) {
    case velk::ReachableViaWiFi: return 2;
    case velk::ReachableViaWWAN: return 1;
    default: return 0;
  }
}

bool URLSpeedCalcWrap::isNetworkConnected() const { return monitor()->currentReachabilityStatus() != velk::NotReachable; }

bool URLSpeedCalcWrap::running() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return !arrayOfURLSpeedCalc_.empty();
}

void URLSpeedCalcWrap::calcSpeedOfURLs(const std::vector<std::string>& urls) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Tested before cancel(), so without a network a run already in progress is left as it is.
  if (!isNetworkConnected()) {
    if (auto d = delegate.lock()) d->speedCalcConnectionError();
    return;
  }
  cancel();
  arrayOfSpeedHistory_.clear();
  for (const auto& url : urls) {
    auto calc = std::make_shared<URLSpeedCalc>();
    calc->calcSpeedOfURL(url);
    arrayOfURLSpeedCalc_.push_back(calc);
  }
  interfaceStats_ = std::make_shared<InterfaceStats>();
  interfaceStats_->firstSnapshot();
  // How many ticks may pass without a byte, about ten seconds in all: at 0.5 s per tick it is 20.
  ttl_ = static_cast<std::int64_t>(10 / tickTimeInterval_);
  // The downloads are real transfers: the loop waits for the ticks in real
  // time while a run lasts.
  work_ = std::make_unique<velk::RunLoop::ExternalWork>(velk::RunLoop::main());
  // The timer holds the controller weakly; a strong reference would keep it alive for as long as
  // the timer repeats.
  std::weak_ptr<URLSpeedCalcWrap> weak = weak_from_this();
  timer_ = velk::RunLoop::main().scheduleRealTimer(tickTimeInterval_, true, [weak](velk::Timer&) {
    if (auto self = weak.lock()) self->onTimer();
  });
}

void URLSpeedCalcWrap::cancel() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (const auto& calc : arrayOfURLSpeedCalc_) calc->cancel();
  if (timer_) timer_->invalidate();
  timer_.reset();
  arrayOfURLSpeedCalc_.clear();
  arrayOfSpeedHistory_.clear();
  interfaceStats_.reset();
  work_.reset();
}

std::vector<double> URLSpeedCalcWrap::removeMaxSpeedFromArray(const std::vector<double>& list) {
  // Drops the first two samples by position, whatever their size. With two or fewer the result is
  // empty.
  if (list.size() <= 2) return {};
  return {list.begin() + 2, list.end()};
}

// Each call moves the downloaders' snapshots forward, so it belongs once in a tick. It also needs
// a fresh interfaceStats_ snapshot, which onTimer takes just before.
double URLSpeedCalcWrap::currentSpeed() {
  std::int64_t sum = 0;
  for (const auto& calc : arrayOfURLSpeedCalc_) {
    sum += calc->bytesSincePreviousSnapshot();
    calc->snapshot();
  }
  // For example, 256000 bytes within a tick of 0.5 s are 500 KB/s.
  const double u = static_cast<double>(sum) / 1024 / tickTimeInterval_;
  const double i = interfaceStats_ ? interfaceStats_->lastSnapshotSpeed : 0;
  // With several downloads the interface figure alone counts; with one, the lower of the two
  // figures.
  if (arrayOfURLSpeedCalc_.size() > 1) return i;
  return u < i ? u : i;
}

void URLSpeedCalcWrap::onTimer() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto d = delegate.lock();
  bool arrived = false;
  if (arrayOfURLSpeedCalc_.size() == 1) {
    arrived = arrayOfURLSpeedCalc_.front()->bytesTotal() != 0;
  } else {
    std::int64_t sum = 0;
    for (const auto& calc : arrayOfURLSpeedCalc_) {
      sum += calc->bytesTotal();
      if (sum >= 1) {
        arrived = true;
        break;
      }
    }
  }
  // No sample is taken until the first byte has arrived, so connecting does not pull the figures
  // down.
  if (!arrived) {
    if (arrayOfURLSpeedCalc_.size() == 1) {
      if (auto error = arrayOfURLSpeedCalc_.front()->lastError(); error && d) d->speedCalcDidFailWithError(error);
    } else {
      bool allFailed = true;
      // With an empty address list the loop does not run and allFailed stays true, so the delegate
      // is told of a failure.
      for (const auto& calc : arrayOfURLSpeedCalc_) allFailed = allFailed && calc->lastError().has_value();
      if (allFailed && d) d->speedCalcDidFailWithError(std::nullopt);
    }
    // The timer goes on after this call, so the delegate may be told again on later ticks until
    // cancel() is called.
    if (--ttl_ <= 0 && d) d->speedCalcDidFailWithError(std::nullopt);
    return;
  }
  if (!interfaceStats_) return;
  interfaceStats_->snapshot();
  arrayOfSpeedHistory_.push_back(currentSpeed());
  const auto shown = removeMaxSpeedFromArray(arrayOfSpeedHistory_);
  // Two more than the tick count, to make up for the samples removed: by default the run ends at
  // 22 and 20 are shown. On the first two ticks the delegate gets an empty list.
  if (arrayOfSpeedHistory_.size() == tickCount() + 2) {
    // The delegate is told before cancel() clears the run. shown is a copy, so clearing the
    // history does not touch it.
    if (d) d->networkSpeed(shown, true);
    cancel();
  } else if (d) {
    d->networkSpeed(shown, false);
  }
}

void URLSpeedCalcWrap::onReachabitityChanged() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Only tells the delegate; the run goes on unless it is cancelled.
  if (!arrayOfURLSpeedCalc_.empty() && !isNetworkConnected()) {
    if (auto d = delegate.lock()) d->speedCalcConnectionError();
  }
}
