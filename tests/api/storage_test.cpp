// The USB storage commands against the simulated router and cloud: action
// numbers on the wire, the local-only refusal in cloud mode, the file tree's
// write-then-read, the listing with sizes beyond single precision, disks,
// the download address, thumbnails and the file-name tests.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "api/api_fixture.h"
#include "api/file_type_check.h"
#include "api/storage_commands.h"
#include "platform/media/thumbnailer.h"
#include "session/login_manager.h"
#include "sim/sample_pictures.h"
#include "sim/storage_sample_media.h"
#include "support/http_test_server.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// The account id the tests sign in with. It reappears as "qid" in the forms and as the first part
// of the escaped directory in the download addresses.
constexpr const char* kQid = "123";

// Builds any command type from an action number. Parameters default to null rather than an empty
// object, so the commands are also exercised with no parameters at all.
template <typename C>
std::shared_ptr<C> action(std::int64_t type, Json parameters = nullptr) {
  auto c = std::make_shared<C>();
  c->actionType = type;
  c->parameters = std::move(parameters);
  return c;
}
auto local(std::int64_t type, Json parameters = nullptr) {
  return action<VELKStorageManageLocalOnlylCommand>(type, std::move(parameters));
}
auto remote(std::int64_t type, Json parameters = nullptr) {
  return action<VELKStorageManageForRemoteCommand>(type, std::move(parameters));
}

// Gives null both when the outcome holds another type and when the stored pointer is itself null,
// so a caller has one thing to check.
template <typename R>
std::shared_ptr<R> recordOf(const Outcome& out) {
  const auto* r = out.as<std::shared_ptr<R>>();
  return r ? *r : nullptr;
}

// The reference points into the outcome, so it lives only as long as the outcome does; without
// Json data it refers to a static null instead.
const Json& dataOf(const Outcome& out) {
  static const Json kNull;
  const auto* j = out.as<Json>();
  return j ? *j : kNull;
}

class StorageTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    signIn();
  }

  static void signIn() { signInTester(kQid); }

  // Checks with EXPECT because gtest's ASSERT macros need a void function. The outcome is
  // therefore returned even when the command failed, and the caller's own checks still run on it.
  // Without a parser, the plain VELKWebOrbParser is used.
  std::shared_ptr<Outcome> sendOk(std::shared_ptr<VELKCommand> c, std::shared_ptr<VELKBaseHttpParser> p = nullptr) {
    if (!p) p = std::make_shared<VELKWebOrbParser>();
    auto out = send(std::move(c), std::move(p));
    EXPECT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
    return out;
  }

  // The names listed in a directory (first page).
  std::vector<std::string> names(const std::string& dir) {
    // The answer goes through the listing parser, so the names are those it keeps: pictures,
    // videos and folders. A page without data gives an empty list.
    auto out = sendOk(local(4, {{"path", dir}, {"need_page", 1}}), std::make_shared<VELKStorageFileListParser>());
    std::vector<std::string> list;
    if (auto page = recordOf<VELKStorageGetBackupDirInfo>(*out); page && page->data) {
      for (const auto& e : *page->data) list.push_back(e->name);
    }
    return list;
  }

  // Gives the form of the latest request to this path, or a null Json if there was none. Calling
  // value() on that null throws, so a request that never went out fails the test instead of
  // passing quietly.
  Json lastForm(const std::string& path) {
    auto logged = requests(path);
    return logged.empty() ? Json() : logged.back().form;
  }

  static constexpr const char* kLocalCgi = "/app/cloud_Orb/torvex.cgi";
  static constexpr const char* kRemoteCgi = "/storage/storage_manage.cgi";
};

// Every action number and its text; numbers without one send no "action".
// "qid" is the account's, parameters come after it, "cgi_path" comes last.
TEST_F(StorageTest, ActionNumbersGiveTheirTexts) {
  // The position is the action number, 0 to 22. Numbers 15 and 16 are empty on purpose: they stand
  // for numbers that send no "action".
  const char* texts[] = {"enableshare",       "share",         "cancelshare",   "mkdir",           "list",
                         "del",               "move",          "rename",        "webupload",       "getcloudbackupdir",
                         "setcloudbackupdir", "getdiskinfo",   "getpreloadinfo", "format",         "getprogress",
                         "",                  "",              "umount",        "addclouduser",    "delclouduser",
                         "getcloudparam",     "setcloudparam", "uploadcloudfile"};
  // The loop goes one step past both ends, to -1 and 23, which must behave like the numbers
  // without a text.
  for (std::int64_t type = -1; type <= 23; ++type) {
    SCOPED_TRACE(type);
    const std::string text = type >= 0 && type < 23 ? texts[type] : "";
    // Both variants are given a foreign "cgi_path" and an ordinary "x". The command's own path
    // must win over the first, while the second must pass through unchanged.
    for (auto c : {std::shared_ptr<VELKStorageManageCommand>(local(type, {{"cgi_path", "/other.cgi"}, {"x", 1}})),
                   std::shared_ptr<VELKStorageManageCommand>(remote(type, {{"cgi_path", "/other.cgi"}, {"x", 1}}))}) {
      Json body = c->bodys();
      // The "(none)" default tells a missing "action" key from one that is present but empty.
      EXPECT_EQ(body.value("action", "(none)"), text.empty() ? "(none)" : text);
      EXPECT_EQ(body["qid"], kQid);
      EXPECT_EQ(body["x"], 1);
      EXPECT_EQ(body["cgi_path"], c->className() == "VELKStorageManageLocalOnlylCommand" ? kLocalCgi : kRemoteCgi);
    }
  }
  // An encrypted "qid" among the parameters replaces the plain one.
  EXPECT_EQ(local(18, {{"qid", "enc"}})->bodys()["qid"], "enc");
  // With nobody signed in, "qid" must still be present as empty text. A missing key would read as
  // null here and not compare equal to "".
  VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
  EXPECT_EQ(local(9)->bodys()["qid"], "");
}

// The featured actions on the wire in local mode: the form the router got and
// what came back.
TEST_F(StorageTest, ActionsOnTheWireInLocalMode) {
  loginLocally();
  struct Case {
    std::shared_ptr<VELKStorageManageCommand> command;
    const char* path;
    const char* action;
    Json expected;  // keys of the form beyond action, qid and cgi_path
  };
  // The numbers given as parameters are expected back as text, since form fields carry only text:
  // 40000000 arrives as "40000000". The upload path holds a space, "&" and "+", which would split
  // the field or change the name if they were not escaped.
  const Case cases[] = {
      {remote(11), kRemoteCgi, "getdiskinfo", Json::object()},
      {remote(12), kRemoteCgi, "getpreloadinfo", Json::object()},
      {local(9), kLocalCgi, "getcloudbackupdir", Json::object()},
      {local(10, {{"path", "sda1"}}), kLocalCgi, "setcloudbackupdir", {{"path", "sda1"}}},
      {local(20), kLocalCgi, "getcloudparam", Json::object()},
      {local(4, {{"path", "/"}, {"need_page", 1}}), kLocalCgi, "list", {{"path", "/"}, {"need_page", "1"}}},
      {local(8, {{"path", "/我的相册/new & odd+.jpg"}, {"filesize", 40000000}, {"filecreatetime", "2024-05-01 10:00:00"}}),
       kLocalCgi, "webupload",
       {{"path", "/我的相册/new & odd+.jpg"}, {"filesize", "40000000"}, {"filecreatetime", "2024-05-01 10:00:00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    sendOk(c.command);
    Json form = lastForm(c.path);
    EXPECT_EQ(form.value("action", ""), c.action);
    EXPECT_EQ(form.value("qid", ""), kQid);
    EXPECT_EQ(form.value("cgi_path", ""), c.path);
    // Only the listed keys are compared, so an additional field in the form does not fail the
    // case.
    for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(form[k], v) << k;
  }
  // Every number reaches the router as its text (or without "action"), by both CGIs.
  for (std::int64_t type = -1; type <= 23; ++type) {
    SCOPED_TRACE(type);
    const std::string text = VELKStorageManageCommand::actionForActionType(type);
    const Json params = {{"path", "/我的相册/z.jpg"}};
    // The path must name a file. Without a name, number 8 is refused before sending, and lastForm
    // would then show the form left by number 7, "rename".
    for (auto [command, path] : {std::pair<std::shared_ptr<VELKCommand>, const char*>{local(type, params), kLocalCgi},
                                 {remote(type, params), kRemoteCgi}}) {
      // The outcome is ignored here, as only the form that reached the router matters.
      send(command, std::make_shared<VELKWebOrbParser>());
      Json form = lastForm(path);
      EXPECT_EQ(form.value("action", "(none)"), text.empty() ? "(none)" : text) << path;
    }
  }
}

// Through the cloud: the remote-capable variant relays with "rid", "qt" and
// "cgi_path"; the local-only one fails with 99999 and sends nothing.
TEST_F(StorageTest, CloudModeRelaysOrRefuses) {
  manageThroughCloud();
  // The checks below expect kQid as the account's id, so the account is signed in again after the
  // switch to cloud mode.
  signIn();
  auto r = sim.routerState();
  auto disks = sendOk(remote(11), std::make_shared<VELKUSBDiskInfoParser>());
  auto info = recordOf<VELKUSBDiskInfo>(*disks);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->allDisks.size(), 1u);
  // In cloud mode the request lands on the cloud's relay address, and the router's own CGI travels
  // as the "cgi_path" field.
  Json form = lastForm("/api/router/ucallcgi");
  EXPECT_EQ(form.value("action", ""), "getdiskinfo");
  EXPECT_EQ(form.value("cgi_path", ""), kRemoteCgi);
  EXPECT_EQ(form.value("rid", ""), r.rid);
  // "qt" is the two account values joined by a semicolon.
  EXPECT_EQ(form.value("qt", ""), std::string(kQ) + ";" + kT);
  EXPECT_EQ(form.value("qid", ""), kQid);

  // Emptied after the relayed request, so that the final check on the log covers the refused
  // commands alone.
  sim.clearLog();
  for (std::int64_t type : {3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21}) {
    SCOPED_TRACE(type);
    // The path names a file so that number 8 has no missing file name to be refused for; the
    // expected error is the one for cloud mode.
    auto out = send(local(type, {{"path", "/a/b.jpg"}}), std::make_shared<VELKWebOrbParser>());
    ASSERT_EQ(out->failures, 1);
    EXPECT_EQ(out->error->type, 2);
    EXPECT_EQ(out->error->errorCode, 99999);
  }
  // Work still queued on the loop runs first, so a request that was merely delayed would show up
  // in the log.
  loop().drain();
  EXPECT_TRUE(sim.log().empty());
}

// Write then read: mkdir, rename, move and delete show in the next listing.
TEST_F(StorageTest, FileTreeWriteThenRead) {
  loginLocally();
  // If this name went out unescaped, "&x=1" would become a form field of its own and the folder
  // would be created under a shorter name.
  const std::string dir = "/新建 文件夹&x=1";
  sendOk(local(3, {{"path", dir}}));
  EXPECT_EQ(lastForm(kLocalCgi)["path"], dir);
  auto root = names("/");
  EXPECT_NE(std::find(root.begin(), root.end(), "新建 文件夹&x=1"), root.end());

  // A rename takes the full new path in "newpath", whereas the move further down takes the target
  // directory there and its sources in "paths".
  sendOk(local(7, {{"path", dir}, {"newpath", "/相册2"}}));
  root = names("/");
  EXPECT_EQ(std::find(root.begin(), root.end(), "新建 文件夹&x=1"), root.end());
  EXPECT_NE(std::find(root.begin(), root.end(), "相册2"), root.end());

  // Several paths travel as one text in a single form field, so the field can be compared with the
  // helper's result as it stands.
  const std::string list = velk::api::storagePathList({"/我的相册/a b.jpg", "/我的相册/holiday.mp4"});
  sendOk(local(6, {{"paths", list}, {"newpath", "/相册2"}}));
  EXPECT_EQ(lastForm(kLocalCgi)["paths"], list);
  // Comparing whole vectors checks the order and the absence of other entries as well as the two
  // names.
  EXPECT_EQ(names("/相册2"), (std::vector<std::string>{"a b.jpg", "holiday.mp4"}));
  EXPECT_TRUE(names("/我的相册").empty());

  sendOk(local(5, {{"paths", velk::api::storagePathList({"/相册2/a b.jpg"})}}));
  EXPECT_EQ(names("/相册2"), (std::vector<std::string>{"holiday.mp4"}));

  // A second folder of the same name is refused by the router.
  auto again = send(local(3, {{"path", "/相册2"}}), std::make_shared<VELKWebOrbParser>());
  EXPECT_EQ(again->failures, 1);
}

// Each setting is written with one action and read back with its counterpart: 10 with 9, 21 with
// 20, and 18 and 19 against the simulated router's state.
TEST_F(StorageTest, BackupLocationCloudParamsAndCloudUser) {
  loginLocally();
  sendOk(local(10, {{"path", "sda2"}}));
  EXPECT_EQ(dataOf(*sendOk(local(9))).value("path", ""), "sda2");

  const std::string paths = velk::api::storagePathList({"/我的相册"});
  sendOk(local(21, {{"enable", 1}, {"paths", paths}}));
  EXPECT_EQ(lastForm(kLocalCgi)["enable"], "1");
  // Copied rather than kept as a reference, because the outcome that owns the data is a temporary
  // and is gone after this statement.
  const Json param = dataOf(*sendOk(local(20)));
  EXPECT_EQ(param.value("enable", 0), 1);
  // The path list sent as one text comes back as an array of objects, each with a "path".
  EXPECT_EQ(param["paths"], Json::array({{{"path", "/我的相册"}}}));

  // The cloud-drive user: every value encrypted with a random key first.
  auto encrypted = run<std::vector<std::string>>([&](auto ok, auto ko) {
    VELKSBEncryptAdapter::getEncryptData({kQ, kT, "tester", kQid}, ok, ko);
  });
  ASSERT_TRUE(encrypted.value);
  // The encrypted values are used in the order in which the plain ones were passed in: q, t, user
  // name, qid.
  const auto& v = *encrypted.value;
  sendOk(local(18, {{"q_data", v[0]}, {"t_data", v[1]}, {"username", v[2]}, {"qid", v[3]}}));
  Json form = lastForm(kLocalCgi);
  // The encrypted "qid" from the parameters has replaced the account's plain one on the wire.
  EXPECT_EQ(form["qid"], v[3]);
  // The router's state holds the plain name, which shows that the encrypted value could be turned
  // back into what was put in.
  EXPECT_EQ(sim.routerState().groups["storage"]["clouduser"].value("username", ""), "tester");
  sendOk(local(19, {{"q_data", v[0]}}));
  EXPECT_TRUE(sim.routerState().groups["storage"]["clouduser"].is_null());
}

// Sizes beyond 16 MiB come back exact; only pictures, videos and folders stay.
TEST_F(StorageTest, ListingKeepsMediaAndExactSizes) {
  loginLocally();
  auto out = sendOk(local(4, {{"path", "/我的相册"}, {"need_page", 1}}), std::make_shared<VELKStorageFileListParser>());
  auto page = recordOf<VELKStorageGetBackupDirInfo>(*out);
  ASSERT_TRUE(page && page->data);
  EXPECT_EQ(page->filenum, 2);
  EXPECT_EQ(page->cur_page, 1);
  EXPECT_EQ(page->all_page, 1);
  ASSERT_EQ(page->data->size(), 2u);
  EXPECT_EQ(page->data->at(0)->name, "a b.jpg");
  EXPECT_EQ(page->data->at(0)->fileType(), 1u);
  EXPECT_EQ(page->data->at(1)->name, "holiday.mp4");
  EXPECT_EQ(page->data->at(1)->fileType(), 2u);
  // Single precision has steps of 8 at this size and would give 123456792, so an exact match shows
  // that the size never passed through a float.
  EXPECT_EQ(page->data->at(1)->fileSize, 123456789.0);

  auto movies = sendOk(local(4, {{"path", "/movies"}, {"need_page", 1}}), std::make_shared<VELKStorageFileListParser>());
  // This is 2^32 + 15. Cut to 32 bits it would read 15, and in single precision it would become
  // 4294967296.
  EXPECT_EQ(recordOf<VELKStorageGetBackupDirInfo>(*movies)->data->at(0)->fileSize, 4294967311.0);

  // Later pages of a long directory.
  sim.updateRouter([](sim::RouterState& r) { r.groups["storage"]["page_size"] = 1; });
  auto second = sendOk(local(4, {{"path", "/我的相册"}, {"need_page", 2}}), std::make_shared<VELKStorageFileListParser>());
  auto p2 = recordOf<VELKStorageGetBackupDirInfo>(*second);
  EXPECT_EQ(p2->cur_page, 2);
  // With one entry per page there are four pages, although the filtered listing above held two
  // entries: the page count follows what the router stores, not what the parser keeps.
  EXPECT_EQ(p2->all_page, 4);
}

// The video thumbnail is stored, then handed to the block on the main thread;
// its address includes the directory set right after the entry was made.
TEST_F(StorageTest, VideoThumbnailArrivesOnTheMainThread) {
  auto entry = VELKStorageFileInfo::initWithDictionary({{"name", "clip.MOV"}, {"isdir", "0"}, {"size", "17000001"}});
  entry->rootPath = "/我的相册";
  velk::api::StorageImageRef got;
  bool onMain = false, storedFirst = false;
  int calls = 0;
  // The block takes the raw pointer because the entry owns the block; capturing the shared pointer
  // would make the entry keep itself alive.
  entry->loadVideoThumbnailFinishBlock = [&, raw = entry.get()](velk::api::StorageImageRef frame) {
    ++calls;
    got = frame;
    onMain = RunLoop::main().isMainThread();
    storedFirst = raw->thumbnailImage == frame;
  };
  // No load is requested explicitly. The block is expected to run by itself once the loop turns,
  // which leaves time to set the directory and the block after the entry is made.
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  // Nothing serves that address here: the block is told there is no frame.
  EXPECT_FALSE(got);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(storedFirst);
  // The size came as text, and 17000001 is just above 2^24 and odd, so single precision would have
  // turned it into 17000000.
  EXPECT_EQ(entry->fileSize, 17000001.0);

  // The frame reader answers an error for anything but a video.
  auto none = VELKStorageFileInfo::getThumbnailImage("http://h/sdownload/1%2Fa/notes.txt");
  EXPECT_FALSE(none.image);
  EXPECT_NE(none.error.find("notes.txt"), std::string::npos);
}

// The download address is built by the entry itself, with its path escaped
// (the "/" of the directory travels as %2F).
TEST_F(StorageTest, MediaUrlEscapesDirectoryAndName) {
  const std::string base = "http://" + config::routerHost() + "/sdownload/";
  struct Case {
    const char* root;
    const char* name;
    std::string url;
  };
  // The slash before the file name stays plain while those of the directory are escaped. An empty
  // directory adds nothing after the account id. The "%" of a name becomes %25, so it cannot be
  // read as the start of an escape.
  const Case cases[] = {
      {"/我的相册", "a b.jpg", base + "123%2F%E6%88%91%E7%9A%84%E7%9B%B8%E5%86%8C/a%20b.jpg"},
      {"/x/y", "50%&a=b+c?#.png", base + "123%2Fx%2Fy/50%25%26a%3Db%2Bc%3F%23.png"},
      {"", "top.jpg", base + "123/top.jpg"},
  };
  for (const auto& c : cases) {
    VELKStorageFileInfo entry;
    entry.rootPath = c.root;
    entry.name = c.name;
    EXPECT_EQ(entry.mediaUrl(), c.url);
  }
}

// An upload without a file name is refused before anything is sent.
TEST_F(StorageTest, UploadWithoutFileNameIsNotSent) {
  loginLocally();
  sim.clearLog();
  // Four ways of having no file name: no parameters at all, no "path", a path that ends in a slash
  // and an empty path.
  for (const Json& params : {Json(nullptr), Json{{"filesize", 5}}, Json{{"path", "/我的相册/"}}, Json{{"path", ""}}}) {
    SCOPED_TRACE(params.dump());
    // The outcome is filled by hand because the helper takes plain blocks. Both blocks hold the
    // shared pointer, so it stays valid however late the answer comes.
    auto out = std::make_shared<Outcome>();
    velk::api::sendStorageCommand(
        local(8, params), std::make_shared<VELKWebOrbParser>(), [out](const VELKResult&) { out->successes++; },
        [out](const VELKErrorRef& e) { out->failures++, out->error = e; });
    ASSERT_TRUE(waitFor([&] { return out->done(); }));
    ASSERT_EQ(out->failures, 1);
    EXPECT_EQ(out->error->errorCode, -1000);
    EXPECT_NE(out->error->errorMsg.find("file name"), std::string::npos);
    // Sent past the helper, the command still refuses to go out.
    EXPECT_EQ(send(local(8, params), std::make_shared<VELKWebOrbParser>())->failures, 1);
  }
  loop().drain();
  EXPECT_TRUE(requests(kLocalCgi).empty());
  // With a name it goes, and the router names its partial file.
  auto ok = sendOk(local(8, {{"path", "/我的相册/x.jpg"}, {"filesize", 10}}));
  // The router answers with the name of its partial file, which is the requested path with ".ul"
  // appended.
  EXPECT_EQ(dataOf(*ok).value("path", ""), "/我的相册/x.jpg.ul");
  // The default of -1 tells a missing offset from a real 0, which means the upload starts at the
  // beginning.
  EXPECT_EQ(dataOf(*ok).value("fileoffset", -1), 0);
}

// The store-info read has no cloud path: it goes to the router even in cloud mode.
TEST_F(StorageTest, StoreInfoIsAlwaysLocal) {
  loginLocally();
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud);
    // Set after the local login, so the second round differs from the first in the mode flag
    // alone.
    VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode = !cloud;
    auto out = sendOk(velk::api::newCommand<VELKCGIStoreInfoCommand>(), std::make_shared<VELKCGIStoreInfoParser>());
    const auto* list = out->as<velk::api::RecordList<VELKCGIStoreInfo>>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->devName, "sda");
    EXPECT_EQ(list->front()->diskAllSize, "31024");
    EXPECT_EQ(lastForm("/router/system_application_config.cgi").value("action", ""), "get_storeinfo");
  }
  // One request per mode, so the cloud round also reached the router directly.
  EXPECT_EQ(requests("/router/system_application_config.cgi").size(), 2u);
}

// Picture thumbnails come from the file service at the download address.
TEST_F(StorageTest, PictureThumbnailDownloadsOnce) {
  HttpTestServer files;
  // The length is given because the bytes contain zeros, at the first of which a plain text
  // constructor would stop. The bytes are only the PNG signature and the start of its header:
  // 0x0280 is 640 and 0x01e0 is 480.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80\0\0\x01\xe0", 24);  // 640 x 480
  // The handler holds the picture by reference, so assigning to it further down changes what the
  // server answers next.
  files.get("/sdownload/.*", [&](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
  ASSERT_TRUE(files.start());
  config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(files.port()));

  auto entry = std::make_shared<VELKStorageFileInfo>();
  entry->name = "a b.png";
  entry->rootPath = "/我的相册";
  velk::api::StorageImageRef thumb;
  auto op = entry->loadRouterPhotoThumbnail([&](velk::api::StorageImageRef t) { thumb = t; });
  ASSERT_TRUE(op);
  ASSERT_TRUE(waitFor([&] { return thumb != nullptr; }));
  // 640 x 480 is scaled by 120/640, which makes the height 480 * 0.1875 = 90.
  EXPECT_EQ(thumb->width, 120);
  EXPECT_EQ(thumb->height, 90);
  ASSERT_EQ(files.received().size(), 1u);
  EXPECT_EQ(files.received()[0].target, "/sdownload/123%2F%E6%88%91%E7%9A%84%E7%9B%B8%E5%86%8C/a%20b.png");

  // Answered at once from the stored thumbnail.
  velk::api::StorageImageRef again;
  // A null return means that no load was started. The block has already run by then, which is why
  // the next line compares without waiting.
  EXPECT_FALSE(entry->loadRouterPhotoThumbnail([&](velk::api::StorageImageRef t) { again = t; }));
  EXPECT_EQ(again, thumb);

  // Not a picture, or no name at all: a failure, and without a name nothing is sent.
  png = "<html>";
  // The first name fetches the bad content and fails on it; the empty one fails before any
  // request.
  for (const char* name : {"b.png", ""}) {
    SCOPED_TRACE(name);
    auto other = std::make_shared<VELKStorageFileInfo>();
    other->name = name;
    VELKErrorRef error;
    int blocks = 0;
    other->loadRouterPhotoThumbnail([&](velk::api::StorageImageRef) { ++blocks; },
                                    [&](const VELKErrorRef& e) { error = e; });
    ASSERT_TRUE(waitFor([&] { return error != nullptr; }));
    EXPECT_EQ(blocks, 0);
  }
  // One request for the good picture and one for "b.png"; the stored thumbnail and the empty name
  // added none.
  EXPECT_EQ(files.received().size(), 2u);
}

// Picture decodes held where they begin until the test lets them go, and counted.
class HeldDecodes {
 public:
  // The hook runs at the start of a decode, on the decoding thread. Waiting on the condition
  // releases the mutex, so further decodes can enter and be counted while earlier ones are held.
  // The wait ends after ten seconds, so a test that goes wrong does not block a worker for good.
  // Once released, later decodes pass straight through.
  HeldDecodes() {
    velk::media::setDecodeHookForTesting([this] {
      std::unique_lock lock(mu_);
      ++entered_;
      // The highest number held together is updated on entry, the one moment at which it can grow.
      most_ = std::max(most_, ++running_);
      cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      --running_;
    });
  }
  // Held decodes are released before the hook is removed. The hook uses this object, so it must
  // not stay installed after the object is gone; this also covers a test that returns early from
  // an ASSERT.
  ~HeldDecodes() {
    letGo();
    velk::media::setDecodeHookForTesting({});
  }
  void letGo() {
    {
      // The flag changes under the mutex, so a decode that has just checked it and is about to
      // wait cannot miss the notification.
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  int entered() const {
    std::lock_guard lock(mu_);
    return entered_;
  }
  int most() const {
    std::lock_guard lock(mu_);
    return most_;
  }
  int running() const {
    std::lock_guard lock(mu_);
    return running_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0, running_ = 0, most_ = 0;
  bool released_ = false;
};

// The pictures of an album are decoded off the main thread, a bounded number
// at once: while decodes are held, the main run loop answers; a load
// cancelled before its decode began (its cell shows another file), or let go
// by its cell and its entry (their screen closed), hands nothing back; a
// picture too large for the decode budget gets its size and no pixels (its
// cell keeps the placeholder).
TEST_F(StorageTest, PictureThumbnailsAreDecodedOffTheMainThreadAFewAtATime) {
  HttpTestServer files;
  const std::string photo = *velk::sim::samples::drawJpeg(800, 600, 3);
  const std::string huge = velk::sim::samples::flatPng(16000, 16000, 16, 2);
  files.get("/sdownload/.*", [&](const httplib::Request& q, httplib::Response& res) {
    // The path decides which picture is served. Both go out as image/jpeg, even the large one,
    // which is a PNG.
    res.set_content(q.path.find("huge") != std::string::npos ? huge : photo, "image/jpeg");
  });
  ASSERT_TRUE(files.start());
  config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(files.port()));

  constexpr int kPictures = 7;  // the last two are cancelled and let go
  std::vector<std::shared_ptr<VELKStorageFileInfo>> entries;
  // Sized up front, as each block writes to its own position. The vectors stand outside the inner
  // block so that they outlive the held decodes.
  std::vector<velk::api::StorageImageRef> thumbs(kPictures);
  std::vector<velk::api::ImageLoadRef> loads;
  {
    // The inner scope removes the hook before the large picture is loaded at the end.
    HeldDecodes decodes;
    for (int i = 0; i < kPictures; ++i) {
      auto entry = std::make_shared<VELKStorageFileInfo>();
      entry->name = "p" + std::to_string(i) + ".jpg";
      entry->rootPath = "/我的相册";
      // The index is captured by value because the loop goes on changing it before any picture
      // arrives.
      loads.push_back(entry->loadRouterPhotoThumbnail([&thumbs, i](velk::api::StorageImageRef t) { thumbs[i] = t; }));
      ASSERT_TRUE(loads.back());
      entries.push_back(entry);
    }
    // The count of two has to agree with kThumbnailWorkers, because the number held when the main
    // loop answers is compared with that constant.
    ASSERT_TRUE(waitFor([&] { return decodes.entered() >= 2; })) << "two decodes under way";
    // Starts at -1 so that "not answered yet" differs from "answered with no decode held".
    int heldWhenAnswered = -1;
    velk::RunLoop::main().post([&] { heldWhenAnswered = decodes.running(); });
    EXPECT_TRUE(waitFor([&] { return heldWhenAnswered >= 0; }, 1));
    EXPECT_EQ(heldWhenAnswered, velk::api::kThumbnailWorkers) << "the main run loop answers while decodes are held";
    // This wait is meant to run out: with seven pictures requested, one decode beyond the limit
    // would show up within that time.
    EXPECT_FALSE(waitFor([&] { return decodes.entered() > velk::api::kThumbnailWorkers; }, 0.3));
    loads[kPictures - 2]->cancel();
    // Both references have to go. The large load below shows that dropping the returned one alone
    // does not stop a load while its entry lives.
    loads.back().reset();
    entries.back().reset();
    decodes.letGo();
    // The last two positions are left out, since those loads must not deliver anything.
    ASSERT_TRUE(waitFor([&] { return std::all_of(thumbs.begin(), thumbs.end() - 2, [](auto& t) { return t != nullptr; }); }));
    EXPECT_EQ(decodes.most(), velk::api::kThumbnailWorkers);
  }
  for (int i = 0; i + 2 < kPictures; ++i) {
    EXPECT_EQ(thumbs[i]->width, 120);
    EXPECT_EQ(thumbs[i]->height, 90);
    // The source was a JPEG, so this shows that the thumbnail was encoded anew. The letters start
    // at position 1, after the first byte of the PNG signature.
    EXPECT_EQ(thumbs[i]->data.substr(1, 3), "PNG");
    EXPECT_EQ(entries[i]->thumbnailImage, thumbs[i]);
  }
  // Another wait that must run out, giving a late delivery the time to appear.
  EXPECT_FALSE(waitFor([&] { return thumbs[kPictures - 2] || thumbs[kPictures - 1]; }, 0.3))
      << "the loads cancelled and let go hand nothing back";

  auto large = std::make_shared<VELKStorageFileInfo>();
  large->name = "huge.png";
  large->rootPath = "/我的相册";
  velk::api::StorageImageRef refused;
  large->loadRouterPhotoThumbnail([&](velk::api::StorageImageRef t) { refused = t; });
  ASSERT_TRUE(waitFor([&] { return refused != nullptr; }));
  // A square of 16000 shrinks to 120 x 120. The block does get an image object, so a cell must
  // look at its data, not just at the pointer, to know whether there are pixels.
  EXPECT_EQ(refused->width, 120);
  EXPECT_EQ(refused->height, 120);
  EXPECT_TRUE(refused->data.empty());
}

// ---- records and parsers without the wire ----

TEST(StorageRecordsTest, FileTypeChecks) {
  struct Case {
    const char* name;
    bool temp, photo, video;
  };
  // Case does not matter, and a leading dot makes a name temporary and neither photo nor video,
  // whatever its ending. "xpng" counts as a photo, so no dot is needed before the ending.
  const Case cases[] = {{"a.jpg", false, true, false},  {"A.JPEG", false, true, false}, {"x.Tif", false, true, false},
                        {"icon.xbm", false, true, false}, {"m.MP4", false, false, true},  {"c.3gp", false, false, true},
                        {".d.jpg", true, false, false}, {".m.mov", true, false, false}, {"b.txt", false, false, false},
                        {"", false, false, false},      {"xpng", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VELKFileTypeCheck::isTempFileType(c.name), c.temp);
    EXPECT_EQ(VELKFileTypeCheck::isPhotoType(c.name), c.photo);
    EXPECT_EQ(VELKFileTypeCheck::isVideoType(c.name), c.video);
    EXPECT_EQ(VELKFileTypeCheck::isPhotoOrVideoType(c.name), c.photo || c.video);
  }
}

TEST(StorageRecordsTest, ListingPages) {
  auto page = VELKStorageGetBackupDirInfo::initWithDictionary(
      {{"filenum", 9},
       {"cur_page", "1"},
       {"all_page", 3},
       {"info", Json::array({{{"name", "a.jpg"}}, {{"name", "b.txt"}}, {{"name", ".d.jpg"}}, {{"name", "c"}, {"isdir", 1}},
                             "junk", Json::array()})}});
  ASSERT_TRUE(page->data);
  // The count sent was 9, but it is replaced by the number of entries kept. Of the six, the text
  // file, the temporary file and the two that are not objects are dropped.
  EXPECT_EQ(page->filenum, 2);
  EXPECT_EQ(page->cur_page, 1);
  EXPECT_EQ(page->all_page, 3);
  ASSERT_EQ(page->data->size(), 2u);
  EXPECT_EQ(page->data->at(1)->name, "c");

  // When "info" is not an array there is no list to count, so the number sent stays and the data
  // is null.
  auto bare = VELKStorageGetBackupDirInfo::initWithDictionary({{"filenum", 7}, {"info", {{"a", 1}}}});
  EXPECT_EQ(bare->filenum, 7);
  EXPECT_FALSE(bare->data);
}

TEST(StorageRecordsTest, WrongShapesGiveNoRecord) {
  struct Case {
    const char* name;
    std::shared_ptr<VELKBaseHttpParser> parser;
    Json payload;
  };
  // An empty disk list counts as a wrong shape too: it gives no record, not a record without
  // disks.
  const Case cases[] = {
      {"listing array", std::make_shared<VELKStorageFileListParser>(), Json::array({{{"info", Json::array()}}})},
      {"listing text", std::make_shared<VELKStorageFileListParser>(), "x"},
      {"disks empty", std::make_shared<VELKUSBDiskInfoParser>(), {{"diskinfo", Json::array()}}},
      {"disks object", std::make_shared<VELKUSBDiskInfoParser>(), {{"diskinfo", {{"dev_name", "sda"}}}}},
      {"disks array payload", std::make_shared<VELKUSBDiskInfoParser>(), Json::array()},
      {"store info object", std::make_shared<VELKCGIStoreInfoParser>(), {{"dev_name", "sda"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.parser->parseResult(c.payload).has_value());
  }
}

// The sample mixes numbers and numeric text, has a partition without a name that must be skipped,
// and a second disk whose empty partition list must read as none.
VELKUSBDiskInfo sampleDisks() {
  VELKUSBDiskInfo info;
  info.allDisks.push_back(DiskInfo::initWithDictionary(
      {{"dev_name", "sda"},
       {"disk_all_size", "2000"},
       {"disk_part", Json::array({{{"dev_name", "sda1"}, {"disk_label", ""}, {"fs_type", 3}, {"disk_all_size", 1536},
                                   {"disk_free_size", 512}},
                                  {{"dev_name", "sda2"}, {"disk_label", "DATA"}, {"fs_type", "1"}},
                                  {{"dev_name", ""}, {"fs_type", 3}}})}}));
  info.allDisks.push_back(DiskInfo::initWithDictionary({{"dev_name", "sdb"}, {"disk_part", Json::array()}}));
  return info;
}

TEST(StorageRecordsTest, DisksAndBackupLocations) {
  const VELKUSBDiskInfo info = sampleDisks();
  EXPECT_FALSE(info.allDisks[1]->disk_part);
  EXPECT_EQ(info.allDisks[0]->disk_all_size, 2000);

  auto paths = info.allBackupDiskPaths();
  ASSERT_TRUE(paths);
  // fs_type 3 can be selected and 1 cannot. With a label the description is "label(device)"; with
  // an empty one it is the device name alone.
  EXPECT_EQ(*paths, Json::array({{{"dev_name", "sda1"}, {"desc_string", "sda1"}, {"canSelect", true}},
                                 {{"dev_name", "sda2"}, {"desc_string", "DATA(sda2)"}, {"canSelect", false}}}));
  EXPECT_FALSE(VELKUSBDiskInfo().allBackupDiskPaths());

  // Sizes are in MB: 1536 - 512 = 1024 used, shown as 1GB, and 1536 / 1024 = 1.50GB in total.
  EXPECT_EQ(info.diskSizeInfoForDiskPartName("sda1"), "已使用1GB/共1.50GB");
  EXPECT_FALSE(info.diskSizeInfoForDiskPartName("sdz9"));
  EXPECT_EQ(info.backupPathDescForDiskPartName("sda2"), "DATA(sda2)");
  EXPECT_EQ(info.backupPathDescForDiskPartName("sda1"), "sda1");

  // A copy through parameters keeps unset sizes at 0.
  auto copy = info.findDestDiskPartForDiskPartName("sda2");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->disk_all_size, 0);
  EXPECT_EQ(copy->fs_type, 1);
  // Sizes that were never set are left out of the parameters, although the fields read 0, and the
  // text "1" has become a number.
  EXPECT_EQ(copy->parameters(), (Json{{"dev_name", "sda2"}, {"disk_label", "DATA"}, {"fs_type", 1}}));

  // The archive gives the same disks back.
  Json archive = Json::object();
  info.encodeWithCoder(archive);
  auto back = VELKUSBDiskInfo::initWithCoder(archive);
  // The disk without partitions must survive the archive as well.
  ASSERT_EQ(back->allDisks.size(), 2u);
  EXPECT_EQ(back->allBackupDiskPaths(), paths);
  EXPECT_EQ(back->diskSizeInfoForDiskPartName("sda1"), "已使用1GB/共1.50GB");
}

TEST(StorageRecordsTest, SizeTexts) {
  // The unit is chosen before rounding: 1048575 is one below 1TB, so it stays in GB, and its
  // 1023.999 rounds to 1024GB. Whole results drop their decimals, while 1.50 keeps both.
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0MB"},         {1023, "1023MB"}, {1024, "1GB"},
                                                        {1536, "1.50GB"},   {1048575, "1024GB"}, {1048576, "1TB"},
                                                        {3145728, "3TB"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(VELKUSBDiskInfo::getProperDescForSize(size), text) << size;
  EXPECT_FALSE(VELKUSBDiskInfo::getProperDescForSize(-1));
}

TEST(StorageRecordsTest, PictureSizesFromHeaders) {
  // GIF stores its size low byte first: 0x0140 is 320 and 0x00f0 is 240.
  const std::string gif("GIF89a\x40\x01\xf0\x00", 10);
  std::string bmp(26, '\0');
  // The height bytes F6 FF FF FF are -10. BMP uses a negative height for rows stored from the top
  // down, so the size reported must be 10.
  bmp[0] = 'B', bmp[1] = 'M', bmp[18] = 10, bmp[22] = static_cast<char>(0xF6), bmp[23] = bmp[24] = bmp[25] = '\xff';
  // The first segment has length 4, counting its own two length bytes, and must be stepped over to
  // reach the frame header. There the height comes first, 0x012c = 300, then the width, 0x00c8 =
  // 200, while the result gives the width first.
  const std::string jpeg("\xff\xd8\xff\xe0\x00\x04xx\xff\xc0\x00\x11\x08\x01\x2c\x00\xc8", 17);
  EXPECT_EQ(velk::api::pictureSize(gif), std::make_pair(320, 240));
  EXPECT_EQ(velk::api::pictureSize(bmp), std::make_pair(10, 10));
  EXPECT_EQ(velk::api::pictureSize(jpeg), std::make_pair(200, 300));
  // A header cut short, a JPEG segment whose length of 0 is less than its own two length bytes,
  // and no data at all.
  for (const std::string& bad : {std::string("GIF8"), std::string("\xff\xd8\xff\xe0\x00\x00", 6), std::string()}) {
    EXPECT_FALSE(velk::api::pictureSize(bad));
  }
  EXPECT_FALSE(VELKStorageFileInfo::compressImageWith(velk::api::StorageImage{}));
}

}  // namespace
}  // namespace velk::test
