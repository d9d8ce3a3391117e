// The web view stand-in: loads one page at a time over the HTTP client with
// the shared cookie store, reports start, finish and failure to its delegate
// the way the platform does (failures carry the client's codes: -1001 for a
// time-out, -999 for a load that was stopped), runs the page's inline scripts
// and the scripts the application evaluates in a ScriptContext, and keeps the
// page's title and text, which the dump lists and the picture shows.
//
// Pages are read, not laid out: the text of the body with its block breaks,
// the title, the links, the body's colours and the inline scripts. The page
// is shown on its background (white, a browser's canvas, when it gives
// none) in its text colour, and links in the link blue, underlined. A page is at most 2 MB; a reply
// of another kind than text is shown as an empty page.
//
// A page's scripts run within the script context's limits (scriptLimits): a
// page over them stops running scripts, keeps what it shows, and is reported
// once on the console.
//
// Main thread only. Replies arrive on the main run loop; a view that is gone
// by then ignores them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/view/script_context.h"
#include "platform/view/view.h"

namespace velk::ui {

// What the reader takes from a page.
struct HtmlPage {
  std::string title;
  std::vector<std::string> lines;  // the visible text, one entry per block
  std::vector<std::size_t> headings;  // the lines that are headings (h1 to h3)
  std::vector<std::string> scripts;  // inline scripts in page order
  struct Link {
    std::string text, href;
  };
  std::vector<Link> links;
  // The body's colours (its bgcolor and text attributes or its style's
  // background and color), when it gives them.
  std::optional<Color> background, ink;
  std::string text() const;
  // Whether the line (an entry of `lines`) is a link of the page.
  bool isLink(const std::string& line) const;
};
HtmlPage readHtml(const std::string& html);

struct URLRequest {
  std::string url;
  // The platform's cache policies: 0 use the protocol's, 1 ignore local data.
  int cachePolicy = 0;
  double timeoutInterval = 60;
};

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebError {
  int code = 0;
  std::string domain;
  std::string message;
  std::string failingUrl;
};

class WebView;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoad(WebView& webView, const URLRequest& request, WebViewNavigationType type) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) {}
  virtual void webViewDidFinishLoad(WebView& webView) {}
  virtual void webViewDidFailLoad(WebView& webView, const WebError& error) {}
};

class WebView : public View {
 public:
  static constexpr std::size_t kMaxPageBytes = 2u << 20;

  explicit WebView(const Rect& frame = {});
  ~WebView() override;
  std::string className() const override { return "WebView"; }

  void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  bool scalesPageToFit = false;
  // The limits of the script context of each page loaded from now on.
  ScriptContext::Limits scriptLimits;

  // Asks the delegate, then loads; a load under way is stopped first.
  void loadRequest(const URLRequest& request);
  // Shows the markup as a page whose address is `baseUrl`.
  void loadHTMLString(const std::string& html, const std::string& baseUrl);
  // Stops the load under way; its failure (-999) is reported.
  void stopLoading();
  void reload();
  bool canGoBack() const { return !back_.empty(); }
  bool canGoForward() const { return !forward_.empty(); }
  void goBack();
  void goForward();
  // Follows a link of the page (as a tap on it), by its text; a
  // "javascript:" link runs its script in the page.
  bool followLink(const std::string& text);
  // A tap on a line of the page that is a link follows that link.
  bool touchesBegan(Point local) override;
  void touchesEnded(Point local, bool inside) override;

  bool isLoading() const { return loading_; }
  // The request of the page shown (or being loaded).
  const URLRequest& request() const { return request_; }
  // The address of the page shown, after redirects.
  const std::string& pageUrl() const { return pageUrl_; }
  const HtmlPage& page() const { return page_; }
  std::string pageTitle() const { return page_.title; }
  // The HTTP status of the page shown (0 for markup loaded as a string): a
  // server's error page (400 and above) is shown like any page.
  int statusCode() const { return statusCode_; }

  // The page's script context (made with the page; none before a page).
  ScriptContext* scriptContext() { return script_.get(); }
  // Runs a script in the page and answers its value as text (empty when the
  // script failed or there is no page yet).
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<std::string> shownTexts() const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void start(const URLRequest& request, WebViewNavigationType type, bool record);
  void finished(const net::HttpResponse& response, const std::optional<net::HttpError>& error, unsigned serial);
  void show(const std::string& html, const std::string& url);
  void fail(const WebError& error);
  void syncFromScript();

  std::weak_ptr<WebViewDelegate> delegate_;
  URLRequest request_;
  std::string pageUrl_;
  HtmlPage page_;
  std::unique_ptr<ScriptContext> script_;
  std::vector<URLRequest> back_, forward_;
  bool loading_ = false;
  bool recordPending_ = false;
  unsigned serial_ = 0;
  int statusCode_ = 0;
  net::HttpTask task_;
};

}  // namespace velk::ui
