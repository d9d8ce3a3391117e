// Errors, the handler chain, network-failure mapping, the JSON API code table
// and the shipped error maps.
#include <gtest/gtest.h>

#include <vector>

#include "core/error_manager.h"
#include "platform/concat.h"
#include "platform/strings.h"

namespace {

using velk::localizedString;
using velk::makeSourceError;

// Writes its name and the code it saw to a shared log, then gives a fixed answer, so one log shows
// both order and stopping point. The log is borrowed and must be alive whenever run is called.
class RecordingHandler : public VELKErrorHandlerProtocol {
 public:
  RecordingHandler(std::vector<std::string>* log, std::string name, int answer)
      : log_(log), name_(std::move(name)), answer_(answer) {}
  int run() override {
    // -1 marks a run without an error, so a missing assignment shows up in the log instead of
    // crashing.
    log_->push_back(name_ + ":" + std::to_string(error ? error->errorCode : -1));
    return answer_;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int answer_;
};

TEST(ErrorManagerTest, HandlerChainRunsPriorities0To2MostRecentFirst) {
  VELKErrorSystemManager m;
  std::vector<std::string> log;
  auto mk = [&](const char* n, int answer) { return std::make_shared<RecordingHandler>(&log, n, answer); };
  auto p1old = mk("p1old", 1), p1new = mk("p1new", 1), p0 = mk("p0", 1), p2 = mk("p2", 1), p5 = mk("p5", 0);
  // Without an argument the handler gets priority 1, as its place in the log below shows.
  m.registeHandler(p1old);
  m.registeHandler(p1new, 1);
  m.registeHandler(p2, 2);
  m.registeHandler(p0, 0);
  m.registeHandler(p5, 5);
  auto err = VELKError::errWithType(1, 100001, "x", nullptr);
  EXPECT_FALSE(m.handleError(err));
  // Lower numbers go first, and within priority 1 the newer handler precedes the older. p5 would
  // answer 0 and consume the error, but priority 5 is never visited, so handleError returns false.
  EXPECT_EQ(log, (std::vector<std::string>{"p0:100001", "p1new:100001", "p1old:100001", "p2:100001"}));
  EXPECT_EQ(p1new->error, nullptr) << "the error is cleared after run";

  // A handler answering 0 consumes the error: later ones do not run.
  log.clear();
  m.registeHandler(mk("stop", 0), 1);
  // "stop" is now the newest handler of priority 1, so it runs straight after p0 and shuts out
  // p1new, p1old and p2.
  EXPECT_TRUE(m.handleError(err));
  EXPECT_EQ(log, (std::vector<std::string>{"p0:100001", "stop:100001"}));

  // Ignoring, nil errors and removal.
  log.clear();
  EXPECT_FALSE(m.handleError(nullptr));
  m.shouldIgnorePreErrorHandler = true;
  EXPECT_FALSE(m.handleError(err));
  EXPECT_TRUE(log.empty());
  m.shouldIgnorePreErrorHandler = false;
  m.unRegisteHandler(p0);
  // Removing the last handler leaves an empty list for that priority, whereas removeAllHandlers
  // drops the lists themselves and the lookup gives null.
  EXPECT_EQ(m.getHandlersByPriority(0)->size(), 0u);
  m.removeAllHandlers();
  EXPECT_EQ(m.getHandlersByPriority(1), nullptr);
}

// Three platform codes have a system code of their own; the other rows all end at 200000. The
// source error is kept as the same object, so the platform's code stays available.
TEST(ErrorManagerTest, NetworkFailuresMapToSystemCodes) {
  VELKErrorSystemManager m;
  struct {
    std::int64_t platform;
    std::int64_t code;
    const char* key;
  } rows[] = {
      {-1009, 200001, "network exception"},       {-1004, 200002, "network exception"},
      {-1001, 200004, "network request timeout"}, {-1202, 200000, "network exception"},
      {-999, 200000, "network exception"},        {3840, 200000, "network exception"},
  };
  for (const auto& r : rows) {
    auto src = makeSourceError("velk.net.url", r.platform);
    auto e = m.transferSystemError(src);
    EXPECT_EQ(e->type, 2);
    EXPECT_EQ(e->errorCode, r.code) << r.platform;
    EXPECT_EQ(e->errorMsg, localizedString(r.key));
    EXPECT_EQ(e->sourceError, src);
  }
}

TEST(ErrorManagerTest, JsonApiCodeTable) {
  auto& m = VELKHttpErrorSystemManager::sharedManager();
  // Several cloud codes may share one code, as -1009 and -502 do with 100005, and the unlisted 42
  // falls back to 110000. The party and process columns are checked too, because callers can read
  // them from the error apart from its code.
  struct {
    std::int64_t cloud;
    std::int64_t code;
    std::int32_t party;
    bool process;
  } rows[] = {
      {-1100, 100001, 0, false}, {-1101, 100002, 0, false}, {-1102, 100003, 0, false}, {-1002, 100004, 0, false},
      {-1009, 100005, 0, true},  {-502, 100005, 0, true},   {-3001, 100006, 0, false}, {-1018, 100008, 0, false},
      {11008, 100010, 0, false}, {-1021, 130001, 1, true},  {-1007, 160001, 2, true},  {42, 110000, 0, false},
  };
  for (const auto& r : rows) {
    auto e = m.transferRouterError(makeSourceError("d", r.cloud));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 1);
    EXPECT_EQ(e->errorCode, r.code) << r.cloud;
    EXPECT_EQ(e->routerErrorSource(), r.party) << r.cloud;
    EXPECT_EQ(e->errorHasProcess(), r.process) << r.cloud;
    EXPECT_EQ(e->className(), "VELKHttpError");
  }
  // Wrong password: the remaining attempts come from "attachInfo" "count".
  auto e = m.transferRouterError(makeSourceError("d", -1010, {{"attachInfo", {{"count", "2"}}}}));
  const std::string pattern = localizedString("still have %d time to try");
  const auto at = pattern.find("%d");
  ASSERT_NE(at, std::string::npos);
  // The limit is five attempts: a count of "2", sent as text, leaves 5 - 2 = 3. The number is put
  // in at the position of %d, so the check works wherever a translation places it.
  const std::string remaining = velk::concat(pattern.substr(0, at), "3", pattern.substr(at + 2));
  EXPECT_EQ(e->errorCode, 100009);
  EXPECT_EQ(e->errorMsg, localizedString("psw is wrong") + ", " + remaining);
  // Without a count every attempt is left; a malformed one counts as 0.
  auto noInfo = m.transferRouterError(makeSourceError("d", -1010, {{"attachInfo", "junk"}}));
  // Only the digit is looked for, since the text around it depends on the language.
  EXPECT_NE(noInfo->errorMsg.find('5'), std::string::npos);
}

TEST(ErrorMapTest, ShippedMapsLoadAndMapWithFallback) {
  auto& loader = VELKErrorMapperLoader::shareInstance();
  const auto& cgi = loader.getCGIErrors();
  const auto& remote = loader.getRemoteErrors();
  // These must be ASSERT, because the lines below dereference both maps and read the first entry.
  ASSERT_TRUE(cgi.has_value());
  ASSERT_TRUE(remote.has_value());
  EXPECT_FALSE(cgi->empty());
  EXPECT_FALSE(remote->empty());

  VELKFamilyErrorManager<VELKCGIHttpError> m;
  m.localErrorMaps = cgi;
  m.remoteErrorMaps = remote;
  // A mapped entry is reported as the map says, unlocalised.
  const auto& first = cgi->front();
  // The second argument chooses the side: 1 uses the local map, 0 the remote one, and 2 gives no
  // error object at all.
  auto mapped = m.transferRouterError(makeSourceError("x", first.source_error_code), 1);
  EXPECT_EQ(mapped->errorCode, first.error_code);
  EXPECT_EQ(mapped->errorMsg, first.error_desc);
  // Unmapped router code 7: 110000 with the source code kept; unmapped cloud code: 100000.
  auto local = m.transferRouterError(makeSourceError("x", 7), 1);
  // This relies on code 7 being absent from the shipped maps. If an entry for 7 is added to
  // either, the fallback checks need another code.
  EXPECT_EQ(local->errorCode, 110000);
  EXPECT_EQ(local->errorMsg, localizedString("local router is exception"));
  EXPECT_EQ(local->sourceError->code, 7);
  auto cloud = m.transferRouterError(makeSourceError("x", 7), 0);
  EXPECT_EQ(cloud->errorCode, 100000);
  EXPECT_EQ(cloud->errorMsg, localizedString("server is exception"));
  EXPECT_EQ(m.transferRouterError(makeSourceError("x", 7), 2), nullptr);
  // No map loaded: fallback too.
  VELKFamilyErrorManager<VELKWebOrbHttpError> empty;
  // The same source code was mapped above, so the fallback here comes from the missing map alone.
  EXPECT_EQ(empty.transferRouterError(makeSourceError("x", first.source_error_code), 1)->errorCode, 110000);
  // A map that cannot be found yields no value, which differs from a map that loads but has no
  // entries.
  EXPECT_EQ(VELKErrorMapperLoader::loadMap("no_such_map"), std::nullopt);
}

}  // namespace
