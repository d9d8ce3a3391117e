// The platform HTTP client: form and multipart requests over libcurl.
//
// Requests run concurrently on the main run loop, without threads of their
// own: a curl multi handle is driven from the loop's socket sources and its
// real-clock timers, and its connection cache keeps connections to a host
// alive between requests. Every completion and every progress report is
// posted to the main run loop (never run inside curl), and while a request is
// in flight it holds a RunLoop::ExternalWork token, so a virtual-clock test
// never jumps time under a live exchange: the loop waits for the exchange's
// sockets instead. Time-outs are measured on the real clock in both modes.
// send() and HttpTask::cancel() may be called from any thread; the request
// itself is handled on the main thread.
//
// Redirects (301, 302, 303, 307, 308) are followed, at most 16 of them, and
// only to the same scheme, host and port as the address that answered: the
// request's header fields and body never reach another host, and https never
// turns into http. A redirect anywhere else is not followed; its own reply
// (status 3xx with its Location) is then the last reply, which fails the
// status gate. 303, and 301 or 302 after a POST, go on as a GET without body;
// 307 and 308 repeat the request as it was.
//
// A request ends exactly once, with its completion on the main thread: either
// with no error, or with an HttpError. Whatever the exchange had produced by
// then (status, headers, body, final address after redirects) comes with the
// error too, because callers read the final address and header fields of
// failed requests.
//
// Error codes (HttpError::code) and their domains:
//   kUrlDomain
//     -999   cancelled through HttpTask::cancel()
//     -1000  malformed address, or a header name or value holding CR, LF or NUL
//     -1001  timed out (no byte moved for the request's timeout, the whole
//            exchange took longer than it, a long transfer moved less than
//            its floor, or an upload's reply did not begin in time once its
//            body was taken; see HttpRequest)
//     -1002  address scheme other than http or https
//     -1003  host name not found
//     -1004  cannot connect to host (connection refused, host unreachable)
//     -1005  connection lost during the exchange
//     -1007  too many redirects
//     -1009  not connected (the network is unreachable)
//     -1100  a file to upload does not exist or cannot be read
//     -1103  reply body larger than the request's maxResponseBytes
//     -1200  TLS handshake failed for another reason than trust
//     -1202  server certificate not trusted (unknown issuer, wrong host name,
//            expired) or the pinned anchor could not be read
//     -1     any other transport failure (curl's text is in the message)
//   kResponseDomain
//     -1011  HTTP status outside 200-299 (when validateStatus is set)
//     -1016  content type outside the request's acceptableContentTypes
//   kJsonDomain
//     3840   body is not JSON, or nests deeper than jsonBounds allow (when
//            decodeJson is set)
//     3841   body holds a list or a text longer than jsonBounds allow
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"

namespace velk::net {

inline constexpr const char* kUrlDomain = "velk.net.url";
inline constexpr const char* kResponseDomain = "velk.net.response";
inline constexpr const char* kJsonDomain = "velk.net.json";

namespace HttpErrorCode {
inline constexpr int Unknown = -1;
inline constexpr int Cancelled = -999;
inline constexpr int BadUrl = -1000;
inline constexpr int TimedOut = -1001;
inline constexpr int UnsupportedUrl = -1002;
inline constexpr int CannotFindHost = -1003;
inline constexpr int CannotConnectToHost = -1004;
inline constexpr int ConnectionLost = -1005;
inline constexpr int TooManyRedirects = -1007;
inline constexpr int NotConnected = -1009;
inline constexpr int BadServerResponse = -1011;
inline constexpr int UnacceptableContentType = -1016;
inline constexpr int FileDoesNotExist = -1100;
inline constexpr int ResponseTooLarge = -1103;
inline constexpr int SecureConnectionFailed = -1200;
inline constexpr int ServerCertificateUntrusted = -1202;
inline constexpr int JsonInvalid = 3840;
inline constexpr int JsonOverLimit = 3841;
}  // namespace HttpErrorCode

struct HttpError {
  int code = 0;
  std::string domain;
  std::string message;
};

enum class HttpMethod { Get, Post };

// A file that another thread is still writing. A part streaming it waits
// for the bytes it needs (the sender's loop is held meanwhile, for as long as
// the writer takes to write the next piece).
class GrowingFile {
 public:
  // The writer's reports: the bytes now in the file; the end, whole or failed.
  void grew(std::int64_t bytes);
  void finish(bool whole);
  // Waits (at most `seconds`) until the file holds more than `offset` bytes
  // or the writer ended; the bytes there, or -1 when the writer failed.
  std::int64_t waitBeyond(std::int64_t offset, double seconds);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t written_ = 0;
  bool done_ = false;
  bool whole_ = false;
};

// One file part of a multipart POST: its bytes come from `data` when set,
// else from the file at `path`.
struct MultipartFile {
  std::string fieldName;
  std::string fileName;
  std::string mimeType = "application/octet-stream";  // "": no type of the client's own
  std::string path;
  std::optional<std::string> data;
  // Header lines of the part ("Name: value"), written as given after any the
  // client writes itself; a "Content-Disposition" or "Content-Type" among
  // them replaces the client's own of that name. A line holding CR, LF or NUL
  // fails the request with -1000.
  std::vector<std::string> headers;
  // With `path`: the number of bytes the part declares and streams from the
  // file (read piece by piece, never held whole); a file that ends sooner
  // fails the request with -1100. Below 0: the file's own size.
  std::int64_t length = -1;
  // With `path` and `length`: the file is still being written; the part
  // sends its bytes as they come (a writer that fails fails the request with -1100).
  std::shared_ptr<GrowingFile> growing;
};

using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

// The floor of a long transfer (HttpRequest::lowSpeedLimit and lowSpeedTime):
// at least 1 KiB a second, counted over each minute (an upload's body: on
// average, see HttpRequest::longTransfer). The slowest disk behind
// a real router (a USB 2.0 stick on a small router's processor, at one or a
// few MB a second) over the weakest Wi-Fi link that still carries a file (a
// megabit or so, over 100 KiB a second) stays a hundred times above it, and a
// disk that spins up or flushes its cache pauses for seconds, not a minute;
// a reply that drips a byte a second is a thousand times below it.
inline constexpr double kLowSpeedLimit = 1024;
inline constexpr double kLowSpeedTime = 60;

struct HttpRequest {
  std::string url;
  HttpMethod method = HttpMethod::Post;
  // Header fields, sent in this order; an empty value is sent as an empty field.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body's pairs (a JSON object; see formEncode). GET appends their form
  // text to the address as its query; POST sends it as the body with
  // "Content-Type: application/x-www-form-urlencoded; charset=utf-8", or, when
  // `files` is not empty, as the text fields of a multipart/form-data body.
  nlohmann::json form;
  // POST only: file parts; makes the body multipart/form-data.
  std::vector<MultipartFile> files;
  // POST only: a body sent as it is, in place of the form (set its
  // Content-Type among the headers).
  std::optional<std::string> rawBody;
  // Seconds without a byte moving (connecting included) after which the request
  // fails with -1001; the whole exchange, from its start to the reply's last
  // byte, redirects included, is bound by as many seconds too, so that a
  // reply that trickles in slowly ends as well. Zero or less means 60.
  double timeoutSeconds = 60;
  // A transfer of a file, which may take long on a slow link: its whole
  // length is not bound, but its pace is (the floor below), and so is the
  // time without a byte moving, except while an upload's body travels. An
  // upload (a request with file parts) is a long transfer until the other
  // end has taken its body; its reply is then bound as any reply, by
  // `timeoutSeconds` from its first byte.
  //
  // When the other end has the body: libcurl has handed the last byte to
  // the socket long before that (the kernel's buffers on both sides take
  // hundreds of KiB at once), so the body counts as on its way until the
  // socket's queue is empty (SIOCOUTQ: no byte unsent or unacknowledged),
  // and its movement is what the other end acknowledged, read as it comes
  // and every quarter of a second: bytes handed to the kernel would count as
  // pace that the router never took, and leave the tail in the buffers to the
  // reply's bound. The socket is the one curl chose for the exchange, a new
  // connection or one an earlier request left open.
  //
  // Acknowledgements come in bursts: a receiver reopens its window only once
  // its program has read about half of its buffer, so a router that reads
  // from Linux's usual 128 KiB at twice the floor acknowledges 60 to 125 KiB
  // at a time, about a minute apart. While the body travels, its floor is
  // therefore kept as a balance rather than by windows, and no time-out
  // without movement applies: the balance gains what the other end
  // acknowledges, loses the floor's pace as time passes, holds at most one
  // window's bytes (lowSpeedLimit * lowSpeedTime), and the upload fails once
  // it owes as many. An upload whose average keeps to the floor goes on
  // through such pauses; one that stops fails one window after its start, or
  // two after a burst; one at half the floor fails within four windows.
  //
  // An acknowledgement tells that the router's system has the bytes, not yet
  // its program, which may still be reading what its own receive buffer took
  // (tens of KiB on a router; at the floor's pace, up to a minute), and
  // nothing shows that reading. So, between the last acknowledgement and the
  // reply's first byte, the request waits for the longer of one window of
  // its floor and its time-out, which lets a router that takes its buffer at
  // the floor's pace answer; only the reply's first byte says for sure that
  // the router has read the body. An interim reply (100 Continue, asked for
  // or not) is not that byte: it starts no bound. The reply's first byte
  // alone would not do either: without the acknowledgements nothing moves
  // while the last buffers drain, and the floor could not tell a link at five
  // times its pace from one at half of it. A socket whose queue cannot be
  // read counts what it was handed as taken.
  bool longTransfer = false;
  // The floor of a long transfer: one that moves (both ways together) fewer
  // than lowSpeedLimit * lowSpeedTime bytes within lowSpeedTime seconds fails
  // with -1001, as a stalled one does (an upload's body: by its balance,
  // above). Zero or less for either: no floor, and an upload's body is bound
  // by the time without a byte moving instead.
  double lowSpeedLimit = kLowSpeedLimit;  // bytes a second
  double lowSpeedTime = kLowSpeedTime;    // seconds
  // When set, a reply with a status outside 200-299 fails with -1011.
  bool validateStatus = true;
  // Media types (without parameters, compared case-insensitively) a non-empty
  // reply body may have; a body of another type fails with -1016. Empty: any.
  std::vector<std::string> acceptableContentTypes;
  // Decode the body as JSON into HttpResponse::json, before the completion. An
  // empty (or blank) body gives null without error; other text that is not
  // JSON fails with 3840.
  bool decodeJson = false;
  // What the decoded body may hold (nesting, items of a list, bytes of a text).
  velk::JsonBounds jsonBounds;
  // DER of the one certificate to trust for TLS. When set, it is the only
  // anchor: the system's anchors are not trusted. Host names are always checked.
  std::string pinnedAnchorDer;
  // Upload and download byte counts, on the main queue, in order, before the
  // completion. Upload progress counts the bytes handed to the socket (a long
  // transfer's: the bytes the other end acknowledged), and ends with
  // done == total.
  ProgressCallback uploadProgress;
  ProgressCallback downloadProgress;
  // A longer reply body fails with -1103 (at once when the reply announces
  // its length).
  std::size_t maxResponseBytes = 64u << 20;
  // When set, the reply body goes into this file (made anew, or emptied)
  // instead of HttpResponse::body, piece by piece; maxResponseBytes still
  // bounds it. A file that cannot be written fails the request with -1.
  std::string responseFile;
  // A management request for a router on the home network: it never goes
  // through a proxy, whatever the environment (http_proxy and the like) says.
  bool direct = false;

  // Sets a header field, replacing one of the same name (any letter case).
  void setHeader(std::string_view name, std::string value);
};

struct HttpResponse {
  int statusCode = 0;
  // The address of the last exchange (after redirects); the request's address
  // when nothing was received.
  std::string url;
  // Header fields of the last reply, in order as received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  nlohmann::json json;

  // Header field by name, letter case ignored; several fields of one name are
  // joined by ", ". Empty when absent.
  std::string header(std::string_view name) const;
  // Every value of a header field (Set-Cookie comes once per cookie).
  std::vector<std::string> headerValues(std::string_view name) const;
  // The media type of Content-Type, lower case, without parameters.
  std::string mimeType() const;
};

// The completion owns the response while it runs: it may move the body or the
// decoded JSON out instead of copying them.
using HttpCompletion = std::function<void(HttpResponse& response, const std::optional<HttpError>& error)>;

// The handle of a sent request. cancel() may be called from any thread, any
// number of times; a request not yet ended then ends with -999. Dropping the
// handle does not cancel.
class HttpTask {
 public:
  struct Control;
  HttpTask() = default;
  explicit HttpTask(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  void cancel() const;
  // Whether the request has ended (its completion may still be queued).
  bool finished() const;

 private:
  std::shared_ptr<Control> control_;
};

// A light front to the process-wide engine: make one wherever a request is
// sent; all of them share the engine and its connections.
class HttpClient {
 public:
  HttpTask send(HttpRequest request, HttpCompletion completion);
};

// PEM text of a DER certificate; empty when the DER does not read.
std::string certificateDerToPem(std::string_view der);

}  // namespace velk::net
