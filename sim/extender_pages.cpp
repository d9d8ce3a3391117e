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

std::string indexPage(const RouterState& r) {
  const std::string ssid = escapeHtml(r.ssid);
  return std::string("<!DOCTYPE html><html><head><title>OrbWiFi扩展器</title></head>")
      .append(kBody)
      .append("<h1>OrbWiFi扩展器 ").append(ssid).append("</h1>")
      .append("<p>扩展器WiFi: ").append(ssid).append("</p>")
      .append("<p>BSSID: ").append(escapeHtml(r.bssid)).append("</p>")
      .append("<p>型号: ").append(escapeHtml(r.model)).append(" 固件: ").append(escapeHtml(r.version)).append("</p>")
      .append("<p><a href=\"javascript:WebViewJavascriptBridge.notify_init_config_done('")
      .append(scriptText(r.ssid)).append("', '").append(scriptText(r.model)).append("')\">完成设置</a></p>")
      .append("<p><a href=\"javascript:WebViewJavascriptBridge.notify_network_error()\">网络检测</a></p>")
      .append("<p><a href=\"/new_index.htm\">刷新</a></p>")
      .append(kRefreshScript)
      .append("</body></html>");
}

std::string setupPage(const RouterState& r) {
  const std::string ssid = escapeHtml(r.ssid);
  return std::string("<!DOCTYPE html><html><head><title>OrbWiFi扩展器设置</title></head>")
      .append(kBody)
      .append("<h1>OrbWiFi扩展器设置</h1>")
      .append("<p>扩展器尚未设置，完成设置后即可扩展WiFi网络</p>")
      .append("<p>扩展器WiFi: ").append(ssid).append("</p>")
      .append("<p>型号: ").append(escapeHtml(r.model)).append(" 固件: ").append(escapeHtml(r.version)).append("</p>")
      .append("<p><a href=\"/init_done.htm\">完成设置</a></p>")
      .append("<p><a href=\"javascript:WebViewJavascriptBridge.notify_network_error()\">网络检测</a></p>")
      .append(kRefreshScript)
      .append("</body></html>");
}

std::string setupDonePage(const RouterState& r) {
  const std::string ssid = escapeHtml(r.ssid);
  return std::string("<!DOCTYPE html><html><head><title>OrbWiFi扩展器设置完成</title></head>")
      .append(kBody)
      .append("<h1>OrbWiFi扩展器设置完成</h1>")
      .append("<p>扩展器WiFi: ").append(ssid).append("</p>")
      .append("<p><a href=\"javascript:WebViewJavascriptBridge.notify_init_config_done('")
      .append(scriptText(r.ssid)).append("', '").append(scriptText(r.model)).append("')\">确定</a></p>")
      .append(kRefreshScript)
      .append("</body></html>");
}

std::string loginPage() {
  return std::string("<!DOCTYPE html><html><head><title>OrbWiFi扩展器登录</title></head>")
      .append(kBody)
      .append("<h1>OrbWiFi扩展器登录</h1><p>请输入管理员密码</p>")
      .append(kRefreshScript)
      .append("</body></html>");
}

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
