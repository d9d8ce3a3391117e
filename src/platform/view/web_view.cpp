/*
 * Fetches a web page over HTTP, reduces its markup to lines of plain text with headings, links and
 * colours, and draws them in a view. New requests, reloads, history moves and tapped web links go
 * through start, whose response reaches finished and then show; loadHTMLString goes to show
 * directly. There readHtml builds the page, its scripts run on a fresh ScriptContext, and
 * syncFromScript copies the script's title and text back. serial_ ties the steps together: it
 * rises with each new or stopped load, so a late response or a delegate's nested call can be
 * recognised.
 */
#include "platform/view/web_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cookie_storage.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "platform/view/text.h"

namespace velk::ui {

namespace {

// Applies both when markup is read and when a script's text is split again, so a script cannot
// grow the page past it.
constexpr std::size_t kMaxLines = 2000;
// A budget for all inline scripts of one page together, not for each script.
constexpr std::size_t kMaxScriptBytes = 512u << 10;
constexpr std::size_t kMaxLinks = 500;

// Works byte by byte and keeps the length, so an offset found in the lowered copy is valid in the
// original; attribute and rawUntil depend on that. The cast matters because tolower is undefined
// for negative char values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A page's character reference as UTF-8: NUL, surrogates and code points
// past Unicode become the replacement character.
void appendReference(std::string& out, char32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  velk::appendUtf8(out, cp);
}

// Character references of text and attribute values.
std::string decodeEntities(const std::string& s) {
  // Anything that is not a well-formed, known reference stays as written: only its '&' is copied,
  // and the loop goes on with the next character. So "&foo;" comes out unchanged, while "&#x41;"
  // becomes "A".
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    auto semi = s.find(';', i);
    // The limit leaves at most nine characters between '&' and ';', hence at most eight digits,
    // which std::stoul can always hold without throwing.
    if (semi == std::string::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    char32_t cp = 0;
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::string digits = name.substr(hex ? 2 : 1);
      // std::stoul throws on text without digits and ignores a trailing non-digit, so the digits
      // are checked in full first.
      bool ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
      });
      if (!ok) {
        out += '&';
        continue;
      }
      // Larger values are cut to 0x110000, one past the last code point, which appendReference
      // then turns into the replacement character.
      cp = static_cast<char32_t>(std::min(std::stoul(digits, nullptr, hex ? 16 : 10), 0x110000ul));
    } else {
      static const std::pair<const char*, char32_t> kNamed[] = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}, {"copy", 0xA9},
          {"reg", 0xAE}, {"middot", 0xB7}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}};
      for (auto& [n, c] : kNamed)
        if (name == n) cp = c;
      // No name in the table maps to 0, so 0 here means the name was not found. A numeric "&#0;"
      // does not come this way and becomes the replacement character.
      if (!cp) {
        out += '&';
        continue;
      }
    }
    // A no-break space becomes a plain one, so collapse can later merge or trim it like other
    // white space.
    appendReference(out, cp == 0xA0 ? U' ' : cp);
    i = semi;
  }
  return out;
}

// Runs of white space become one space; the ends are trimmed.
std::string collapse(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
      // The space is only remembered here and written before the next visible character. Leading
      // white space is dropped because out is still empty, and a trailing space is never written:
      // "  a \n b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The value of an attribute in a tag's text ("a href='x'"), or nullopt.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  // The search runs on the lowered copy, but values are cut from tag itself so that they keep
  // their case. The name must be passed in lower case.
  std::string l = lower(tag);
  std::size_t pos = 0;
  while ((pos = l.find(name, pos)) != std::string::npos) {
    // White space must stand before the name, so "href" is not found inside "data-href", nor is
    // the element's own name taken for an attribute.
    bool startOk = pos > 0 && (std::isspace(static_cast<unsigned char>(l[pos - 1])) != 0);
    std::size_t p = pos + name.size();
    while (p < l.size() && std::isspace(static_cast<unsigned char>(l[p]))) ++p;
    if (!startOk) {
      pos = p;
      continue;
    }
    // An attribute without a value gives an empty string, which callers can tell from nullopt for
    // an absent one: a bare "src" still counts as present.
    if (p >= l.size() || l[p] != '=') return std::string();
    ++p;
    while (p < l.size() && std::isspace(static_cast<unsigned char>(l[p]))) ++p;
    if (p >= l.size()) return std::string();
    char q = tag[p];
    std::size_t end;
    if (q == '"' || q == '\'') {
      end = tag.find(q, p + 1);
      // A quote that is never closed takes the rest of the tag as its value.
      if (end == std::string::npos) end = tag.size();
      return decodeEntities(tag.substr(p + 1, end - p - 1));
    }
    end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return decodeEntities(tag.substr(p, end - p));
  }
  return std::nullopt;
}

// At most `n` bytes, not cutting a character.
bool isBlock(const std::string& name) {
  // Names are compared exactly, so the caller passes them in lower case. In readHtml both the
  // opening and the closing tag of these elements end the current line.
  static const char* kBlocks[] = {"p", "div", "br", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "tr",
                                  "table", "section", "article", "header", "footer", "form", "hr", "dt", "dd",
                                  "blockquote", "pre", "nav", "body", "label", "button", "option", "select", "td"};
  return std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](const char* b) { return name == b; });
}

// A colour of a page: "#rgb", "#rrggbb", "rgb(r, g, b)" or a few names.
std::optional<Color> cssColor(std::string v) {
  v = collapse(lower(v));
  // The short form doubles each digit: "#1af" becomes "#11aaff" and then takes the same path as
  // the long form.
  if (v.rfind("#", 0) == 0 && v.size() == 4) v = std::string("#") + v[1] + v[1] + v[2] + v[2] + v[3] + v[3];
  if (v.rfind("#", 0) == 0) {
    auto c = Color::fromHex(v);
    if (c && v.size() == 7) return c;
    return std::nullopt;
  }
  if (v.rfind("rgb(", 0) == 0 && v.back() == ')') {
    int rgb[3] = {0, 0, 0};
    std::size_t at = 4;
    for (int& part : rgb) {
      while (at < v.size() && v[at] == ' ') ++at;
      std::size_t digits = 0;
      // Four digits are enough to tell that a number exceeds 255, and stopping there keeps part
      // from overflowing.
      for (; at < v.size() && std::isdigit(static_cast<unsigned char>(v[at])) && digits < 4; ++at, ++digits)
        part = part * 10 + (v[at] - '0');
      if (digits == 0 || part > 255) return std::nullopt;
      while (at < v.size() && (v[at] == ',' || v[at] == ' ')) ++at;
    }
    // After three numbers only the closing bracket may be left. "rgb(1, 2, 3, 4)" stops at the 4
    // and is refused; "rgb(10%, 0, 0)" fails earlier, since the '%' stands where the second number
    // should begin.
    if (at != v.size() - 1) return std::nullopt;
    return Color::rgb(rgb[0], rgb[1], rgb[2]);
  }
  static const std::pair<const char*, unsigned> kNamed[] = {
      {"white", 0xFFFFFF}, {"black", 0x000000}, {"gray", 0x808080}, {"grey", 0x808080}, {"blue", 0x0000FF},
      {"navy", 0x000080}, {"red", 0xFF0000}, {"green", 0x008000}, {"silver", 0xC0C0C0}};
  for (auto& [name, value] : kNamed)
    if (v == name) return Color::fromHexValue(value);
  return std::nullopt;
}

// A declaration of an inline style ("background: #fff; color: #333").
std::optional<std::string> styleValue(const std::string& style, const std::string& property) {
  std::string l = lower(style);
  std::size_t at = 0;
  while (at < l.size()) {
    auto end = l.find(';', at);
    if (end == std::string::npos) end = l.size();
    std::string decl = l.substr(at, end - at);
    auto colon = decl.find(':');
    // The whole property name must match, so "color" does not pick up "background-color". The
    // first match wins, and its value comes back in lower case.
    if (colon != std::string::npos && collapse(decl.substr(0, colon)) == property) return collapse(decl.substr(colon + 1));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Compares the whole line with the link's text. In "See <a href='x'>here</a>" the line is "See
// here" and the link "here", so that line does not count as a link.
bool HtmlPage::isLink(const std::string& line) const {
  return std::any_of(links.begin(), links.end(), [&](const Link& l) { return l.text == line; });
}

std::string HtmlPage::text() const {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

HtmlPage readHtml(const std::string& html) {
  HtmlPage page;
  std::string line;
  std::size_t scriptBytes = 0;
  bool inHead = false;
  constexpr std::size_t kNoLink = std::string::npos;
  std::size_t linkStart = kNoLink;
  std::string linkHref;
  bool heading = false;
  // Ends the line being gathered. References are decoded before white space is collapsed, so
  // spaces written as references are trimmed too, and a line left empty is dropped. A heading is
  // recorded as the index its line is about to get, so the index must be taken before the push.
  auto flush = [&] {
    std::string t = collapse(decodeEntities(line));
    line.clear();
    if (t.empty() || page.lines.size() >= kMaxLines) return;
    if (heading) page.headings.push_back(page.lines.size());
    page.lines.push_back(t);
  };
  // The raw text up to the closing tag of an element whose content is not markup.
  auto rawUntil = [&](std::size_t from, const std::string& name, std::size_t* next) {
    // The end position is relative to from, as the lowered copy starts there; this is why from is
    // added again when looking for '>'. Without a closing tag the content runs to the end of the
    // page.
    std::string l = lower(html.substr(from, std::min(html.size() - from, WebView::kMaxPageBytes)));
    auto end = l.find("</" + name);
    std::string content = html.substr(from, end == std::string::npos ? std::string::npos : end);
    auto close = end == std::string::npos ? std::string::npos : html.find('>', from + end);
    *next = close == std::string::npos ? html.size() : close + 1;
    return content;
  };
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      // Loose text in the head is not shown. The title is still found there, because raw elements
      // are handled whether or not inHead is set.
      if (!inHead) line += html[i];
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      auto end = html.find("-->", i + 4);
      i = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    auto close = html.find('>', i + 1);
    // A '<' with no '>' after it cannot be a tag, so the rest of the page is kept as text.
    if (close == std::string::npos) {
      if (!inHead) line += html.substr(i);
      break;
    }
    std::string tag = html.substr(i + 1, close - i - 1);
    i = close + 1;
    bool ending = !tag.empty() && tag[0] == '/';
    std::string body = ending ? tag.substr(1) : tag;
    std::size_t nameEnd = 0;
    while (nameEnd < body.size() && (std::isalnum(static_cast<unsigned char>(body[nameEnd])) || body[nameEnd] == '-'))
      ++nameEnd;
    std::string name = lower(body.substr(0, nameEnd));
    // Drops tags that do not begin with a name, such as "<!DOCTYPE html>".
    if (name.empty()) continue;
    // The content of these elements is taken whole, so a '<' within a script or title does not
    // start a tag.
    if (!ending && (name == "script" || name == "style" || name == "title" || name == "textarea")) {
      std::size_t next = i;
      std::string content = rawUntil(i, name, &next);
      i = next;
      if (name == "title") {
        page.title = collapse(decodeEntities(content));
      } else if (name == "script") {
        auto type = attribute(tag, "type");
        bool js = !type || type->empty() || lower(*type).find("javascript") != std::string::npos;
        // Scripts with a src are neither fetched nor run. One that would exceed the budget is
        // skipped, yet a shorter one after it may still fit.
        if (js && !attribute(tag, "src") && scriptBytes + content.size() <= kMaxScriptBytes) {
          scriptBytes += content.size();
          page.scripts.push_back(content);
        }
      } else if (name == "textarea" && !inHead) {
        flush();
        line = content;
        flush();
      }
      continue;
    }
    if (name == "head") {
      inHead = !ending;
      continue;
    }
    // An opening body also ends the head, in case the page never closed it. The inline style is
    // read after the attributes, so it overrides them. The tag then goes on to the block handling
    // below.
    if (name == "body" && !ending) {
      inHead = false;
      auto style = attribute(tag, "style").value_or("");
      if (auto v = attribute(tag, "bgcolor")) page.background = cssColor(*v);
      if (auto v = styleValue(style, "background-color")) page.background = cssColor(*v);
      else if (auto v = styleValue(style, "background")) page.background = cssColor(*v);
      if (auto v = attribute(tag, "text")) page.ink = cssColor(*v);
      if (auto v = styleValue(style, "color")) page.ink = cssColor(*v);
    }
    if (name == "a") {
      if (!ending) {
        // Remembers where the link's text starts within the raw line; the closing tag cuts the
        // text from there.
        linkStart = line.size();
        linkHref = attribute(tag, "href").value_or("");
      } else if (linkStart != kNoLink) {
        // A button or textarea inside the link may have flushed the line, leaving it shorter than
        // linkStart; std::min keeps substr from throwing. The text is decoded and collapsed just
        // as flush does, so that isLink can compare the two.
        std::string t = collapse(decodeEntities(line.substr(std::min(linkStart, line.size()))));
        if (!t.empty() && !linkHref.empty() && page.links.size() < kMaxLinks) page.links.push_back({t, linkHref});
        linkStart = kNoLink;
      }
      continue;
    }
    if (name == "input" && !ending) {
      auto type = lower(attribute(tag, "type").value_or("text"));
      auto value = attribute(tag, "value");
      if ((type == "submit" || type == "button") && value && !value->empty()) {
        flush();
        line = *value;
        flush();
      }
      continue;
    }
    bool isHeading = name == "h1" || name == "h2" || name == "h3";
    if (isBlock(name) || isHeading) {
      flush();
      // The flush emptied the line, so the remembered offset no longer points at the link's text.
      linkStart = kNoLink;
      // Set only after the flush, so the line just ended keeps its own state. For
      // "<h1>A</h1><p>B</p>" the closing h1 flushes "A" as a heading and then clears the flag
      // before "B" is read.
      heading = isHeading && !ending;
    }
  }
  // Text after the last block tag has nothing else to end its line.
  flush();
  return page;
}

WebView::WebView(const Rect& frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }

WebView::~WebView() { task_.cancel(); }

void WebView::loadRequest(const URLRequest& request) { start(request, WebViewNavigationType::Other, true); }

void WebView::start(const URLRequest& request, WebViewNavigationType type, bool record) {
  // The delegate is asked before anything changes here, so a refused request leaves a running load
  // and the page as they are.
  if (auto d = delegate(); d && !d->webViewShouldStartLoad(*this, request, type)) return;
  // Must come before request_ is replaced: stopLoading reports the cancelled load with the URL
  // still held there.
  if (loading_) stopLoading();
  unsigned serial = ++serial_;
  // Without a page URL there is nothing to return to, so the first load adds no history. Reloads
  // and history moves pass record as false, as they must not add an entry or clear the forward
  // list.
  recordPending_ = record && !pageUrl_.empty();
  if (recordPending_) {
    back_.push_back(request_);
    forward_.clear();
  }
  request_ = request;
  // Set before the delegate is told, since stopLoading does nothing while this is false and the
  // delegate may call it from that callback.
  loading_ = true;
  if (auto d = delegate()) d->webViewDidStartLoad(*this);
  if (serial != serial_) return;  // the delegate started or stopped another load

  net::HttpRequest http;
  http.url = request.url;
  http.method = net::HttpMethod::Get;
  http.timeoutSeconds = request.timeoutInterval > 0 ? request.timeoutInterval : 60;
  http.validateStatus = false;
  http.maxResponseBytes = kMaxPageBytes;
  http.headers.push_back({"Accept", "text/html,text/plain;q=0.9,*/*;q=0.5"});
  if (request.cachePolicy == 1) http.headers.push_back({"Cache-Control", "no-cache"});
  std::string cookies = HttpCookieStorage::shared().cookieHeaderForUrl(request.url);
  if (!cookies.empty()) http.headers.push_back({"Cookie", cookies});
  // The callback holds the view weakly, so a pending request does not keep it alive. This needs
  // the view to be owned by a shared_ptr; otherwise the lock fails and the response is dropped.
  std::weak_ptr<View> weak = weak_from_this();
  task_ = net::HttpClient().send(std::move(http), [weak, serial](const net::HttpResponse& r,
                                                                  const std::optional<net::HttpError>& e) {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->finished(r, e, serial);
  });
}

void WebView::finished(const net::HttpResponse& response, const std::optional<net::HttpError>& error,
                       unsigned serial) {
  // Drops the response of a load that has been stopped or replaced since it was sent.
  if (serial != serial_ || !loading_) return;
  loading_ = false;
  if (error) {
    fail({error->code, error->domain, error->message, request_.url});
    return;
  }
  // Cookies are stored before the redirect is put to the delegate, so they stay even if it
  // refuses.
  HttpCookieStorage::shared().setCookiesFromResponse(response.headerValues("Set-Cookie"), response.url);
  std::string finalUrl = response.url.empty() ? request_.url : response.url;
  // The response has already arrived here; a refusal discards it before it is shown. When
  // accepted, request_ keeps the first URL, which a reload asks for again, while pageUrl_ becomes
  // the final one.
  if (finalUrl != request_.url) {
    // A redirect is a new request the delegate may refuse.
    URLRequest redirected = request_;
    redirected.url = finalUrl;
    if (auto d = delegate(); d && !d->webViewShouldStartLoad(*this, redirected, WebViewNavigationType::Other)) {
      fail({102, "WebKitErrorDomain", "Frame load interrupted", finalUrl});
      return;
    }
  }
  std::string mime = response.mimeType();
  // A response without a type is treated as text. Other types give an empty body, so an empty page
  // is shown and the load still finishes.
  bool text = mime.empty() || mime.rfind("text/", 0) == 0 || mime == "application/xhtml+xml";
  std::string body = text ? response.body : std::string();
  if (mime == "text/plain") {
    // Plain text is shown as it is, not read as markup.
    std::string escaped;
    // Both characters are escaped so that readHtml restores them: "a<b" travels as "a&lt;b" and is
    // decoded to "a<b".
    for (char c : body) escaped += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    body = "<pre>" + escaped + "</pre>";
  }
  statusCode_ = response.statusCode;
  show(body, finalUrl);
  if (serial != serial_) return;  // a script started another load
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl) {
  if (loading_) stopLoading();
  // Needed even when nothing was loading: it also tells an outer finished or start, if this was
  // called from within one, that its load is over.
  ++serial_;
  request_ = URLRequest{baseUrl};
  if (auto d = delegate()) d->webViewDidStartLoad(*this);
  // No HTTP response stands behind this page, so a status left by an earlier one is cleared.
  statusCode_ = 0;
  show(html.substr(0, kMaxPageBytes), baseUrl);
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::show(const std::string& html, const std::string& url) {
  pageUrl_ = url;
  page_ = readHtml(html);
  // Each page gets its own context, so variables of the previous page's scripts do not carry over.
  script_ = std::make_unique<ScriptContext>(scriptLimits);
  // The URL is copied into the callback, which outlives the reference passed to show.
  script_->onStopped = [url](const std::string& reason) {
    std::fprintf(stderr, "web page %s: its scripts are stopped: %s\n", url.c_str(), reason.c_str());
  };
  // The document is set before the scripts run, so even the first one sees the whole page's title
  // and text, not just the part above it.
  script_->setDocument(page_.title, page_.text());
  for (const auto& s : page_.scripts) {
    if (script_->stopped()) break;
    script_->evaluate(s);
  }
  syncFromScript();
}

void WebView::syncFromScript() {
  if (!script_) return;
  page_.title = script_->documentTitle();
  std::string text = script_->documentText();
  // Lines are rebuilt only if the text differs; otherwise the headings remain untouched. Links are
  // left alone in either case and go on matching by text.
  if (text != page_.text()) {
    // Headings stay marked where the script left their lines in place.
    std::vector<std::string> old = std::move(page_.lines);
    std::vector<std::size_t> oldHeadings = std::move(page_.headings);
    page_.lines.clear();
    page_.headings.clear();
    std::size_t start = 0;
    while (start <= text.size() && page_.lines.size() < kMaxLines) {
      auto nl = text.find('\n', start);
      std::string l = collapse(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (!l.empty()) page_.lines.push_back(l);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    // A heading survives only if the same text is still at the same index. With lines "T", "a" and
    // heading 0, changing "a" keeps it, but inserting a line above "T" loses it.
    for (std::size_t h : oldHeadings)
      if (h < page_.lines.size() && h < old.size() && page_.lines[h] == old[h]) page_.headings.push_back(h);
  }
  setNeedsDisplay();
}

void WebView::fail(const WebError& error) {
  if (auto d = delegate()) d->webViewDidFailLoad(*this, error);
}

void WebView::stopLoading() {
  if (!loading_) return;
  // The new serial makes finished ignore a response that still arrives. Both it and loading_
  // change before the delegate hears of the failure, so the delegate may start another load from
  // there.
  ++serial_;
  loading_ = false;
  task_.cancel();
  fail({net::HttpErrorCode::Cancelled, net::kUrlDomain, "cancelled", request_.url});
}

void WebView::reload() {
  if (request_.url.empty()) return;
  start(request_, WebViewNavigationType::Reload, false);
}

// back_ and forward_ are stacks on either side of request_. After A, B and C, back_ holds A and B;
// going back leaves A there, puts C on forward_ and loads B. The target is copied out, since
// pop_back destroys the entry.
void WebView::goBack() {
  if (back_.empty()) return;
  URLRequest target = back_.back();
  back_.pop_back();
  forward_.push_back(request_);
  start(target, WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (forward_.empty()) return;
  URLRequest target = forward_.back();
  forward_.pop_back();
  back_.push_back(request_);
  start(target, WebViewNavigationType::BackForward, false);
}

// If several links share a text, the first one decides. The result tells whether a link was found
// and could be acted on, not whether its load began, as the delegate may still refuse it.
bool WebView::followLink(const std::string& text) {
  for (const auto& link : page_.links) {
    if (link.text != text) continue;
    // A script link runs in the page, as a browser runs it.
    static constexpr std::string_view kScheme = "javascript:";
    if (lower(link.href.substr(0, kScheme.size())) == kScheme) {
      if (!script_) return false;
      script_->evaluate(link.href.substr(kScheme.size()));
      syncFromScript();
      return true;
    }
    auto url = resolveUrl(pageUrl_, link.href);
    if (!url) return false;
    // Starts from the current request, so its timeout and cache policy carry over to the linked
    // page.
    URLRequest r = request_;
    r.url = *url;
    start(r, WebViewNavigationType::LinkClicked, true);
    return true;
  }
  return false;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  if (!script_) return "";
  std::string out = script_->evaluateToString(script);
  // The script may have changed the title or text, so the page is brought up to date before the
  // result is returned.
  syncFromScript();
  return out;
}

bool WebView::touchesBegan(Point) { return true; }

// A tap on a line that is a link follows it.
void WebView::touchesEnded(Point local, bool inside) {
  if (!inside) return;
  // The margins, fonts, wrapping width and gaps here must equal those in draw; if only one side
  // changes, taps land on the wrong line.
  const double w = std::max(0.0, bounds().width() - 24);
  double y = bounds().y() + 12;
  Font headingFont = Font::boldSystem(18), bodyFont = Font::system(14);
  for (std::size_t i = 0; i < page_.lines.size() && y <= bounds().maxY(); ++i) {
    bool heading = std::find(page_.headings.begin(), page_.headings.end(), i) != page_.headings.end();
    const Font& font = heading ? headingFont : bodyFont;
    const double height = text::layout(page_.lines[i], font, w).lines.size() * font.lineHeight();
    // Covers all wrapped rows of a line but not the gap below it, so a tap in the gap does
    // nothing. A line that is no link needs no test, since followLink then finds no match.
    if (local.y >= y && local.y < y + height) {
      followLink(page_.lines[i]);
      // The loop must end here, as a script link may just have rebuilt page_.lines.
      return;
    }
    y += height + (heading ? 10 : 6);
  }
}

// The page's text as a reader shows it, on the page's background: headings
// bold, paragraphs wrapped, links in blue and underlined.
void WebView::draw(DrawContext& ctx, const Rect& rect) {
  Rect b = bounds();
  if (pageUrl_.empty() && page_.lines.empty()) return;  // no page yet: the view's own background
  ctx.setFillColor(page_.background.value_or(Color::whiteColor()));
  ctx.fillRect(b);
  double x = b.x() + 12, y = b.y() + 12, w = std::max(0.0, b.width() - 24);
  Font headingFont = Font::boldSystem(18), bodyFont = Font::system(14);
  const Color ink = page_.ink.value_or(Color::rgb(51, 51, 51)), linkInk = Color::rgb(0, 90, 200);
  for (std::size_t i = 0; i < page_.lines.size() && y <= b.maxY(); ++i) {
    bool heading = std::find(page_.headings.begin(), page_.headings.end(), i) != page_.headings.end();
    bool link = page_.isLink(page_.lines[i]);
    const Font& font = heading ? headingFont : bodyFont;
    auto lay = text::layout(page_.lines[i], font, w);
    for (const auto& l : lay.lines) {
      // A row that would cross the bottom edge is left out rather than cut in half.
      if (y + font.lineHeight() > b.maxY()) break;
      ctx.drawText(l, {x, y, w, font.lineHeight()}, font, link ? linkInk : ink);
      if (link) {
        ctx.setFillColor(linkInk);
        // The underline lies inside the row, from 1.5 to 0.5 above its bottom, and is as wide as
        // the text rather than the view.
        ctx.fillRect({x, y + font.lineHeight() - 1.5, text::width(l, font), 1});
      }
      y += font.lineHeight();
    }
    y += heading ? 10 : 6;
  }
}

// Gives at most 21 entries: the title if there is one, then the first 20 lines, each shortened by
// utf8Prefix.
std::vector<std::string> WebView::shownTexts() const {
  std::vector<std::string> out;
  if (!page_.title.empty()) out.push_back(page_.title);
  for (std::size_t i = 0; i < page_.lines.size() && i < 20; ++i)
    out.push_back(utf8Prefix(page_.lines[i], 200));
  return out;
}

std::vector<std::string> WebView::dumpFacts() const {
  std::vector<std::string> f;
  // The shown page's URL comes first, so while the next page is being fetched this still names the
  // old one, along with "loading". The request's URL is used only when the page has none.
  if (!pageUrl_.empty()) f.push_back("url=" + pageUrl_);
  else if (!request_.url.empty()) f.push_back("url=" + request_.url);
  if (loading_) f.push_back("loading");
  if (script_ && script_->stopped()) f.push_back("scripts stopped");
  return f;
}

}  // namespace velk::ui
