// What one large reply costs in memory on its way along the road: the bytes
// the program holds at the worst moment, counted by the allocator, against
// the reply's text and the decoded document it needs at the least.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/reply_limits.h"
#include "road_fixture.h"
#include "support/http_test_server.h"

namespace {

// Every allocation through operator new of this test program, in bytes held.
std::atomic<std::int64_t> gHeld{0};
std::atomic<std::int64_t> gPeak{0};

void* countedNew(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  auto held = gHeld.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
              static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

void countedDelete(void* p) noexcept {
  if (!p) return;
  gHeld.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return countedNew(size); }
void* operator new[](std::size_t size) { return countedNew(size); }
void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { countedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { countedDelete(p); }
// The forms that do not throw too (std::stable_sort's buffer): whatever one
// form allocates, another frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p); }

namespace velk::test {
namespace {

using nlohmann::json;

// Bytes held now, and the most held since the last resetPeak().
std::int64_t held() { return gHeld.load(); }
std::int64_t peak() { return gPeak.load(); }
void resetPeak() { gPeak.store(gHeld.load()); }

// A router reply of about `bytes` of text within the road's limits: a host
// list of as many hosts as a list may hold, each with a note long enough to
// fill the text, as the largest replies of the home network are.
std::string largeReply(std::size_t bytes) {
  const std::size_t rows = road::kReplyLimits.listItems - 1;
  const std::string note(std::min(bytes / rows, road::kReplyLimits.stringBytes) - 100, 'n');
  std::string text = R"({"err_no":0,"list":[)";
  char row[160];
  for (std::size_t i = 0; i < rows && text.size() < bytes; ++i) {
    int n = std::snprintf(row, sizeof row,
                          R"(%s{"name":"device-%07zu","mac":"3C:22:FB:%02zX:%02zX:%02zX","ip":"10.%zu.%zu.%zu","note":")",
                          i ? "," : "", i, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, (i >> 16) & 0xFF,
                          (i >> 8) & 0xFF, i & 0xFF);
    text.append(row, static_cast<std::size_t>(n));
    text += note + "\"}";
  }
  text += "]}";
  return text;
}

class ReplyMemoryTest : public RoadTest {};

TEST_F(ReplyMemoryTest, ALargeReplyIsHeldOnceAsTextAndOnceDecoded) {
  // Nearly the largest reply the road takes.
  const std::string text = largeReply(road::kReplyLimits.bodyBytes - (64u << 10));
  ASSERT_LT(text.size(), road::kReplyLimits.bodyBytes);

  // The decoded document alone: the least that a reader of the reply needs.
  std::int64_t document;
  {
    std::int64_t before = held();
    json doc = json::parse(text);
    document = held() - before;
  }

  // Served from the text above in slices, so that the server holds no copy.
  HttpTestServer router;
  router.post("/router/big.cgi", [&text](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(text.size(), "application/json",
                             [&text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               sink.write(text.data() + offset, std::min<std::size_t>(length, 64u << 10));
                               return true;
                             });
  });
  ASSERT_TRUE(router.start());
  config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(router.port()));
  manageRouter(true);

  std::size_t rows = 0;
  std::int64_t atCallback = 0;
  bool done = false;
  const std::int64_t before = held();
  resetPeak();
  VELKServiceDispacher::shareInstance().sendCommand(
      std::make_shared<CGICommand>("VELKCGISystemStatusCommand", "http://" + config::routerHost() + "/router/big.cgi"),
      std::make_shared<VELKCGIParser>(),
      [&](const VELKResult& r) {
        const auto* reply = velkResultAs<json>(r);
        if (reply && reply->contains("list")) rows = reply->at("list").size();
        atCallback = held() - before;
        done = true;
      },
      [&](const VELKErrorRef& e) {
        ADD_FAILURE() << (e ? e->errorMsg : "failed");
        done = true;
      });
  ASSERT_TRUE(waitFor([&] { return done; }, 120));
  const std::int64_t worst = peak() - before;
  std::printf("reply %.1f MB, document %.1f MB, held at the caller %.1f MB, at worst %.1f MB\n", text.size() / 1e6,
              document / 1e6, atCallback / 1e6, worst / 1e6);

  EXPECT_GT(rows, 900u);
  // The caller gets the document, and the text is gone by then.
  const auto textBytes = static_cast<std::int64_t>(text.size());
  EXPECT_LT(atCallback, document + textBytes / 4);
  // At worst the text and the document side by side, never a second copy of either.
  EXPECT_LT(worst, textBytes + document + textBytes / 2);
}

}  // namespace
}  // namespace velk::test
