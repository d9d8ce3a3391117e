// The JSON API transport: the local encrypted exchange (RSA-wrapped AES key,
// AES body, Base64 reply), undecodable replies, envelope errors, and the cloud
// form POST to the older cloud API.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "api/json_api_commands.h"
#include "core/app_info_utility.h"
#include "platform/crypto.h"
#include "platform/net/url_encoding.h"
#include "platform/strings.h"
#include "road_fixture.h"
#include "support/http_test_server.h"
#include "support/tls_certs.h"

namespace velk::test {
namespace {

using nlohmann::json;

// CBC needs an IV of one AES block, 16 bytes. answer() uses this one in both directions, so the
// service must use the same: with another, the first block of each message would decode to
// garbage.
const std::string kZeroIv(16, '\0');

// The form fields of a body, unescaped.
std::map<std::string, std::string> formFields(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  // The bound is inclusive, so an empty body makes one pass over an empty piece and yields an
  // empty map. For "a=1&b=2" (7 characters) the pieces start at 0 and 4, then start becomes 8 and
  // the loop ends.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    // Only the first '=' separates name from value, so Base64 padding at the end of a value
    // survives. A piece without '=' is dropped.
    size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      // Unescaping comes after the split, so an escaped '&' or '=' stays inside its value:
      // "T%3D2%263" becomes "T=2&3". A value that can't be decoded becomes "<bad>" and so fails a
      // comparison; a repeated name keeps its last value.
      out[*net::percentDecode(pair.substr(0, eq))] = net::percentDecode(pair.substr(eq + 1)).value_or("<bad>");
    }
    start = end + 1;
  }
  return out;
}

// Plays the router in-process. The service gets the public half of a fresh RSA key and the fixture
// keeps the private half, so answer() can read what was sent. A test sets mode and replyBody
// before sending and looks at keys and requests afterwards.
class JsonApiTest : public RoadTest {
 protected:
  // What answer() sends back. Apart from NotBase64, each kind is valid Base64 of an encrypted
  // text, so each fails at a different stage of the service's decoding.
  enum class Reply { Good, NotBase64, WrongKey, NotJson, Status500, Array };

  void SetUp() override {
    RoadTest::SetUp();
    // 1024 bits make every RSA block 128 bytes long, the wrapped key size that
    // NoPublicKeyLeavesTheKeyFieldEmpty expects.
    auto key = crypto::RsaKey::generate(1024);
    ASSERT_TRUE(key.has_value());
    routerKey = std::make_unique<crypto::RsaKey>(*key);
    router.post("/home1/", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    ASSERT_TRUE(router.start());
    // These overrides tie the service to this fixture: it wraps its AES key for routerKey and
    // posts to the handler registered above.
    config::setOverride(config::kJsonApiPublicKeyPem, routerKey->publicPem());
    config::setOverride(config::kJsonApiLocalUrl, router.baseUrl() + "/home1/");
  }

  // The router's side: unwrap the key, decrypt the request, answer encrypted.
  void answer(const httplib::Request& req, httplib::Response& res) {
    auto fields = formFields(req.body);
    // A multipart body has no name=value pairs, so whatever formFields() made of it is discarded
    // first.
    if (req.is_multipart_form_data()) {
      // A file transfer: "key" and "data" travel as text parts beside the file.
      fields.clear();
      for (const char* name : {"key", "data"}) {
        if (req.has_file(name)) fields[name] = req.get_file_value(name).content;
      }
    }
    auto wrapped = crypto::base64Decode(fields["key"]);
    // A failed step leaves an empty optional instead of ending the handler: without the AES key
    // there is no plain text, and the request is still recorded and answered.
    auto aesKey = wrapped ? crypto::rsaPrivateDecrypt(*routerKey, *wrapped) : std::nullopt;
    auto data = crypto::base64Decode(fields["data"]);
    std::optional<std::string> plain;
    if (aesKey && data) plain = crypto::aesDecrypt(*aesKey, *data, crypto::CipherMode::CBC, kZeroIv);
    {
      // cpp-httplib runs handlers on its own threads. Both records are appended under one lock, so
      // keys[i] and requests[i] belong to the same request.
      std::lock_guard lock(mu);
      keys.push_back(aesKey.value_or(""));
      // Parsing with exceptions turned off records malformed text as a discarded value rather than
      // throwing out of the handler. A request that could not be decrypted is recorded as null.
      requests.push_back(plain ? json::parse(*plain, nullptr, false) : json());
    }
    // When no key could be unwrapped, a fixed 16-byte key still lets the reply be encrypted, and
    // the client then sees an undecodable reply instead of none.
    std::string key = aesKey.value_or(std::string(16, 'A'));
    std::string text = replyBody.dump();
    switch (mode) {
      // The one reply that skips encryption, hence the early return.
      case Reply::NotBase64: res.set_content("%%% not base64 %%%", "text/plain"); return;
      // Sixteen bytes is a valid AES-128 key length, so encryption succeeds and the Base64 layer
      // is intact; the mismatch shows only once the client decrypts with its own key.
      case Reply::WrongKey: key = std::string(16, 'Z'); break;
      case Reply::NotJson: text = "<html>router</html>"; break;
      // Decrypts and parses without error, but an array has no "errcode" or "vdata" to read.
      case Reply::Array: text = "[1,2]"; break;
      // The body stays the good one, so only the HTTP status can make this reply fail.
      case Reply::Status500: res.status = 500; break;
      case Reply::Good: break;
    }
    auto cipher = crypto::aesEncrypt(key, text, crypto::CipherMode::CBC, kZeroIv);
    res.set_content(crypto::base64Encode(*cipher), "text/plain");
  }

  HttpTestServer router;
  std::unique_ptr<crypto::RsaKey> routerKey;
  std::mutex mu;
  // The unwrapped AES key of each request, in order of arrival; an empty string where unwrapping
  // failed.
  std::vector<std::string> keys;
  std::vector<json> requests;
  Reply mode = Reply::Good;
  // The envelope before encryption. With errcode 0 the parser is given the "vdata" part alone, so
  // the default reply arrives in a test as {"type":1}.
  json replyBody = {{"errcode", 0}, {"errdesc", ""}, {"vdata", {{"type", 1}}}};
};

// Returns the "vdata" it is given, as a record would be built from it.
class VdataParser : public VELKHttpParser {
 public:
  VELKResult parseResult(const json& vdata) override { return vdata; }
};

TEST_F(JsonApiTest, LocalRequestIsEncryptedAndTheReplyDecrypted) {
  // The '&' and '=' in the ticket, and the '&' in the password below, would split a form field if
  // they went out unescaped; inside the encrypted JSON they must arrive unchanged.
  manageRouter(true, kRouterBssid, "tick-et=1&2");
  auto c = std::make_shared<JsonApiCommand>("VELKBindRouterCommand", "login.login");
  c->body = {{"admpwd", "s3cret&pass"}};
  auto out = send(c, std::make_shared<VdataParser>());
  // A fatal check, because the lines below dereference the result; on failure it prints the
  // service's own message.
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_TRUE(out->allOnMainThread);
  EXPECT_EQ(*out->json(), (json{{"type", 1}}));

  ASSERT_EQ(requests.size(), 1u);
  const json& sent = requests[0];
  EXPECT_EQ(sent["cmd"], "login.login");
  EXPECT_EQ(sent["ticket"], "tick-et=1&2");
  EXPECT_EQ(sent["router_id"], "71860001");
  EXPECT_EQ(sent["admpwd"], "s3cret&pass");
  EXPECT_EQ(sent["plat"], "iphone");
  EXPECT_EQ(sent["versioncode"], VELKAppInfoUtility::currentVersionCode());
  // "qt" is the cloud sign-in field. Local requests carry "ticket" instead, and the cloud test
  // checks the reverse.
  EXPECT_FALSE(sent.contains("qt"));

  // Nothing of the plain request is visible on the wire; only "data" and "key" go.
  auto wire = router.received().back();
  EXPECT_EQ(wire.body.find("s3cret"), std::string::npos);
  EXPECT_EQ(wire.body.find("tick-et"), std::string::npos);
  EXPECT_EQ(wire.body.find("login.login"), std::string::npos);
  auto fields = formFields(wire.body);
  EXPECT_EQ(fields.size(), 2u);
  // formFields() returns a sorted map and so hides the order; the raw body shows that "data" goes
  // first.
  EXPECT_EQ(wire.body.substr(0, 5), "data=");
  EXPECT_EQ(wire.header("Cookie"), "");
  EXPECT_EQ(wire.header("Referer"), "");

  // One AES key per run of the service, of printable bytes 65-124.
  send(std::make_shared<JsonApiCommand>("VELKInitCheckCommand", "init.check"), std::make_shared<VdataParser>());
  // The second request comes from a new command object, so an equal key shows that the key belongs
  // to the service and not to the command.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_EQ(keys[0], jsonApi->aes128KeyData());
  // Read as unsigned, a byte above 127 stays above 124 and fails the upper bound instead of
  // turning negative. The range runs from 'A' to '|'.
  for (unsigned char b : keys[0]) {
    EXPECT_GE(b, 65);
    EXPECT_LE(b, 124);
  }
}

TEST_F(JsonApiTest, LocalRequestNeverGoesThroughAProxy) {
  // Had the request come here, the 502 would make it fail, and the zero length with the closed
  // connection would end the exchange at once.
  RawCaptureServer proxy("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ScopedProxyEnvironment environment(proxy.port());
  manageRouter(true);
  auto out = send(std::make_shared<JsonApiCommand>("VELKInitCheckCommand", "init.check"),
                  std::make_shared<VdataParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(proxy.requestHead(), "");
}

TEST_F(JsonApiTest, UndecodableLocalReplyIsANetworkFailureNotAnEmptySuccess) {
  manageRouter(true);
  // Every kind except Good. The number printed on failure is the enum's position: 1 NotBase64, 2
  // WrongKey, 3 NotJson, 4 Status500, 5 Array.
  for (Reply m : {Reply::NotBase64, Reply::WrongKey, Reply::NotJson, Reply::Status500, Reply::Array}) {
    mode = m;
    auto out = send(std::make_shared<JsonApiCommand>("VELKInitCheckCommand", "init.check"),
                    std::make_shared<VdataParser>());
    ASSERT_EQ(out->failures, 1) << static_cast<int>(m);
    EXPECT_EQ(out->successes, 0);
    EXPECT_EQ(out->error->type, 2);
    // All five kinds end in the same type and code, so a caller need not know at which stage
    // decoding stopped.
    EXPECT_EQ(out->error->errorCode, 200000) << static_cast<int>(m);
  }
}

TEST_F(JsonApiTest, WrongPasswordCodeCarriesTheRemainingAttempts) {
  manageRouter(true);
  // The router's -1010 surfaces as 100009, and its count of 2 is shown to the user as 3, one more
  // than was sent.
  replyBody = {{"errcode", -1010}, {"errdesc", "password wrong"}, {"vdata", {{"count", 2}}}};
  auto out = send(std::make_shared<JsonApiCommand>("VELKBindRouterCommand", "login.login"),
                  std::make_shared<VdataParser>());
  ASSERT_EQ(out->failures, 1);
  EXPECT_EQ(out->error->errorCode, 100009);
  std::string remaining = localizedString("still have %d time to try");
  // Only the two characters "%d" are replaced, so the expected text follows the active translation
  // as long as that keeps the placeholder.
  remaining.replace(remaining.find("%d"), 2, "3");
  EXPECT_EQ(out->error->errorMsg, localizedString("psw is wrong") + ", " + remaining);
  // The router's own description is kept in the source error, since the visible message is
  // replaced by the localized one.
  EXPECT_EQ(out->error->sourceError->domain, "password wrong");
  EXPECT_EQ(out->error->className(), "VELKHttpError");
}

TEST_F(JsonApiTest, NoPublicKeyLeavesTheKeyFieldEmpty) {
  // Both key sources are emptied, because either one alone would supply a key.
  config::setOverride(config::kJsonApiPublicKeyPem, "");
  config::setOverride(config::kJsonApiPublicKeyFile, "");
  EXPECT_EQ(jsonApi->getKeyValue(), "");
  EXPECT_EQ(VELKEncryptUtility::VELKEncode("x"), std::nullopt);
  // From a file when the PEM text is not set.
  auto file = std::filesystem::temp_directory_path() / "road-json-api.pem";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the service reads it.
  std::ofstream(file) << routerKey->publicPem();
  // The same service object now yields a key, so the setting is looked up again after an earlier
  // call found none.
  config::setOverride(config::kJsonApiPublicKeyFile, file.string());
  auto wrapped = crypto::base64Decode(jsonApi->getKeyValue());
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(wrapped->size(), 128u);
  EXPECT_EQ(crypto::rsaPrivateDecrypt(*routerKey, *wrapped), jsonApi->aes128KeyData());
  std::filesystem::remove(file);
}

TEST_F(JsonApiTest, CloudRequestIsAPinnedFormPostToTheOlderCloudApi) {
  TestCertificate ca = makeTestCa("Road JSON CA");
  // The certificate is issued by a CA made for this test, so the connection can be verified only
  // through the CA file configured below.
  HttpTestServer cloud(makeServerCertificate(ca, {"127.0.0.1"}));
  cloud.post("/router/getRouterInfo", [](const httplib::Request&, httplib::Response& res) {
    // The cloud reply is plain JSON, neither encrypted nor Base64. It also lacks "errdesc", which
    // must not stop it from counting as a success.
    res.set_content(R"({"errcode":0,"vdata":{"uptime":5}})", "text/plain");
  });
  ASSERT_TRUE(cloud.start());
  // The port in the name keeps test runs going on at the same time from overwriting each other's
  // file.
  auto caFile = std::filesystem::temp_directory_path() / ("road-json-ca-" + std::to_string(cloud.port()) + ".der");
  std::ofstream(caFile, std::ios::binary) << ca.certDer;
  config::setOverride(config::kCaCertificatePath, caFile.string());
  config::setOverride(config::kJsonApiCloudBase, cloud.baseUrl());

  // With false the request takes the cloud route; the final check on router confirms that nothing
  // went the local way.
  manageRouter(false);
  signIn("Q=1", "T=2&3");
  auto c = std::make_shared<JsonApiCommand>("VELKQueryRouterStatusCmd", "router.getRouterInfo");
  c->setUrl("router/getRouterInfo");
  c->body = {{"need_check", 1}};
  auto out = send(c, std::make_shared<VdataParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_EQ(*out->json(), (json{{"uptime", 5}}));
  auto wire = cloud.received().back();
  auto fields = formFields(wire.body);
  EXPECT_EQ(fields["qt"], "Q=1;T=2&3");
  // The '=' must appear in the raw body as %3D; a second escaping would turn it into %253D.
  EXPECT_NE(wire.body.find("qt=" + net::percentEncode("Q=1;T=2&3")), std::string::npos) << "escaped exactly once";
  EXPECT_EQ(fields["router_id"], "71860001");
  EXPECT_EQ(fields["need_check"], "1");
  EXPECT_EQ(fields["plat"], "iphone");
  // count() is used because operator[] would insert the missing field.
  EXPECT_FALSE(fields.count("ticket"));
  EXPECT_FALSE(fields.count("cmd"));
  EXPECT_TRUE(router.received().empty());
  std::filesystem::remove(caFile);
}


// ---- file transfers --------------------------------------------------------------

// Every progress report, and whether each came on the main thread.
struct ProgressLog {
  // Each entry holds the bytes of this step, the running total and the expected total.
  std::vector<std::array<std::int64_t, 3>> reports;
  bool allOnMainThread = true;
  // The block keeps a pointer to this log, so the log must outlive the transfer; the tests wait
  // for the outcome before it leaves scope.
  VELKProgressBlock block() {
    return [this](std::int64_t bytes, std::int64_t total, std::int64_t expected) {
      reports.push_back({bytes, total, expected});
      // One report off the main thread makes the flag false for good.
      allOnMainThread = allOnMainThread && RunLoop::main().isMainThread();
    };
  }
  // The reports add up, never exceed the expected total, and end at it.
  void expectReachesTotal(std::int64_t expected) const {
    ASSERT_FALSE(reports.empty());
    std::int64_t sum = 0;
    // For reports {100,100,300} and {200,300,300} the sum is 100, then 300, matching the second
    // number each time.
    for (const auto& [bytes, total, exp] : reports) {
      sum += bytes;
      EXPECT_EQ(sum, total);
      EXPECT_GE(exp, 1);
      EXPECT_LE(total, exp);
    }
    EXPECT_EQ(reports.back()[1], expected);
    EXPECT_EQ(reports.back()[2], expected);
    EXPECT_TRUE(allOnMainThread);
  }
};

TEST_F(JsonApiTest, UploadsGoAsMultipartWithTheFilePartAndReportProgress) {
  manageRouter(true);
  const std::string fileData(300 * 1024, 'u');
  auto command = velk::api::newCommand<VELKUploadFileCommand>();
  command->fileName = "photo.jpg";
  command->path = "/usb/photos";
  // 300 * 1024 is 307200 bytes, and the end of a range is inclusive, hence 307199.
  command->contentRange = "bytes 0-307199/307200";

  // The plain upload: the data as the form part "file"; progress to the end.
  ProgressLog progress;
  auto out = std::make_shared<Outcome>();
  auto handler = jsonApi->uploadFile(fileData, command, 0, std::make_shared<VdataParser>(), successInto(out),
                                     failureInto(out), progress.block());
  EXPECT_NE(std::dynamic_pointer_cast<VELKHttpServiceHandler>(handler), nullptr);
  ASSERT_TRUE(waitFor([&] { return out->done(); }, 10));
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_TRUE(out->allOnMainThread);
  auto wire = router.received().back();
  EXPECT_NE(wire.header("Content-Type").find("multipart/form-data"), std::string::npos);
  // The range travels as an HTTP header, outside the encrypted data.
  EXPECT_EQ(wire.header("Content-Range"), "bytes 0-307199/307200");
  ASSERT_TRUE(wire.files.count("file"));
  EXPECT_EQ(wire.files.find("file")->second.content, fileData);
  ASSERT_EQ(requests.size(), 1u);
  // The test sets no "cmd" itself; it comes from the command class, as does the mapping of
  // fileName to "filename".
  EXPECT_EQ(requests[0]["cmd"], "usb.uploadFile");
  EXPECT_EQ(requests[0]["filename"], "photo.jpg");
  // Progress counts the whole multipart body, with boundaries and the "key" and "data" parts, so
  // the target is Content-Length and not 307200.
  progress.expectReachesTotal(static_cast<std::int64_t>(std::stoll(wire.header("Content-Length"))));

  // The resumed upload names the part after the command's file name.
  auto resumed = std::make_shared<Outcome>();
  jsonApi->resumeUploadFile("tail", command, 0, std::make_shared<VdataParser>(), successInto(resumed),
                            failureInto(resumed));
  ASSERT_TRUE(waitFor([&] { return resumed->done(); }, 10));
  ASSERT_EQ(resumed->successes, 1) << (resumed->error ? resumed->error->errorMsg : "");
  wire = router.received().back();
  ASSERT_TRUE(wire.files.count("file"));
  // A reference into wire, so wire must not be reassigned while part is in use.
  const auto& part = wire.files.find("file")->second;
  EXPECT_EQ(part.content, "tail");
  EXPECT_EQ(part.filename, "photo.jpg");
  EXPECT_EQ(part.content_type, "application/octet-stream");
}

TEST_F(JsonApiTest, DownloadReportsProgressAndEndsInSuccess) {
  manageRouter(true);
  const std::string content(200 * 1024, 'd');
  // 204800 content bytes make a long reply: Base64 turns every 3 bytes into 4 characters, giving
  // more than 273000.
  replyBody = {{"errcode", 0}, {"errdesc", ""}, {"vdata", {{"content", content}}}};
  auto command = velk::api::newCommand<VELKDownloadFileCommand>();
  command->fileName = "movie.mp4";
  command->range = "bytes=0-";

  using Op = VELKServiceHandlerRef (VELKHttpService::*)(std::shared_ptr<VELKBaseHttpCommand>, std::int32_t,
                                                         std::shared_ptr<VELKBaseHttpParser>, VELKSuccessBlock,
                                                         VELKFailureBlock, VELKProgressBlock);
  // Both operations share one signature, so a member pointer runs the same checks on each.
  for (Op op : {&VELKHttpService::downloadFileCommand, &VELKHttpService::resumeDownloadFile}) {
    // A new log per pass, since expectReachesTotal() sums from zero.
    ProgressLog progress;
    auto out = std::make_shared<Outcome>();
    ((*jsonApi).*op)(command, 0, std::make_shared<VdataParser>(), successInto(out), failureInto(out),
                     progress.block());
    ASSERT_TRUE(waitFor([&] { return out->done(); }, 10));
    ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
    EXPECT_EQ((*out->json())["content"], content);
    auto wire = router.received().back();
    EXPECT_EQ(wire.header("Range"), "bytes=0-");
    EXPECT_EQ(requests.back()["file"], "movie.mp4");
    // The encrypted reply is Base64 of a little more than the content.
    ASSERT_FALSE(progress.reports.empty());
    // The target is the last report's own expectation, so this checks only that the reports agree
    // with each other; the next line ties the size to the content.
    progress.expectReachesTotal(progress.reports.back()[2]);
    EXPECT_GT(progress.reports.back()[2], static_cast<std::int64_t>(content.size()));
  }
}

TEST_F(JsonApiTest, IncompleteTransferCommandIsRefusedUnsent) {
  manageRouter(true);
  struct Case {
    std::shared_ptr<VELKBaseHttpCommand> command;
    std::string naming;
  };
  auto upload = velk::api::newCommand<VELKUploadFileCommand>();
  upload->path = "/usb";
  auto download = velk::api::newCommand<VELKDownloadFileCommand>();
  download->fileName = "a.txt";
  // The upload has a path but no fileName, the download a fileName but no range; naming is the
  // field the error must mention.
  for (const Case& c : {Case{upload, "fileName"}, Case{download, "range"}}) {
    SCOPED_TRACE(c.naming);
    auto out = std::make_shared<Outcome>();
    auto handler = c.command->className() == "VELKUploadFileCommand"
                       ? jsonApi->uploadFile("x", c.command, 0, std::make_shared<VdataParser>(), successInto(out),
                                             failureInto(out), {})
                       : jsonApi->downloadFileCommand(c.command, 0, std::make_shared<VdataParser>(),
                                                      successInto(out), failureInto(out), {});
    // A refused command has no transfer to control, so no handler is returned, yet the failure
    // block still runs and is waited for.
    EXPECT_EQ(handler, nullptr);
    ASSERT_TRUE(waitFor([&] { return out->done(); }, 5));
    EXPECT_EQ(out->successes, 0);
    ASSERT_EQ(out->failures, 1);
    EXPECT_TRUE(out->allOnMainThread);
    EXPECT_NE(out->error->errorMsg.find(c.naming), std::string::npos) << out->error->errorMsg;
  }
  EXPECT_TRUE(router.received().empty());
}

}  // namespace
}  // namespace velk::test
