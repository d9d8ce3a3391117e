/*
 * Lists the fixed requests in a table and runs the tapped one. A tap goes through runRow, which
 * builds the command, encrypts its passwords if it has some, sends it, and reports each stage
 * through showReply. showReply stores a short summary per row and reloads the table, so cellForRow
 * draws purely from that stored state. The callbacks hold the screen weakly and may arrive after
 * it is gone. The table index doubles as the fixed request's row number, so both must keep the
 * same order.
 */
#include "console/cgi_screen.h"

#include <cstdlib>

#include "api/encrypt_adapter.h"
#include "console/console.h"
#include "console/fixed_requests.h"
#include "console/record_json.h"
#include "core/cgi_family.h"
#include "session/current_router.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace velk::console {

namespace {

// One line of at most `n` bytes, not cutting a character.
std::string oneLine(std::string text, std::size_t n) {
  // Line breaks become spaces before the length is tested, one byte for one byte, so the size does
  // not change.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  // The limit counts bytes, not characters. With n = 90, a text of "成功 " (7 bytes) followed by
  // three-byte characters has byte 90 inside the character that starts at 88, so the cut moves
  // back to 88.
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // The ellipsis is added after the cut, so a shortened text can be slightly longer than n bytes.
  return text.substr(0, n) + "\u2026";
}

// A null error gives the bare word; otherwise the code follows, and the message only if there is
// one, so no colon is left dangling.
std::string errorText(const VELKErrorRef& error) {
  if (!error) return "失败";
  return "失败 " + std::to_string(error->errorCode) + (error->errorMsg.empty() ? "" : ": " + error->errorMsg);
}

}  // namespace

void VELKCGIViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The titles must be filled before setupUI, which ends with a table reload that reads them.
  initData();
  setupUI();
  loadData();
}

void VELKCGIViewController::initData() {
  // Clearing first keeps a second call from listing the rows twice.
  cgiInterfaceNames_.clear();
  for (const auto& row : fixedRequests()) cgiInterfaceNames_.push_back(row.title);
}

void VELKCGIViewController::setupUI() {
  navigationBar()->setBackgroundColor(Color::black());
  navigationBar()->styledBar({VELKNavigationBar::backElement(),
                              std::string("CGI接口测试")});
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  // The list above, the last reply in full below it.
  double panel = std::floor(area.height() * 0.3);
  cgiTableView_ = make<TableView>(Rect{area.x(), area.y(), area.width(), area.height() - panel}, TableViewStyle::Plain);
  // shared_from_this needs the controller to be owned by a shared_ptr already. The table gets weak
  // references, so the controller owning the table does not form a cycle.
  auto self = std::dynamic_pointer_cast<VELKCGIViewController>(shared_from_this());
  cgiTableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  cgiTableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  cgiTableView_->separatorColor = Color::rgb(229, 229, 229);
  view()->addSubview(cgiTableView_);
  replyView_ = make<TextView>(Rect{area.x(), area.maxY() - panel, area.width(), panel});
  replyView_->setEditable(false);
  replyView_->setFont(Font::named("monospace", 11));
  replyView_->setTextColor(Color::rgb(68, 68, 68));
  replyView_->setBackgroundColor(Color::rgb(248, 248, 248));
  replyView_->layer().borderWidth = 0.5;
  replyView_->layer().borderColor = Color::rgb(221, 221, 221);
  replyView_->setText("轻点一行，把它的请求发给路由器");
  view()->addSubview(replyView_);
  cgiTableView_->reloadData();
}

int VELKCGIViewController::numberOfRows(TableView&, int) { return static_cast<int>(cgiInterfaceNames_.size()); }

std::shared_ptr<TableViewCell> VELKCGIViewController::cellForRow(TableView& tv, IndexPath ip) {
  // A row that has a reply shows it on a second line.
  auto reply = replies_.find(ip.row);
  bool replied = reply != replies_.end();
  const char* identifier = replied ? "reply" : "cell";
  // The two identifiers keep separate reuse pools, because the style is given when a cell is made:
  // a plain cell reused for a replied row would not have been made with the subtitle style.
  auto cell = tv.dequeueReusableCell(identifier);
  if (!cell) cell = make<TableViewCell>(replied ? TableViewCellStyle::Subtitle : TableViewCellStyle::Default, identifier);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  auto title = cell->textLabel();
  title->setText(std::to_string(ip.row) + "  " + cgiInterfaceNames_[static_cast<std::size_t>(ip.row)]);
  title->setFont(Font::system(15 * velk::uikit::wideFactor()));
  title->setTextColor(Color::rgb(68, 68, 68));
  if (replied) {
    auto detail = cell->detailTextLabel();
    detail->setText(reply->second);
    // rfind with position 0 is a prefix test. Only a summary starting with 成功 is green; the
    // sending notice, refusals and errors share the other colour.
    detail->setTextColor(reply->second.rfind("成功", 0) == 0 ? Color::rgb(61, 190, 139) : Color::rgb(255, 127, 102));
    detail->setFont(Font::system(12 * velk::uikit::wideFactor()));
  }
  return cell;
}

void VELKCGIViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  runRow(ip.row);
}

void VELKCGIViewController::showReply(int row, const std::string& summary, const std::string& full) {
  // One entry per row: the sending notice is overwritten by the reply, and a later run overwrites
  // that.
  replies_[row] = oneLine(summary, 90);
  if (replyView_) {
    std::string title = row >= 0 && row < static_cast<int>(cgiInterfaceNames_.size())
                            ? cgiInterfaceNames_[static_cast<std::size_t>(row)]
                            : std::string();
    replyView_->setText(std::to_string(row) + " " + title + "\n" + full);
  }
  // The reload makes cellForRow pick the cell style again, so a row's first summary turns it into
  // a two-line cell.
  if (cgiTableView_) cgiTableView_->reloadData();
}

void VELKCGIViewController::runRow(int row) {
  const FixedRequest* request = fixedRequest(row);
  if (!request) return;
  FixedInputs inputs;
  inputs.testUser = environment("VELK_TEST_USER");
  inputs.testPassword = environment("VELK_TEST_PASSWORD");
  inputs.newPassword = environment("VELK_NEW_ADMIN_PASSWORD");
  // Without a current router that has binding data the old password stays unset, and buildFixed
  // decides whether the row can do without it.
  if (auto router = VELKRouterManager::manager().currentRouter(); router && router->routerBindInfo)
    inputs.oldPassword = router->routerBindInfo->psw;
  FixedBuild build = buildFixed(*request, inputs);
  // A missing command means the row was refused. This returns before the in-flight counter is
  // raised, so there is nothing to lower.
  if (!build.command) {
    showReply(row, "未发送: " + build.refusal, "未发送: " + build.refusal);
    return;
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Counted from here until the reply (the password rows first fetch the router's key).
  ++inFlight_;
  // Shared by the direct path and the encrypted path. If the screen has gone by the time the key
  // arrives, nothing is sent.
  auto send = [weak, row, command = build.command, parser = build.parser] {
    auto self = std::static_pointer_cast<VELKCGIViewController>(weak.lock());
    if (!self) return;
    self->showReply(row, "发送中…", std::string(fixedRequest(row)->command) + " \u2192 " + fixedRequest(row)->parser);
    VELKCGIHttpService::service()->sendCommand(
        command, parser,
        [weak, row](const VELKResult& result) {
          auto s = std::static_pointer_cast<VELKCGIViewController>(weak.lock());
          if (!s) return;
          // Each way a counted request can end lowers the counter once: reply, error, wrong number
          // of encrypted values, or failed key fetch. A new exit after the increment must do the
          // same.
          --s->inFlight_;
          ResultJson json = resultJson(result);
          // Indent -1 gives one line for the row, indent 1 below gives the panel's layout. The
          // replace handler substitutes invalid UTF-8, where the default handler would throw.
          std::string text = json.printable ? json.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                            : "(" + json.typeName + ")";
          std::string pretty = json.printable ? json.value.dump(1, ' ', false, nlohmann::json::error_handler_t::replace)
                                              : text;
          s->showReply(row, "成功 " + text, "成功\n" + pretty);
        },
        [weak, row](const VELKErrorRef& error) {
          auto s = std::static_pointer_cast<VELKCGIViewController>(weak.lock());
          if (!s) return;
          --s->inFlight_;
          s->showReply(row, errorText(error), errorText(error));
        });
  };
  if (build.secrets.empty()) {
    send();
    return;
  }
  // Password fields travel encrypted with a random key of the router.
  auto apply = build.applySecrets;
  std::size_t expected = build.secrets.size();
  VELKSBEncryptAdapter::getEncryptData(
      build.secrets,
      [apply, send, expected, weak, row](const std::vector<std::string>& encrypted) {
        if (encrypted.size() != expected) {
          if (auto s = std::static_pointer_cast<VELKCGIViewController>(weak.lock())) {
            --s->inFlight_;
            s->showReply(row, "未发送: 路由器的随机密钥无法加密密码", "未发送: 路由器的随机密钥无法加密密码");
          }
          return;
        }
        // The encrypted values must be applied before send runs, since send passes on the command
        // built earlier.
        apply(encrypted);
        send();
      },
      [weak, row](const VELKErrorRef& error) {
        if (auto s = std::static_pointer_cast<VELKCGIViewController>(weak.lock())) {
          --s->inFlight_;
          s->showReply(row, "未发送: " + errorText(error), "未发送: " + errorText(error));
        }
      });
}

void registerConsoleScreen() { velk::ui::registerScreen<VELKCGIViewController>("VELKCGIViewController"); }

}  // namespace velk::console
