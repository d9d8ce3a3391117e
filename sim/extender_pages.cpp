// The extender's own web pages: its management page "/new_index.htm" (only
// with a live session, else a redirect to its login page; its address alone
// leads there too) and its login pages. The management page calls the
// application through the script object "WebViewJavascriptBridge" when the
// phone's web view offers one: "完成设置" reports the finished set-up with the
// extender's Wi-Fi name and model, and "网络检测" reports a network error.
// An extender that is not set up answers its address and its management page
// with its set-up page, without a login: "完成设置" there ("/init_done.htm")
// sets it up and its answer reports the finished set-up the same way.
#include <cctype>

#include "sim/routes.h"

namespace velk::sim {

namespace extender_pages {
namespace {

std::string escapeHtml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A text as a script string literal inside an attribute: only letters,
// digits and a few safe signs are kept.
std::string scriptText(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ' ' || c == '.') out += c;
  return out;
}

// The pages' own look: dark text on white.
constexpr const char* kBody = "<body style=\"background:#ffffff;color:#333333\">";

constexpr const char* kRefreshScript =
    "<script>var loopRefresh = true; function stop_loop_refresh(who) { loopRefresh = false; return who; }</script>";

// A whole page of the extender: its title (also its heading unless one is
// given) over the body's markup.
std::string page(const std::string& title, const std::string& body, const std::string& heading = "") {
  return std::string("<!DOCTYPE html><html><head><title>")
      .append(title)
      .append("</title></head>")
      .append(kBody)
      .append("<h1>")
      .append(heading.empty() ? title : heading)
      .append("</h1>")
      .append(body)
      .append(kRefreshScript)
      .append("</body></html>");
}

std::string ssidLine(const RouterState& r) { return "<p>扩展器WiFi: " + escapeHtml(r.ssid) + "</p>"; }

std::string modelLine(const RouterState& r) {
  return "<p>型号: " + escapeHtml(r.model) + " 固件: " + escapeHtml(r.version) + "</p>";
}

// The link that tells the application the set-up is finished.
std::string doneLink(const RouterState& r, const std::string& label) {
  return "<p><a href=\"javascript:WebViewJavascriptBridge.notify_init_config_done('" + scriptText(r.ssid) + "', '" +
         scriptText(r.model) + "')\">" + label + "</a></p>";
}

constexpr const char* kNetworkCheckLink =
    "<p><a href=\"javascript:WebViewJavascriptBridge.notify_network_error()\">网络检测</a></p>";

std::string indexPage(const RouterState& r) {
  return page("OrbWiFi扩展器",
              ssidLine(r) + "<p>BSSID: " + escapeHtml(r.bssid) + "</p>" + modelLine(r) + doneLink(r, "完成设置") +
                  kNetworkCheckLink + "<p><a href=\"/new_index.htm\">刷新</a></p>",
              "OrbWiFi扩展器 " + escapeHtml(r.ssid));
}

std::string setupPage(const RouterState& r) {
  return page("OrbWiFi扩展器设置", "<p>扩展器尚未设置，完成设置后即可扩展WiFi网络</p>" + ssidLine(r) + modelLine(r) +
                                        "<p><a href=\"/init_done.htm\">完成设置</a></p>" + kNetworkCheckLink);
}

std::string setupDonePage(const RouterState& r) { return page("OrbWiFi扩展器设置完成", ssidLine(r) + doneLink(r, "确定")); }

std::string loginPage() { return page("OrbWiFi扩展器登录", "<p>请输入管理员密码</p>"); }

}  // namespace
}  // namespace extender_pages

std::optional<ExtenderPage> extenderPage(RouterState& extender, const std::string& path,
                                         std::string_view cookieHeader) {
  if (!extender.extender) return std::nullopt;
  if (!extender.initialised) {
    if (path == "/" || path == "/new_index.htm") return ExtenderPage{extender_pages::setupPage(extender), ""};
    if (path == "/init_done.htm") {
      extender.initialised = true;
      extender.setupOpen = false;
      return ExtenderPage{extender_pages::setupDonePage(extender), ""};
    }
  }
  if (path == "/") return ExtenderPage{"", sessionValid(extender, cookieHeader) ? "/new_index.htm" : "/login_pc.htm"};
  if (path == "/new_index.htm") {
    if (!sessionValid(extender, cookieHeader)) return ExtenderPage{"", "/login_pc.htm"};
    return ExtenderPage{extender_pages::indexPage(extender), ""};
  }
  for (const char* login : {"/login.htm", "/login_pc.htm", "/login_judge.htm", "/login_mobile.htm"})
    if (path == login) return ExtenderPage{extender_pages::loginPage(), ""};
  return std::nullopt;
}

}  // namespace velk::sim
