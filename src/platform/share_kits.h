// Stand-ins for the share kits of the two social services: the messaging
// service (a single chat or the moments feed) and the microblog service.
//
// A kit takes the application's registration, answers whether the service's
// app is installed (and new enough), takes one request at a time and keeps it
// as the pending share, the way the service's app would show it to the user.
// Whoever plays the user (a test, the script command "share", the window page)
// then answers it: the kit writes the reply address the service's app would
// open and hands it to the application's open-URL entry. The application
// gives that address back to the kit (handleOpenURL), which reads it and calls
// the reply delegate.
//
// Reply addresses:
//   messaging  "<app id>://platformId=wechat&type=send&errCode=<n>"
//   microblog  "wb<app key>://response?type=send&statusCode=<n>&access_token=<t>&uid=<u>"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk::sharekit {

enum class Service { Messaging, Microblog };
const char* serviceName(Service s);

// One request as the application handed it to a kit.
struct ShareRequest {
  Service service = Service::Messaging;
  // messaging: "image" (an image message, or text only), "webpage";
  // microblog: "webpage", "post".
  std::string kind;
  int scene = 0;          // messaging: 0 single chat, 1 moments feed
  bool textOnly = false;  // messaging
  std::string text;       // request text (messaging) or post text (microblog)
  std::string title;
  std::string description;
  std::string url;
  std::string objectId;        // microblog web page
  std::size_t imageBytes = 0;  // PNG data of the image, when one goes with it
  std::size_t thumbnailBytes = 0;
  std::string accessToken;    // microblog: the token the request carries
  std::string redirectURI;    // microblog authorisation
  std::string scope;
  bool openInstallPageIfMissing = false;
};

// What the service's app says back.
struct ShareResponse {
  Service service = Service::Messaging;
  bool isSendReply = true;  // a reply to a send request (not a login or other request)
  int code = 0;             // errCode / statusCode: 0 done, -2 cancelled by the user, other failures
  std::string accessToken;  // microblog
  std::string userId;       // microblog
};

class ShareReplyDelegate {
 public:
  virtual ~ShareReplyDelegate() = default;
  virtual void onResp(const ShareResponse& response) = 0;
  // A request from the microblog app to this application; ignored by default.
  virtual void didReceiveRequest(const std::string& url) {}
};

// The state of one service's kit (shared by the process, like the real ones).
class ShareKit {
 public:
  static ShareKit& messaging();
  static ShareKit& microblog();

  Service service() const { return service_; }

  // ---- what the application uses
  void registerApp(const std::string& appKey);
  const std::string& registeredKey() const { return appKey_; }
  int registrations() const { return registrations_; }
  bool isAppInstalled() const {
    ++queries_;
    return installed_;
  }
  // The installed app supports the kit's interface (messaging) / can share (microblog).
  bool isAppSupportApi() const {
    ++queries_;
    return installed_ && supportsApi_;
  }
  // How often the application asked about the app.
  int installQueries() const { return queries_; }
  // Takes the request; false when the kit refuses it (no registration, the
  // app missing and no install page asked for, or refusals switched on). A
  // taken request becomes the pending one.
  bool sendReq(const ShareRequest& request);
  // Reads a reply address meant for this kit and tells the delegate; false
  // for any other address.
  bool handleOpenURL(const std::string& url, ShareReplyDelegate& delegate);

  // ---- what the user (a test, the script, the window page) does
  void setInstalled(bool on) { installed_ = on; }
  void setSupportsApi(bool on) { supportsApi_ = on; }
  // Makes sendReq refuse every request (a kit failure).
  void setRefuseRequests(bool on) { refuse_ = on; }
  const std::optional<ShareRequest>& pending() const { return pending_; }
  const std::vector<ShareRequest>& sent() const { return sent_; }
  // The reply address for the pending request, which is then answered; none
  // when nothing is pending.
  std::optional<std::string> answerPending(int code, const std::string& accessToken = "",
                                           const std::string& userId = "");

  // A one-line description of the kit's state and the pending request.
  std::string describe() const;

  // For tests: installed, supported, accepting, nothing registered, sent or pending.
  void reset();

 private:
  explicit ShareKit(Service s) : service_(s) {}
  std::string scheme() const;
  Service service_;
  std::string appKey_;
  int registrations_ = 0;
  bool installed_ = true;
  bool supportsApi_ = true;
  bool refuse_ = false;
  mutable int queries_ = 0;
  std::optional<ShareRequest> pending_;
  std::vector<ShareRequest> sent_;
};

// The application's open-URL entry, where a service's app hands its reply
// (set at launch); answer() uses it.
void setOpenURLEntry(std::function<bool(const std::string&)> entry);
// Answers the pending request of a service through the open-URL entry: the
// entry's answer, or false when nothing is pending or no entry is set.
bool answer(Service service, int code, const std::string& accessToken = "", const std::string& userId = "");

}  // namespace velk::sharekit
