// The log recorder: dormant until started, level filter, strategies, the log
// file's order, secret masking, and the upload to the log service over HTTP.
#include "core/log_recorder.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "core/app_config.h"
#include "platform/paths.h"
#include "support/http_test_server.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

// A sender that keeps what it was handed; `wifi` is its answer to didConnectedWiFi.
class KeepingSender : public ISender {
 public:
  // Without an argument the Wi-Fi state is unknown, which is a third answer beside yes and no.
  explicit KeepingSender(std::optional<bool> wifi = std::nullopt) : wifi_(wifi) {}
  void sendLog(const std::string& text) override { sent.push_back(text); }
  void sendCacheLog() override { ++cacheSends; }
  void writeLog(const std::string& text) override { written.push_back(text); }
  void clearLog() override {}
  std::optional<bool> didConnectedWiFi() override { return wifi_; }

  std::vector<std::string> sent, written;
  int cacheSends = 0;

 private:
  std::optional<bool> wifi_;
};

// The recorder is one shared object and the log is a file on disk, so both outlive a test. They
// are cleared before and after each one, or records and the started state would leak into the
// next.
class LogRecorderTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    AppRecorder::sharedRecorder().reset();
    VELKLogSender().clearLog();
  }
  void TearDown() override {
    AppRecorder::sharedRecorder().reset();
    VELKLogSender().clearLog();
    config::clearOverrides();
    RealClockTest::TearDown();
  }
  static AppRecorder& recorder() { return AppRecorder::sharedRecorder(); }
  static bool logExists() { return std::filesystem::exists(VELKLogSender::getLogPath()); }
  // A fresh sender reads the same file, because the path does not depend on the instance. A
  // missing file reads as empty text.
  static std::string logText() { return VELKLogSender().readLog().value_or(""); }
};

TEST_F(LogRecorderTest, UnstartedRecorderKeepsNothing) {
  EXPECT_EQ(recorder().level(), 0);
  EXPECT_EQ(recorder().getARVersion(), "");
  // Level 3 would pass many filters, so it is the unstarted state that stops the record, whichever
  // strategy is asked for.
  for (int strategy : {0, 1, 2, 3}) recorder().record("0:3", "Response Error: x", 3, strategy);
  EXPECT_FALSE(logExists());
}

TEST_F(LogRecorderTest, LevelFilterAndNewestRecordFirst) {
  // The start level is the lowest one kept: below, 2 is dropped while 3 and 4 are written.
  recorder().startAtLevel(3, std::make_shared<VELKLogSender>(), nullptr, false);
  EXPECT_EQ(recorder().getARVersion(), "1.0.0");
  recorder().record("0:0", "too low", 2, 1);
  EXPECT_FALSE(logExists());
  recorder().record("0:1", "first", 3, 1);
  // Strategies 1 and 3 both end in the file, so the two records can be compared by position.
  recorder().record("0:2", "second", 4, 3);
  const std::string text = logText();
  ASSERT_NE(text.find("second"), std::string::npos);
  ASSERT_NE(text.find("first"), std::string::npos);
  // A smaller offset means nearer the top, where the newest record belongs.
  EXPECT_LT(text.find("second"), text.find("first"));
  EXPECT_EQ(text.find("too low"), std::string::npos);
  // "<app string>-<record line>": [phone id]-[bundle id]-[version]-[time]-[event]-[text]-[level]
  const std::regex line(
      R"(\[[0-9A-F-]{36}\]-\[[^\]]*\]-\[[^\]]*\]-\[\d{4}-\d{2}-\d{2} (上午|下午) \d{2}:\d{2}:\d{2} 星期(日|一|二|三|四|五|六)\]-\[0:2\]-\[second\]-\[4\]\n)");
  // A search rather than a full match, since the file also holds the line of the first record.
  EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST_F(LogRecorderTest, StrategiesChooseSendOrWrite) {
  struct Case {
    int strategy;
    std::optional<bool> wifi;
    int sent, written;
  };
  // Strategy 0 sends; 1 and 3 write. Strategy 2 sends only when Wi-Fi is known to be connected:
  // true gives one send, while false and unknown each give one write. The values 4 and -1 do
  // neither.
  const Case cases[] = {{0, std::nullopt, 1, 0}, {1, true, 0, 1},  {2, true, 1, 0},
                        {2, false, 0, 1},        {2, std::nullopt, 0, 1}, {3, true, 0, 1},
                        {4, true, 0, 0},         {-1, true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strategy);
    auto sender = std::make_shared<KeepingSender>(c.wifi);
    // Starting again replaces the sender without a reset in between, so each case counts only its
    // own record. Level 0 lets the level 1 record through.
    recorder().startAtLevel(0, sender, nullptr, false);
    recorder().record("0:0", "text", 1, c.strategy);
    EXPECT_EQ(static_cast<int>(sender->sent.size()), c.sent);
    EXPECT_EQ(static_cast<int>(sender->written.size()), c.written);
  }
}

// What a failed request would record: the body and address carry tickets,
// passwords and keys, none of which may reach the log.
TEST_F(LogRecorderTest, SecretsAreMaskedBeforeTheyAreWritten) {
  recorder().startAtLevel(1, std::make_shared<VELKLogSender>(), nullptr, true);
  // One text combines the shapes a secret can take: a URL query, JSON members, form fields, a
  // cookie and a "name: value" pair.
  const std::string text =
      R"(Response Error: timed out, command url = https://cloud/api/x?key=abcdef0123&src=1, request body = )"
      R"({"qt":"Q=u%3D1&x;T=s+2/y","pass":"hunter2","wpa_key":"wifisecret","count":3,"rid":"7186"} )"
      R"(form = psw=letmein&ticket=sid%3Dabc&name=ok Cookie: sid=cookieval, token_id: tok123)";
  recorder().record("0:3", text, 3, 1);
  const std::string log = logText();
  for (const char* secret :
       {"hunter2", "wifisecret", "letmein", "u%3D1", "s+2/y", "abcdef0123", "cookieval", "sid%3Dabc", "tok123"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
  }
  // Masking replaces the value and keeps its name, as in "pass":"***". Neighbouring fields must
  // survive, or the log would be useless for diagnosis.
  for (const char* kept : {R"("count":3)", R"("rid":"7186")", "name=ok", "src=1", R"("pass":"***")"}) {
    EXPECT_NE(log.find(kept), std::string::npos) << kept << " not in " << log;
  }
}

// Adds a local log service to the recorder tests. The handler reads reply and gate anew for each
// request, so a test may change them after SetUp.
class LogUploadTest : public LogRecorderTest {
 protected:
  void SetUp() override {
    LogRecorderTest::SetUp();
    server.post("/upload", [this](const httplib::Request&, httplib::Response& res) {
      // A default shared_future is not valid, so the service answers at once unless a test has set
      // the gate.
      if (gate.valid()) gate.wait();
      res.set_content(reply, "text/html");
    });
    ASSERT_TRUE(server.start());
    config::setOverride(logrec::kLogServiceAddressKey, server.baseUrl() + "/upload");
    recorder().startAtLevel(0, std::make_shared<VELKLogSender>(), nullptr, false);
  }
  // The application becomes active; runs until the upload's reply was handled.
  void becomeActive() {
    // Counted before posting, so the wait looks for one more request and the helper can be called
    // repeatedly, as the refusal test does.
    const auto before = server.received().size();
    NotificationCenter::defaultCenter().post(logrec::kDidBecomeActiveNotification);
    ASSERT_TRUE(waitFor([&] { return server.received().size() > before; }));
    // A request in flight holds the loop's external-work count up; its reply
    // is then handled on the main queue.
    ASSERT_TRUE(waitFor([&] { return loop().externalWorkCount() == 0; }));
    loop().drain();
  }

  HttpTestServer server;
  std::string reply = R"({"errcode":0})";
  std::shared_future<void> gate;  // when set, the service answers once it is ready
};

TEST_F(LogUploadTest, UploadSendsTheFileAndRemovesItOnSuccess) {
  recorder().record("0:0", "upload me", 1, 1);
  // Read before the upload, because success removes the file.
  const std::string content = logText();
  becomeActive();
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/upload?src=router_ios&key=b1a7f04c2d9e83a5c7f12b60e4d8a93f");
  ASSERT_EQ(got[0].files.size(), 1u);
  const auto& part = got[0].files.begin()->second;
  // The part's name carries the time of the upload, while its file name stays fixed.
  EXPECT_TRUE(std::regex_match(part.name, std::regex(R"(iOS_\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2}\.log)"))) << part.name;
  EXPECT_EQ(part.filename, "data.log");
  EXPECT_EQ(part.content, content);
  EXPECT_FALSE(logExists());
}

// A record written while the upload is on its way is not lost with the file.
TEST_F(LogUploadTest, RecordWrittenDuringTheUploadStays) {
  recorder().record("0:0", "uploaded", 1, 1);
  std::promise<void> open;
  gate = open.get_future().share();
  // becomeActive() would not do here: it waits for the reply, which the gate is holding back.
  NotificationCenter::defaultCenter().post(logrec::kDidBecomeActiveNotification);
  // The request has arrived but its handler is blocked, so the record written next falls between
  // sending and success.
  ASSERT_TRUE(waitFor([&] { return server.received().size() == 1; }));
  recorder().record("0:0", "late", 1, 1);
  // Opened only after the late record is in the file; earlier, the reply could be handled first
  // and the case would not be tested.
  open.set_value();
  ASSERT_TRUE(waitFor([&] { return loop().externalWorkCount() == 0; }));
  loop().drain();
  const std::string left = logText();
  EXPECT_NE(left.find("late"), std::string::npos);
  EXPECT_EQ(left.find("uploaded"), std::string::npos);
}

TEST_F(LogUploadTest, RefusedUploadKeepsTheFile) {
  // A nonzero code, an object without a code and a reply that is no object: only an explicit
  // errcode 0 may remove the file.
  for (const char* refusal : {R"({"errcode":1})", R"({"errmsg":"no code"})", "[0]"}) {
    SCOPED_TRACE(refusal);
    reply = refusal;
    recorder().record("0:0", "keep me", 1, 1);
    becomeActive();
    EXPECT_NE(logText().find("keep me"), std::string::npos);
  }
}

// The upload key is a configuration value.
TEST_F(LogUploadTest, UploadKeyComesFromTheConfiguration) {
  // Set after SetUp has started the recorder, so the key must be looked up when the upload is
  // made.
  config::setOverride(logrec::kLogUploadKey, "00ff");
  recorder().record("0:0", "x", 1, 1);
  becomeActive();
  EXPECT_EQ(server.received().back().target, "/upload?src=router_ios&key=00ff");
}

TEST_F(LogUploadTest, NoFileNoUpload) {
  NotificationCenter::defaultCenter().post(logrec::kDidBecomeActiveNotification);
  // Draining runs whatever the notification queued. There is no request to wait for, so
  // becomeActive() would fail here.
  loop().drain();
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace velk::test
