#include "platform/net/http_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <limits>
#include <list>
#include <map>
#include <set>

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/bounded_json.h"
#include "platform/net/sockets.h"
#include "platform/net/url_encoding.h"
#include "platform/reachability.h"
#include "platform/runloop.h"

namespace velk::net {

struct HttpTask::Control {
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> finished{false};
};

namespace {

constexpr double kDefaultTimeout = 60;
constexpr long kMaxRedirects = 16;
// How often the acknowledgements of an upload's body are read while it is on
// its way (and its bounds looked at while its reply is awaited).
constexpr double kBodyWatchSeconds = 0.25;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// CR, LF or NUL anywhere (one pass: find_first_of would search the set once per character).
bool hasControlBreak(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Seconds of the coarse monotonic clock (a few milliseconds fine): enough
// for time-outs of seconds, and cheap to read on every byte callback.
double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

HttpError urlError(int code, std::string message) { return HttpError{code, kUrlDomain, std::move(message)}; }

// The file of a part of a declared length, and how much of it is still to go.
struct PartSource {
  std::FILE* file = nullptr;
  curl_off_t length = 0;
  curl_off_t left = 0;
  std::shared_ptr<GrowingFile> growing;
  ~PartSource() {
    if (file) std::fclose(file);
  }
};

// One request, owned by the engine on the main thread from its start to its end.
struct Transfer {
  HttpRequest request;
  HttpCompletion completion;
  std::shared_ptr<HttpTask::Control> control;
  std::shared_ptr<RunLoop::ExternalWork> work;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  std::string postBody;
  std::vector<std::unique_ptr<PartSource>> partFiles;  // files that parts of a declared length stream from
  std::FILE* responseFile = nullptr;
  std::int64_t responseBytes = 0;
  bool writeFailed = false;
  char errorText[CURL_ERROR_SIZE] = {};

  HttpResponse response;
  bool inHeaders = false;
  bool tooLarge = false;
  bool sizeChecked = false;  // the announced length of this reply was looked at
  int redirects = 0;
  double timeout = kDefaultTimeout;
  double lastActivity = 0;
  // The bound of the whole exchange, counted from `started` (an upload's
  // reply: from its first byte); 0: none (a long transfer).
  double started = 0;
  double wholeTimeout = 0;
  // A long upload's body (see HttpRequest::longTransfer): on its way until
  // the other end has acknowledged every byte, then awaiting the reply's
  // first byte (from `awaitStart`); Done for any other request.
  enum class Body { Done, Travelling, Awaiting };
  Body body = Body::Done;
  double awaitStart = 0;
  curl_off_t acked = 0;     // bytes of the body the other end acknowledged
  bool replyBegun = false;  // the final reply's status line came (not an interim 1xx)
  // The exchange's connection, new or kept alive from an earlier request,
  // as curl chose it (onPrerequest); forgotten when curl closes it.
  curl_socket_t socket = CURL_SOCKET_BAD;
  // The floor of a long transfer: every window of `floorWindow` seconds,
  // from `windowStart`, moves `floorBytes`; a window that has them starts
  // anew at once. floorWindow 0: no floor. While an upload's body travels,
  // the floor is kept as a balance instead (see HttpRequest::longTransfer):
  // the bytes moved less the floor's pace since `balanceAt`, at most
  // floorBytes; the upload fails once it falls below -floorBytes.
  double floorWindow = 0;
  double floorBytes = 0;
  double windowStart = 0;
  std::int64_t moved = 0;       // bytes moved both ways (headers, bodies, re-sent bodies)
  std::int64_t windowBase = 0;  // `moved` when the window began
  double balance = 0;
  double balanceAt = 0;
  curl_off_t reportedUp = -1;
  curl_off_t reportedUpTotal = 0;
  curl_off_t reportedDown = -1;
  curl_off_t postedUp = -1;    // the last counts handed to the caller
  curl_off_t postedDown = -1;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (headerList) curl_slist_free_all(headerList);
    if (responseFile) std::fclose(responseFile);
  }
};

// A part of a declared length reads its file piece by piece, never past that
// length; a file that ends before it fails the upload.
size_t readPart(char* buffer, size_t size, size_t count, void* user) {
  auto* part = static_cast<PartSource*>(user);
  size_t want = static_cast<size_t>(std::min<curl_off_t>(part->left, static_cast<curl_off_t>(size * count)));
  if (want == 0) return 0;
  if (part->growing) {
    const curl_off_t at = part->length - part->left;
    const std::int64_t there = part->growing->waitBeyond(at, 30);
    if (there <= at) return CURL_READFUNC_ABORT;
    want = std::min<size_t>(want, static_cast<size_t>(there - at));
  }
  const size_t n = std::fread(buffer, 1, want, part->file);
  if (n == 0) return CURL_READFUNC_ABORT;
  part->left -= static_cast<curl_off_t>(n);
  return n;
}

int seekPart(void* user, curl_off_t offset, int origin) {
  auto* part = static_cast<PartSource*>(user);
  if (origin != SEEK_SET || offset < 0 || offset > part->length) return CURL_SEEKFUNC_CANTSEEK;
  if (fseeko(part->file, static_cast<off_t>(offset), SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
  part->left = part->length - offset;
  return CURL_SEEKFUNC_OK;
}

// Whether the floor of a transfer is kept as a balance: while an upload's
// body travels (its movement is what the other end acknowledges, in bursts).
bool floorIsBalance(const Transfer& t) { return t.body == Transfer::Body::Travelling && t.floorWindow > 0; }

// Brings the balance up to `now`: the floor's pace since the last look is taken off.
void settleBalance(Transfer& t, double now) {
  t.balance -= t.floorBytes / t.floorWindow * (now - t.balanceAt);
  t.balanceAt = now;
}

// Bytes moved (either way): the request is not idle, the balance of an
// upload's floor gains them, and a window of the floor that has its bytes
// starts anew.
void noteMoved(Transfer& t, std::int64_t bytes) {
  const double now = monotonicSeconds();
  t.lastActivity = now;
  t.moved += bytes;
  if (floorIsBalance(t)) {
    settleBalance(t, now);
    t.balance = std::min(t.floorBytes, t.balance + static_cast<double>(bytes));
  }
  if (t.floorWindow > 0 && static_cast<double>(t.moved - t.windowBase) >= t.floorBytes) {
    t.windowStart = now;
    t.windowBase = t.moved;
  }
}

void postProgress(const ProgressCallback& callback, curl_off_t done, curl_off_t total) {
  RunLoop::main().post([callback, done, total] { callback(done, total); });
}

// A report per step of at least 64 KiB (or 1/512 of the whole) and the last
// one: a large transfer is not slowed down by a report per buffer.
bool progressDue(curl_off_t now, curl_off_t posted, curl_off_t total) {
  const curl_off_t step = std::max<curl_off_t>(64 * 1024, total > 0 ? total / 512 : 256 * 1024);
  return now == total || posted < 0 || now < posted || now - posted >= step;
}

void postUploadProgress(Transfer& t, curl_off_t done) {
  if (!t.request.uploadProgress || t.reportedUpTotal <= 0 || !progressDue(done, t.postedUp, t.reportedUpTotal)) return;
  t.postedUp = done;
  postProgress(t.request.uploadProgress, done, t.reportedUpTotal);
}

// Bytes the socket still holds of what was written to it: not sent yet, or
// sent and not acknowledged by the other end. -1 when it cannot tell.
long unacknowledgedBytes(curl_socket_t s) {
  int queued = 0;
  if (s == CURL_SOCKET_BAD || ioctl(s, SIOCOUTQ, &queued) != 0 || queued < 0) return -1;
  return queued;
}

// Follows a long upload's body on its way (see the header, HttpRequest::
// longTransfer): what the other end acknowledged is its movement; once it has
// acknowledged every byte the reply is awaited, and once the reply begins it
// is bound whole. A socket that cannot tell its queue counts what was handed
// to it as taken.
void followBody(Transfer& t) {
  if (t.body == Transfer::Body::Done) return;
  // A body of unknown length has all gone once the reply begins.
  const bool handedAll = t.reportedUpTotal > 0 ? t.reportedUp >= t.reportedUpTotal : t.replyBegun;
  if (t.body == Transfer::Body::Travelling) {
    const curl_off_t handed = std::max<curl_off_t>(t.reportedUp, 0);
    const long queued = unacknowledgedBytes(t.socket);
    const curl_off_t acked = queued < 0 ? handed : std::max<curl_off_t>(t.acked, handed - queued);
    if (acked > t.acked) {
      noteMoved(t, static_cast<std::int64_t>(acked - t.acked));
      t.acked = acked;
      postUploadProgress(t, acked);
    }
    if (handedAll && queued <= 0) {
      t.body = Transfer::Body::Awaiting;
      t.awaitStart = monotonicSeconds();
    }
  }
  if (handedAll && t.replyBegun) {
    // The reply is an ordinary one, bound whole from here by the request's
    // time-out, whatever pace it comes at.
    t.body = Transfer::Body::Done;
    t.started = monotonicSeconds();
    t.wholeTimeout = t.timeout;
    t.floorWindow = 0;
  }
}

// Whether a status line ("HTTP/1.1 100 Continue") opens an interim reply:
// 1xx, but for 101, after which the connection speaks another protocol.
// The final reply follows an interim one on the same exchange, whether the
// request asked for it ("Expect: 100-continue") or not.
bool isInterimStatus(std::string_view line) {
  const auto space = line.find(' ');
  if (space == line.npos || line.size() < space + 4) return false;
  const std::string_view code = line.substr(space + 1, 3);
  return code[0] == '1' && code != "101" && std::isdigit(static_cast<unsigned char>(code[1])) &&
         std::isdigit(static_cast<unsigned char>(code[2]));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  noteMoved(*t, static_cast<std::int64_t>(n));
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (after a redirect or an interim 1xx): only the last one counts.
    t->response.headers.clear();
    t->response.headers.reserve(16);  // room for a usual reply's fields at once
    t->response.body.clear();
    if (t->responseFile) {
      std::rewind(t->responseFile);
      if (ftruncate(fileno(t->responseFile), 0) != 0) t->writeFailed = true;
      t->responseBytes = 0;
    }
    t->inHeaders = true;
    t->sizeChecked = false;
    // An interim reply starts no bound: the body may still be on its way,
    // and the reply to wait for is the one after it.
    if (!isInterimStatus(line)) t->replyBegun = true;
    followBody(*t);
    return n;
  }
  std::string_view content = trim(line);
  if (!t->inHeaders) return n;
  if (content.empty()) {
    t->inHeaders = false;
  } else if ((line.front() == ' ' || line.front() == '\t') && !t->response.headers.empty()) {
    // A folded continuation of the previous field.
    t->response.headers.back().second.append(" ").append(content);
  } else if (auto colon = content.find(':'); colon != content.npos) {
    t->response.headers.emplace_back(std::string(trim(content.substr(0, colon))),
                                     std::string(trim(content.substr(colon + 1))));
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  noteMoved(*t, static_cast<std::int64_t>(n));
  if (!t->sizeChecked) {
    // The body is held once, in one piece of the announced size; a reply that
    // announces more than the cap ends before its bytes are read.
    t->sizeChecked = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > t->request.maxResponseBytes) {
      t->tooLarge = true;
      return 0;
    }
    if (announced > 0 && !t->responseFile) t->response.body.reserve(static_cast<std::size_t>(announced));
  }
  if (t->responseFile) {
    if (static_cast<std::uint64_t>(t->responseBytes) + n > t->request.maxResponseBytes) {
      t->tooLarge = true;
      return 0;
    }
    if (t->writeFailed || std::fwrite(data, 1, n, t->responseFile) != n) {
      t->writeFailed = true;
      return 0;
    }
    t->responseBytes += static_cast<std::int64_t>(n);
    return n;
  }
  if (t->response.body.size() + n > t->request.maxResponseBytes) {
    t->tooLarge = true;
    return 0;  // aborts the transfer with a write error
  }
  t->response.body.append(data, n);
  return n;
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  auto* t = static_cast<Transfer*>(user);
  if (upNow != t->reportedUp && upTotal > 0) {
    // A long upload's body moves as the other end acknowledges it (followBody).
    if (upNow > t->reportedUp && t->body == Transfer::Body::Done)
      noteMoved(*t, static_cast<std::int64_t>(upNow - std::max<curl_off_t>(t->reportedUp, 0)));
    t->reportedUp = upNow;
    t->reportedUpTotal = upTotal;
    // A long upload's progress is what the other end took (followBody).
    if (t->body == Transfer::Body::Done) postUploadProgress(*t, upNow);
  }
  followBody(*t);
  if (downNow != t->reportedDown && downNow > 0) {
    t->reportedDown = downNow;
    if (t->request.downloadProgress && progressDue(downNow, t->postedDown, downTotal)) {
      t->postedDown = downNow;
      postProgress(t->request.downloadProgress, downNow, downTotal > 0 ? downTotal : -1);
    }
  }
  return 0;
}

HttpError mapCurlFailure(CURLcode rc, long osErrno, const Transfer& t) {
  std::string detail = t.errorText[0] ? std::string(t.errorText) : std::string(curl_easy_strerror(rc));
  auto make = [&](int code, const char* text) { return urlError(code, std::string(text) + " (" + detail + ")"); };
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return make(HttpErrorCode::TimedOut, "The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return make(HttpErrorCode::CannotFindHost, "A server with the specified host name could not be found.");
    case CURLE_COULDNT_CONNECT:
      if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
        return make(HttpErrorCode::NotConnected, "The network is not reachable.");
      return make(HttpErrorCode::CannotConnectToHost, "Could not connect to the server.");
    case CURLE_URL_MALFORMAT:
      return make(HttpErrorCode::BadUrl, "Bad URL.");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return make(HttpErrorCode::UnsupportedUrl, "Unsupported URL.");
    case CURLE_TOO_MANY_REDIRECTS:
      return make(HttpErrorCode::TooManyRedirects, "Too many HTTP redirects.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return make(HttpErrorCode::ServerCertificateUntrusted, "The certificate for this server is invalid.");
    case CURLE_SSL_CONNECT_ERROR:
      return make(HttpErrorCode::SecureConnectionFailed, "A TLS error has occurred.");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return make(HttpErrorCode::ConnectionLost, "The network connection was lost.");
    case CURLE_READ_ERROR:
      return make(HttpErrorCode::FileDoesNotExist, "The file to upload could not be read.");
    case CURLE_WRITE_ERROR:
      if (t.tooLarge) return make(HttpErrorCode::ResponseTooLarge, "The reply exceeds the maximum size.");
      if (t.writeFailed) return make(HttpErrorCode::Unknown, "The reply could not be written to its file.");
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      return make(HttpErrorCode::FileDoesNotExist, "The file to upload could not be read.");
    case CURLE_WEIRD_SERVER_REPLY:
      return make(HttpErrorCode::BadServerResponse, "Bad server response.");
    default:
      break;
  }
  return make(HttpErrorCode::Unknown, "The request failed.");
}

// Scheme, host and port of an absolute address (the port filled in for the
// scheme's default), lower case; nullopt when it does not read.
std::optional<std::string> originOf(const char* url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string text = std::string(scheme) + "://" + host + ":" + port;
    std::transform(text.begin(), text.end(), text.begin(), asciiLower);
    out = std::move(text);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

// The bounds of a long transfer as its exchange starts: no whole bound, a
// fresh window of its floor, and an upload's body still to go out.
void startTransferBounds(Transfer& t) {
  const HttpRequest& r = t.request;
  t.wholeTimeout = 0;
  t.body = r.method == HttpMethod::Post && !r.files.empty() ? Transfer::Body::Travelling : Transfer::Body::Done;
  t.acked = 0;
  t.replyBegun = false;
  t.socket = CURL_SOCKET_BAD;  // the exchange's own, once curl has chosen it
  t.reportedUp = -1;
  t.reportedUpTotal = 0;
  const bool floor = r.lowSpeedLimit > 0 && r.lowSpeedTime > 0;
  t.floorWindow = floor ? r.lowSpeedTime : 0;
  t.floorBytes = floor ? r.lowSpeedLimit * r.lowSpeedTime : 0;
  t.windowStart = t.lastActivity;
  t.windowBase = t.moved;
  t.balance = 0;
  t.balanceAt = t.lastActivity;
}

enum class Redirect { None, Follow, TooMany };

// Whether the reply that just ended sends the request on, and if so makes the
// easy handle ready for the next exchange: only to the same scheme, host and
// port, never more than kMaxRedirects times.
Redirect prepareRedirect(Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return Redirect::None;
  char* target = nullptr;
  char* current = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target || !*target)
    return Redirect::None;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return Redirect::None;
  auto from = originOf(current);
  auto to = originOf(target);
  if (!from || !to || *from != *to) return Redirect::None;
  if (++t.redirects > kMaxRedirects) return Redirect::TooMany;
  std::string next = target;  // the handle's own text, which the next setopt replaces
  curl_easy_setopt(t.easy, CURLOPT_URL, next.c_str());
  bool post = t.request.method == HttpMethod::Post;
  if (status == 303 || (post && (status == 301 || status == 302))) {
    curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
    t.request.method = HttpMethod::Get;
  }
  t.inHeaders = false;
  t.reportedDown = -1;
  t.postedDown = -1;
  t.lastActivity = monotonicSeconds();
  if (t.request.longTransfer) startTransferBounds(t);  // the next exchange is a transfer again
  return Redirect::Follow;
}

bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == s.npos; }

// The media type of a Content-Type value: what comes before its parameters.
std::string_view mediaTypeOf(std::string_view field) { return trim(field.substr(0, field.find(';'))); }

std::string lowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), asciiLower);
  return out;
}

// The gates a finished exchange passes on its way to success: status, content
// type, then JSON decoding.
std::optional<HttpError> checkReply(const HttpRequest& request, HttpResponse& response) {
  if (request.validateStatus && (response.statusCode < 200 || response.statusCode > 299))
    return HttpError{HttpErrorCode::BadServerResponse, kResponseDomain,
                     "Request failed with HTTP status " + std::to_string(response.statusCode) + "."};
  if (!request.acceptableContentTypes.empty() && !response.body.empty()) {
    std::string field = response.header("Content-Type");
    std::string_view type = mediaTypeOf(field);
    bool ok = std::any_of(request.acceptableContentTypes.begin(), request.acceptableContentTypes.end(),
                          [&](const std::string& t) { return equalsIgnoringCase(t, type); });
    if (!ok)
      return HttpError{HttpErrorCode::UnacceptableContentType, kResponseDomain,
                       "Unacceptable content type: " + (type.empty() ? std::string("(none)") : lowerCase(type)) + "."};
  }
  if (request.decodeJson && !isBlank(response.body)) {
    velk::JsonBound passed = velk::JsonBound::None;
    response.json = velk::parseJsonBounded(response.body, request.jsonBounds, &passed);
    if (response.json.is_discarded()) {
      response.json = nullptr;
      if (passed == velk::JsonBound::Items)
        return HttpError{HttpErrorCode::JsonOverLimit, kJsonDomain,
                         "The reply holds a list of more than " + std::to_string(request.jsonBounds.maxItems) + " items."};
      if (passed == velk::JsonBound::StringBytes)
        return HttpError{HttpErrorCode::JsonOverLimit, kJsonDomain,
                         "The reply holds a text of more than " + std::to_string(request.jsonBounds.maxStringBytes) +
                             " bytes."};
      return HttpError{HttpErrorCode::JsonInvalid, kJsonDomain, "The reply is not valid JSON."};
    }
  }
  return std::nullopt;
}

class Engine {
 public:
  static Engine& instance() {
    static Engine engine;
    return engine;
  }

  // Starts a request on the main thread (at once when called there).
  void submit(std::unique_ptr<Transfer> t) {
    if (RunLoop::main().isMainThread()) {
      start(std::move(t));
      return;
    }
    auto owned = std::make_shared<std::unique_ptr<Transfer>>(std::move(t));
    RunLoop::main().post([this, owned] { start(std::move(*owned)); });
  }

  // Ends the requests whose cancel was asked for.
  void sweepCancelled() {
    for (auto it = active_.begin(); it != active_.end();) {
      auto next = std::next(it);
      if ((*it)->control->cancelRequested.load())
        finish(it, urlError(HttpErrorCode::Cancelled, "The request was cancelled."));
      it = next;
    }
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

 private:
  Engine() {
    // Sources, timers and completions live on the main loop: make sure it
    // outlives the engine.
    RunLoop::main();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  ~Engine() {
    // Requests still open at exit end without completion.
    for (auto& t : active_) curl_multi_remove_handle(multi_, t->easy);
    active_.clear();
    for (CURL* e : easyPool_) curl_easy_cleanup(e);
    curl_multi_cleanup(multi_);
    if (curlTimer_) curlTimer_->invalidate();
    if (timeoutTimer_) timeoutTimer_->invalidate();
    for (auto& [fd, source] : sources_) source->remove();
    curl_global_cleanup();
  }

  // curl asks to watch a socket, to change what is watched, or to stop.
  // Sources are kept by descriptor number and only quieted when curl lets a
  // socket go: a kept-alive connection's next request finds its source ready
  // for use, and a quiet source of a closed descriptor is never polled.
  static int onSocket(CURL*, curl_socket_t s, int what, void* userp, void*) {
    auto* self = static_cast<Engine*>(userp);
    unsigned events = what == CURL_POLL_REMOVE ? 0u
                                               : ((what & CURL_POLL_IN) ? SourceEvent::Readable : 0u) |
                                                     ((what & CURL_POLL_OUT) ? SourceEvent::Writable : 0u);
    auto it = self->sources_.find(s);
    if (it != self->sources_.end() && !it->second->isValid()) {
      // Dropped by the loop (its descriptor was found closed): start afresh.
      self->sources_.erase(it);
      it = self->sources_.end();
    }
    if (it != self->sources_.end()) {
      it->second->setEvents(events);
    } else if (events) {
      if (self->sources_.size() >= kKeptSources) self->dropQuietSources();
      self->sources_.emplace(
          s, RunLoop::main().addSource(s, events, [self, s](unsigned ready) { self->socketReady(s, ready); }));
    }
    return 0;
  }

  // Every socket curl opens is noted as it is made and forgotten as curl
  // closes it: the connection an exchange goes out on is one of them, whether
  // it is new or kept alive from an earlier request (onPrerequest finds it).
  // curl's own socket callback cannot tell: it names a kept-alive
  // connection's socket only after the exchange's first bytes went out on it,
  // often the whole body at once, and CURLINFO_ACTIVESOCKET names no socket
  // until an exchange has ended.
  static int onSocketMade(void* userp, curl_socket_t s, curlsocktype) {
    static_cast<Engine*>(userp)->curlSockets_.insert(s);
    return CURL_SOCKOPT_OK;
  }

  static int onSocketClosed(void* userp, curl_socket_t s) {
    auto* self = static_cast<Engine*>(userp);
    self->curlSockets_.erase(s);
    for (auto& t : self->active_)
      if (t->socket == s) t->socket = CURL_SOCKET_BAD;
    return ::close(s);
  }

  // curl has chosen the connection of a request's exchange, new or kept
  // alive, and is about to send the request on it: the socket among curl's
  // whose two ends are the connection's is the one whose queue tells how far
  // a long upload's body got.
  static int onPrerequest(void* user, char* peerIp, char* localIp, int peerPort, int localPort) {
    auto* t = static_cast<Transfer*>(user);
    if (t && t->body == Transfer::Body::Travelling)
      t->socket = instance().socketBetween(localIp ? localIp : "", localPort, peerIp ? peerIp : "", peerPort);
    return CURL_PREREQFUNC_OK;
  }

  curl_socket_t socketBetween(std::string_view localIp, int localPort, std::string_view peerIp, int peerPort) const {
    const SocketAddress local{std::string(localIp), static_cast<std::uint16_t>(localPort)};
    const SocketAddress peer{std::string(peerIp), static_cast<std::uint16_t>(peerPort)};
    for (curl_socket_t s : curlSockets_)
      if (localEndOf(s) == local && peerEndOf(s) == peer) return s;
    return CURL_SOCKET_BAD;
  }

  void dropQuietSources() {
    for (auto it = sources_.begin(); it != sources_.end();) {
      if (it->second->events() == 0) {
        it->second->remove();
        it = sources_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // curl asks to be called back after `timeoutMs` (0: on the loop's next
  // turn; -1: never). On the real clock in both modes: curl's own time-outs
  // are real. A newer request replaces an older one (the generation tells).
  static int onTimer(CURLM*, long timeoutMs, void* userp) {
    auto* self = static_cast<Engine*>(userp);
    std::uint64_t generation = ++self->timerGeneration_;
    if (self->curlTimer_) {
      self->curlTimer_->invalidate();
      self->curlTimer_.reset();
    }
    if (timeoutMs == 0) {
      RunLoop::main().post([self, generation] {
        if (generation == self->timerGeneration_) self->timerFired();
      });
    } else if (timeoutMs > 0) {
      self->curlTimer_ = RunLoop::main().scheduleRealTimer(static_cast<double>(timeoutMs) / 1000.0, false,
                                                           [self](Timer&) { self->timerFired(); });
    }
    return 0;
  }

  void socketReady(curl_socket_t s, unsigned ready) {
    int flags = ((ready & SourceEvent::Readable) ? CURL_CSELECT_IN : 0) |
                ((ready & SourceEvent::Writable) ? CURL_CSELECT_OUT : 0) |
                ((ready & SourceEvent::Error) ? CURL_CSELECT_ERR : 0);
    act(s, flags);
  }

  void timerFired() {
    // curl may ask for a new timer from inside the action below.
    ++timerGeneration_;
    curlTimer_.reset();
    act(CURL_SOCKET_TIMEOUT, 0);
  }

  // Lets curl act on a socket or its timer, then ends what it finished. curl
  // must not be entered again from inside its own callbacks.
  void act(curl_socket_t s, int flags) {
    acting_ = true;
    int running = 0;
    curl_multi_socket_action(multi_, s, flags, &running);
    acting_ = false;
    collectDone();
  }

  // Ends the exchanges curl has finished, or sends them on after a redirect.
  void collectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode rc = msg->data.result;
      auto it = std::find_if(active_.begin(), active_.end(), [&](auto& t) { return t->easy == easy; });
      if (it == active_.end()) continue;
      if (rc == CURLE_OK) {
        curl_multi_remove_handle(multi_, easy);
        Redirect r = prepareRedirect(**it);
        if (r == Redirect::Follow && curl_multi_add_handle(multi_, easy) == CURLM_OK) {
          watch(**it);
          continue;
        }
        if (r == Redirect::Follow)
          finish(it, urlError(HttpErrorCode::Unknown, "The request could not be started."));
        else if (r == Redirect::TooMany)
          finish(it, urlError(HttpErrorCode::TooManyRedirects, "Too many HTTP redirects."));
        else
          finish(it, std::nullopt);
      } else {
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        finish(it, mapCurlFailure(rc, osErrno, **it));
      }
    }
  }

  // Time-outs: measured here rather than by curl, so that a long upload or
  // download that keeps moving is never cut off. A request times out once no
  // byte has moved for its time-out, and, unless it is a long transfer, once
  // the whole exchange (redirects included) has taken longer than that: a
  // reply that trickles in never holds its caller. A long transfer instead
  // has its floor, so that one that barely moves does not hold its caller
  // either; an upload whose body the other end has taken awaits its reply
  // for the longer of a window of its floor and its time-out, and the reply
  // has the whole bound again from its first byte. One real-clock timer
  // watches every request; it is due when the earliest could have timed out,
  // and every kBodyWatchSeconds while an upload's body is on its way.
  static double dueOf(const Transfer& t) {
    if (t.body == Transfer::Body::Awaiting) return t.awaitStart + std::max(t.timeout, t.floorWindow);
    // While an upload's body travels under a floor, its balance alone judges it.
    if (floorIsBalance(t)) return t.balanceAt + (t.balance + t.floorBytes) / (t.floorBytes / t.floorWindow);
    double due = t.lastActivity + t.timeout;
    if (t.wholeTimeout > 0) due = std::min(due, t.started + t.wholeTimeout);
    if (t.floorWindow > 0) due = std::min(due, t.windowStart + t.floorWindow);
    return due;
  }

  // Watches a request whose exchange starts.
  void watch(const Transfer& t) {
    double due = dueOf(t);
    if (t.body != Transfer::Body::Done) due = std::min(due, monotonicSeconds() + kBodyWatchSeconds);
    watchTimeouts(due + 0.005);
  }

  void watchTimeouts(double due) {
    if (timeoutTimer_ && timeoutDue_ <= due) return;
    if (timeoutTimer_) timeoutTimer_->invalidate();
    timeoutDue_ = due;
    timeoutTimer_ = RunLoop::main().scheduleRealTimer(std::max(0.0, due - monotonicSeconds()), false,
                                                      [this](Timer&) { checkTimeouts(); });
  }

  void checkTimeouts() {
    timeoutTimer_.reset();
    double now = monotonicSeconds();
    double next = std::numeric_limits<double>::infinity();
    for (auto it = active_.begin(); it != active_.end();) {
      auto following = std::next(it);
      Transfer& t = **it;
      followBody(t);
      double due = dueOf(t);
      if (t.body != Transfer::Body::Done) next = std::min(next, now + kBodyWatchSeconds);
      if (due > now)
        next = std::min(next, due);
      else if (floorIsBalance(t) || (t.body != Transfer::Body::Awaiting && t.floorWindow > 0 &&
                                     t.windowStart + t.floorWindow <= now && t.lastActivity + t.timeout > now))
        finish(it, urlError(HttpErrorCode::TimedOut, "The transfer moved too slowly (below " +
                                                         std::to_string(static_cast<long long>(t.request.lowSpeedLimit)) +
                                                         " bytes a second)."));
      else
        finish(it, urlError(HttpErrorCode::TimedOut, "The request timed out."));
      it = following;
    }
    // A few milliseconds late rather than early: the clock is coarse.
    if (next != std::numeric_limits<double>::infinity()) watchTimeouts(next + 0.005);
  }

  // Sets the easy handle up; a request that cannot be sent ends at once.
  void start(std::unique_ptr<Transfer> owned) {
    active_.push_back(std::move(owned));
    auto it = std::prev(active_.end());
    Transfer& t = **it;
    if (t.control->cancelRequested.load()) {
      finish(it, urlError(HttpErrorCode::Cancelled, "The request was cancelled."));
      return;
    }
    if (auto error = configure(t)) {
      finish(it, std::move(error));
      return;
    }
    t.lastActivity = t.started = monotonicSeconds();
    if (t.request.longTransfer) startTransferBounds(t);
    if (curl_multi_add_handle(multi_, t.easy) != CURLM_OK) {
      finish(it, urlError(HttpErrorCode::Unknown, "The request could not be started."));
      return;
    }
    watch(t);
    // Out at once rather than on the loop's next turn, behind whatever work
    // is queued there: a request sent from a reply's handler is on the wire
    // while the replies that came with it are handled.
    if (!acting_) timerFired();
  }

  // Finished easy handles are kept for the next requests; the connections
  // themselves live in the multi handle's cache either way. A kept handle
  // holds the options every request shares (setShared), and only those: a
  // request of its own kind resets it before it is kept (keep()).
  CURL* takeEasy() {
    if (easyPool_.empty()) {
      CURL* e = curl_easy_init();
      if (e) setShared(e);
      return e;
    }
    CURL* e = easyPool_.back();
    easyPool_.pop_back();
    return e;
  }

  void setShared(CURL* e) {
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one exchange at a time (prepareRedirect).
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "velk/1.0");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, onSocketMade);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, onSocketClosed);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrerequest);
  }

  // Keeps the handle of a finished request for the next. A plain exchange
  // (a form, raw or GET request that went through without a redirect, a
  // pinned anchor, a reply file or file parts) left nothing but the options
  // every request sets anew; any other is reset to the shared options first.
  void keep(Transfer& t, bool plain) {
    if (easyPool_.size() >= 8) return;
    CURL* e = std::exchange(t.easy, nullptr);
    if (plain) {
      // Nothing of the finished request is pointed at any more.
      curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(e, CURLOPT_PRIVATE, nullptr);
      curl_easy_setopt(e, CURLOPT_PREREQDATA, nullptr);
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    } else {
      curl_easy_reset(e);
      setShared(e);
    }
    easyPool_.push_back(e);
  }

  std::optional<HttpError> configure(Transfer& t) {
    HttpRequest& r = t.request;
    t.timeout = r.timeoutSeconds > 0 ? r.timeoutSeconds : kDefaultTimeout;
    t.wholeTimeout = t.timeout;  // a long transfer's bounds are set as it starts
    t.response.url = r.url;
    // A phone without any network fails every request at once.
    if (!network::isOnline()) return urlError(HttpErrorCode::NotConnected, "The Internet connection appears to be offline.");
    if (hasControlBreak(r.url)) return urlError(HttpErrorCode::BadUrl, "Bad URL.");
    bool http = r.url.rfind("http://", 0) == 0 || r.url.rfind("https://", 0) == 0;
    if (!http) return urlError(HttpErrorCode::UnsupportedUrl, "Unsupported URL.");

    t.easy = takeEasy();
    if (!t.easy) return urlError(HttpErrorCode::Unknown, "The request could not be created.");
    CURL* e = t.easy;
    std::string url = r.method == HttpMethod::Get ? appendQuery(r.url, formEncode(r.form)) : r.url;
    t.response.url = url;
    // The shared options are set on the handle already (takeEasy); these are
    // the request's own, every one of them set for each request.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    // "" turns the environment's proxy off; null leaves it to the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, r.direct ? "" : nullptr);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.timeout * 1000));
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);

    bool hasContentType = false;
    for (const auto& [name, value] : r.headers) {
      if (name.empty() || hasControlBreak(name) || hasControlBreak(value) || name.find(':') != name.npos)
        return urlError(HttpErrorCode::BadUrl, "Bad header field.");
      hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
      // curl drops a field written "Name:"; "Name;" sends it with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // No "Expect: 100-continue" round trip before bodies.
    t.headerList = curl_slist_append(t.headerList, "Expect:");

    if (!r.responseFile.empty()) {
      t.responseFile = std::fopen(r.responseFile.c_str(), "wb");
      if (!t.responseFile) return urlError(HttpErrorCode::Unknown, "The reply's file could not be made.");
      // Large pieces into the file: fewer calls per megabyte.
      curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
      std::setvbuf(t.responseFile, nullptr, _IOFBF, 256 * 1024);
    }
    if (r.method == HttpMethod::Get) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (!r.files.empty()) {
      t.mime = curl_mime_init(e);
      for (const auto& [key, value] : formPairs(r.form)) {
        curl_mimepart* part = curl_mime_addpart(t.mime);
        curl_mime_name(part, key.c_str());
        curl_mime_data(part, value ? value->data() : "", value ? value->size() : 0);
      }
      for (const auto& f : r.files) {
        curl_mimepart* part = curl_mime_addpart(t.mime);
        bool ownDisposition = false;
        bool ownType = false;
        curl_slist* partHeaders = nullptr;
        for (const auto& line : f.headers) {
          if (hasControlBreak(line)) {
            curl_slist_free_all(partHeaders);
            return urlError(HttpErrorCode::BadUrl, "Bad part header field.");
          }
          ownDisposition = ownDisposition || startsWithIgnoringCase(line, "Content-Disposition:");
          ownType = ownType || startsWithIgnoringCase(line, "Content-Type:");
          partHeaders = curl_slist_append(partHeaders, line.c_str());
        }
        if (partHeaders) curl_mime_headers(part, partHeaders, 1);
        if (!ownDisposition) curl_mime_name(part, f.fieldName.c_str());
        if (f.data) {
          curl_mime_data(part, f.data->data(), f.data->size());
        } else if (FILE* file = std::fopen(f.path.c_str(), "rb")) {
          if (f.length >= 0) {
            auto source = std::make_unique<PartSource>();
            source->file = file;
            source->length = source->left = static_cast<curl_off_t>(f.length);
            source->growing = f.growing;
            curl_mime_data_cb(part, source->length, readPart, seekPart, nullptr, source.get());
            curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
            t.partFiles.push_back(std::move(source));
          } else {
            std::fclose(file);
            curl_mime_filedata(part, f.path.c_str());
          }
        } else {
          return urlError(HttpErrorCode::FileDoesNotExist, "The file to upload could not be read.");
        }
        if (!ownDisposition) curl_mime_filename(part, f.fileName.c_str());
        if (!ownType && !f.mimeType.empty()) curl_mime_type(part, f.mimeType.c_str());
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
    } else {
      t.postBody = r.rawBody ? *r.rawBody : formEncode(r.form);
      if (!r.rawBody && !hasContentType)
        t.headerList =
            curl_slist_append(t.headerList, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.postBody.data());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    if (!r.pinnedAnchorDer.empty()) {
      std::string anchorPem = certificateDerToPem(r.pinnedAnchorDer);
      if (anchorPem.empty())
        return urlError(HttpErrorCode::ServerCertificateUntrusted, "The pinned certificate could not be read.");
      // The pinned certificate is the only anchor: no system bundle or folder.
      curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
      // Copied: curl keeps it with the cached connection, beyond this request.
      curl_blob blob{anchorPem.data(), anchorPem.size(), CURL_BLOB_COPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    return std::nullopt;
  }

  // Ends a request: fills in what the exchange produced, runs the reply gates
  // and posts the completion to the main loop.
  void finish(std::list<std::unique_ptr<Transfer>>::iterator it, std::optional<HttpError> error) {
    std::unique_ptr<Transfer> t = std::move(*it);
    active_.erase(it);
    if (t->easy) {
      char* effective = nullptr;
      if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective && *effective)
        t->response.url = effective;
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.statusCode = static_cast<int>(status);
      curl_multi_remove_handle(multi_, t->easy);
      const HttpRequest& r = t->request;
      keep(*t, !error && t->redirects == 0 && r.files.empty() && r.pinnedAnchorDer.empty() && r.responseFile.empty());
    }
    if (!error) {
      error = checkReply(t->request, t->response);
      if (t->request.uploadProgress && t->reportedUpTotal > 0 && t->postedUp != t->reportedUpTotal)
        postProgress(t->request.uploadProgress, t->reportedUpTotal, t->reportedUpTotal);
    }
    t->control->finished.store(true);
    // The caller's callbacks go to the main thread with the result, so that
    // whatever they hold is also released there.
    RunLoop::main().post([completion = std::move(t->completion), up = std::move(t->request.uploadProgress),
                          down = std::move(t->request.downloadProgress), response = std::move(t->response),
                          error = std::move(error), work = std::move(t->work)]() mutable {
      if (completion) completion(response, error);
    });
  }

  static constexpr std::size_t kKeptSources = 64;

  CURLM* multi_ = nullptr;
  TimerRef curlTimer_;
  std::uint64_t timerGeneration_ = 0;
  bool acting_ = false;
  TimerRef timeoutTimer_;
  double timeoutDue_ = 0;
  std::map<curl_socket_t, SourceRef> sources_;
  std::set<curl_socket_t> curlSockets_;  // the sockets curl opened and has not closed
  std::list<std::unique_ptr<Transfer>> active_;
  std::vector<CURL*> easyPool_;
};

}  // namespace

void GrowingFile::grew(std::int64_t bytes) {
  {
    std::lock_guard lk(mu_);
    written_ = std::max(written_, bytes);
  }
  cv_.notify_all();
}

void GrowingFile::finish(bool whole) {
  {
    std::lock_guard lk(mu_);
    done_ = true;
    whole_ = whole;
  }
  cv_.notify_all();
}

std::int64_t GrowingFile::waitBeyond(std::int64_t offset, double seconds) {
  std::unique_lock lk(mu_);
  cv_.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return written_ > offset || done_; });
  if (done_ && !whole_) return -1;
  return written_;
}

void HttpRequest::setHeader(std::string_view name, std::string value) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](auto& h) { return equalsIgnoringCase(h.first, name); });
  if (it != headers.end())
    it->second = std::move(value);
  else
    headers.emplace_back(std::string(name), std::move(value));
}

std::string HttpResponse::header(std::string_view name) const {
  std::string out;
  for (const auto& [n, v] : headers) {
    if (!equalsIgnoringCase(n, name)) continue;
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (equalsIgnoringCase(n, name)) out.push_back(v);
  return out;
}

std::string HttpResponse::mimeType() const { return lowerCase(mediaTypeOf(header("Content-Type"))); }

void HttpTask::cancel() const {
  if (!control_ || control_->finished.load() || control_->cancelRequested.exchange(true)) return;
  // The request ends on the main thread, on the loop's next turn.
  RunLoop::main().post([] { Engine::instance().sweepCancelled(); });
}

bool HttpTask::finished() const { return !control_ || control_->finished.load(); }

HttpTask HttpClient::send(HttpRequest request, HttpCompletion completion) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->completion = std::move(completion);
  t->control = std::make_shared<HttpTask::Control>();
  t->work = std::make_shared<RunLoop::ExternalWork>(RunLoop::main());
  HttpTask task(t->control);
  Engine::instance().submit(std::move(t));
  return task;
}

std::string certificateDerToPem(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) return {};
  std::string pem;
  if (BIO* bio = BIO_new(BIO_s_mem())) {
    if (PEM_write_bio_X509(bio, cert) == 1) {
      char* data = nullptr;
      long len = BIO_get_mem_data(bio, &data);
      if (len > 0) pem.assign(data, static_cast<size_t>(len));
    }
    BIO_free(bio);
  }
  X509_free(cert);
  return pem;
}

}  // namespace velk::net
