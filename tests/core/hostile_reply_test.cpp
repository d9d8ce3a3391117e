// Replies a hostile or broken peer may send: nesting deep enough to overflow
// the stack of anything that copies the parsed value, and envelope codes that
// are no whole number. Each ends in one failure callback with a
// malformed-reply error (200000 with the undecodable-reply source, 3840),
// never in a crash or a success.
#include <gtest/gtest.h>

#include <string>

#include "core/json_value.h"
#include "core/reply_limits.h"
#include "platform/crypto.h"
#include "platform/net/http_client.h"
#include "platform/strings.h"
#include "road_fixture.h"
#include "support/http_test_server.h"

namespace velk::test {
namespace {

using nlohmann::json;

std::string nested(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

void expectMalformedReply(const VELKErrorRef& e) {
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, VELKError::kTypeSystem);
  EXPECT_EQ(e->errorCode, 200000);
  ASSERT_TRUE(e->sourceError);
  EXPECT_EQ(e->sourceError->code, net::HttpErrorCode::JsonInvalid);
}

class HostileReplyTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    for (const char* path : {"/router/reply.cgi", "/router/orb.cgi"}) {
      router.post(path, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(replyText, "application/json");
      });
    }
    ASSERT_TRUE(router.start());
    config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(router.port()));
    manageRouter(true);
  }
  std::string local(const std::string& path) const { return "http://" + config::routerHost() + path; }

  std::shared_ptr<Outcome> sendCgi() {
    return send(std::make_shared<CGICommand>("VELKCGISystemStatusCommand", local("/router/reply.cgi")),
                std::make_shared<VELKCGIParser>());
  }
  std::shared_ptr<Outcome> sendOrb() {
    return send(std::make_shared<WebOrbCommand>("VELKWebOrbDeviceListCommand", local("/router/orb.cgi")),
                std::make_shared<VELKWebOrbParser>());
  }

  HttpTestServer router;
  std::string replyText;
};

TEST_F(HostileReplyTest, DeeplyNestedRepliesAreMalformedNotACrash) {
  for (const std::string& text : {R"({"err_no":0,"data":)" + nested(40000) + "}",
                                  R"({"err_no":7,"err_msg":)" + nested(40000) + "}", nested(100000)}) {
    replyText = text;
    for (auto out : {sendCgi(), sendOrb()}) {
      ASSERT_EQ(out->failures, 1);
      EXPECT_EQ(out->successes, 0);
      expectMalformedReply(out->error);
    }
  }
  // Nesting as deep as any real reply still reads.
  replyText = R"({"err_no":0,"data":)" + nested(60) + "}";
  auto out = sendOrb();
  EXPECT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
}

// The JSON API's local replies are decrypted and parsed by the service itself:
// the same bound applies there, for a payload and for an error's "vdata".
TEST_F(HostileReplyTest, DeepJsonApiLocalReplyDoesNotDecode) {
  const std::string key(16, 'K');
  auto encrypted = [&](const std::string& text) {
    return crypto::base64Encode(*crypto::aesEncrypt(key, text, crypto::CipherMode::CBC, std::string(16, '\0')));
  };
  VELKJSONResponseSerializer decoder(key);
  EXPECT_EQ(decoder.responseObjectForResponse(encrypted(R"({"errcode":0,"vdata":)" + nested(40000) + "}")),
            std::nullopt);
  EXPECT_EQ(decoder.responseObjectForResponse(encrypted(R"({"errcode":-1010,"vdata":)" + nested(40000) + "}")),
            std::nullopt);
  auto fine = decoder.responseObjectForResponse(encrypted(R"({"errcode":0,"vdata":)" + nested(20) + "}"));
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->at("errcode"), 0);
}

// A reply beyond the road's limits (a list of more items, a text of more
// bytes, a body of more bytes than the table allows) is refused whole, with
// the undecodable-reply code and a text of its own; one at the limits reads.
TEST_F(HostileReplyTest, RepliesBeyondTheLimitsAreRefusedWithTheirOwnText) {
  const auto& limits = road::kReplyLimits;
  auto list = [](std::size_t items) {
    std::string text = R"({"err_no":0,"data":{"list":[0)";
    for (std::size_t i = 1; i < items; ++i) text += ",0";
    return text + "]}}";
  };
  auto longText = [](std::size_t bytes) { return R"({"err_no":0,"data":{"name":")" + std::string(bytes, 'n') + "\"}}"; };
  std::string body = R"({"err_no":0,"data":{"names":[)";
  while (body.size() <= limits.bodyBytes) body += (body.back() == '[' ? "\"" : ",\"") + std::string(8000, 'n') + "\"";
  body += "]}}";
  struct Case {
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {list(limits.listItems), false},
      {list(limits.listItems + 1), true},
      {longText(limits.stringBytes), false},
      {longText(limits.stringBytes + 1), true},
      {body, true},
  };
  const std::string told = localizedString("reply over limits");
  ASSERT_NE(told, "reply over limits");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + "... of " + std::to_string(c.text.size()) + " bytes");
    replyText = c.text;
    for (auto out : {sendCgi(), sendOrb()}) {
      if (!c.refused) {
        EXPECT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
        continue;
      }
      ASSERT_EQ(out->failures, 1);
      EXPECT_EQ(out->successes, 0);
      EXPECT_EQ(out->error->type, VELKError::kTypeSystem);
      EXPECT_EQ(out->error->errorCode, 200000);
      EXPECT_EQ(out->error->errorMsg, told);
    }
  }

  // The JSON API's local replies are decoded by its service within the same bounds.
  const std::string key(16, 'K');
  VELKJSONResponseSerializer decoder(key);
  auto sealed = [&](const std::string& text) {
    return crypto::base64Encode(*crypto::aesEncrypt(key, text, crypto::CipherMode::CBC, std::string(16, '\0')));
  };
  JsonBound passed = JsonBound::None;
  EXPECT_EQ(decoder.responseObjectForResponse(sealed(list(limits.listItems + 1)), road::replyJsonBounds(), &passed),
            std::nullopt);
  EXPECT_EQ(passed, JsonBound::Items);
  EXPECT_TRUE(
      decoder.responseObjectForResponse(sealed(list(limits.listItems)), road::replyJsonBounds(), &passed).has_value());
  EXPECT_EQ(passed, JsonBound::None);
}

// "err_no" and "errcode" are read as whole numbers; a code that is none is
// not a 0 (a success) but a malformed reply. Numbers without a fraction and
// numeric texts are codes as ever.
TEST_F(HostileReplyTest, ErrorCodesThatAreNoWholeNumberAreMalformed) {
  const char* malformed[] = {"1e308", "-1e308", "1.5", "18446744073709551616", "9223372036854775808", "\"1e308\"",
                             "\"abc\"", "\"7x\"", "[]", "{}", "[0]"};
  for (const char* code : malformed) {
    SCOPED_TRACE(code);
    EXPECT_EQ(jsonv::code(json::parse(code)), std::nullopt);
    // Every family, each mode.
    for (bool local : {true, false}) {
      json reply = local ? json::parse(std::string(R"({"err_no":)") + code + "}")
                         : json::parse(std::string(R"({"errcode":)") + code + R"(,"vdata":{"err_no":0}})");
      VELKCGIParser cgi;
      cgi.isLocalRouterRequest = local;
      EXPECT_FALSE(cgi.parseResponse(reply));
      expectMalformedReply(cgi.error);
      VELKWebOrbParser orb;
      orb.isLocalRouterRequest = local;
      EXPECT_FALSE(orb.parseResponse(reply));
      expectMalformedReply(orb.error);
    }
    VELKHttpParser api;
    EXPECT_FALSE(api.parseResponse(json::parse(std::string(R"({"errcode":)") + code + "}")));
    expectMalformedReply(api.error);
  }

  struct Whole {
    const char* text;
    std::int64_t value;
  };
  const Whole whole[] = {{"0", 0},   {"0.0", 0},      {"-0.0", 0},   {"\"0\"", 0},     {"\"\"", 0},    {"null", 0},
                         {"7", 7},   {"7.0", 7},      {"\" 7 \"", 7}, {"\"-4025\"", -4025}, {"false", 0}, {"true", 1},
                         {"-9223372036854775808", INT64_MIN}};
  for (const auto& w : whole) {
    EXPECT_EQ(jsonv::code(json::parse(w.text)), w.value) << w.text;
  }
  EXPECT_EQ(jsonv::code(json()), 0);  // absent

  // Over the wire: a router that answers 1e308 has not said "success".
  replyText = R"({"err_no":1e308,"uptime":7})";
  auto out = sendCgi();
  ASSERT_EQ(out->failures, 1);
  EXPECT_EQ(out->successes, 0);
  expectMalformedReply(out->error);
  // A whole-number code is mapped as before.
  replyText = R"({"err_no":7.0})";
  out = sendCgi();
  ASSERT_EQ(out->failures, 1);
  EXPECT_EQ(out->error->type, VELKError::kTypeRouter);
  EXPECT_EQ(out->error->sourceError->code, 7);
}

}  // namespace
}  // namespace velk::test
