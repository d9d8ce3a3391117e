// The manual transfer queue and automatic backup against the simulated
// router, whose USB disk is a real folder: the preflight, the clear loop and
// the multipart POST as the router receives them, files arriving whole,
// outcomes in the transfer table, failures that keep the rest of the queue,
// a restart that loses nothing, downloads into the album, and the phone's
// idle timer following the queues.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "api/storage_commands.h"
#include "core/app_config.h"
#include "core/file_manager.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "platform/view/application.h"
#include "sim/storage_disk.h"
#include "sim/storage_sample_media.h"
#include "storage/auto_upload_manager.h"
#include "storage/photo_manager.h"
#include "storage/task_manager.h"
#include "storage/transfer_protocol.h"
#include "storage/usb_disk_manager.h"
#include "storage/phone_library_fixture.h"
#include "support/http_test_server.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kCgi = "/app/cloud_Orb/torvex.cgi";
constexpr const char* kUpload = "/upload_file.cgi";

class TransferQueueTest : public PhoneLibraryTest {
 protected:
  using PhoneLibraryTest::PhoneLibraryTest;

  // Writes the rows, then queues the tasks (the queue loaded first, as the screens do).
  std::vector<VELKTransferTaskRef> queueUploads(const std::vector<std::string>& names) {
    std::vector<VELKTransferTaskRef> tasks;
    for (const auto& n : names) tasks.push_back(uploadTask(n));
    manager().requestUnFinishBackupList();
    EXPECT_TRUE(db().addTasks(tasks));
    manager().addUploadTasks(tasks);
    return tasks;
  }
  bool waitFinished(std::size_t n, double seconds = 20) {
    return waitFor([&] { return finished.size() >= n; }, seconds);
  }
  fs::path diskRoot() const { return sim.routerState().usbDiskRoot; }
  // The storage actions as the router received them: action and iscancel.
  std::vector<std::string> uploadSteps() const {
    std::vector<std::string> steps;
    for (const auto& e : sim.log()) {
      if (e.path == kCgi && e.form.value("action", "") == "webupload")
        steps.push_back(e.form.contains("iscancel") ? "clear" : "ask");
      if (e.path == kUpload) steps.push_back("post");
    }
    return steps;
  }
};

// The uploads on a router that closes each connection after its reply, and
// on one that keeps its connections alive, where a file goes out on a
// connection that an earlier request (its preflight, a login) used.
class UploadTest : public TransferQueueTest, public ::testing::WithParamInterface<bool> {
 protected:
  UploadTest() : TransferQueueTest(keptAlive(GetParam())) {}

  // On a kept-alive router, each POST came on a connection that a request before it used.
  void expectPostsOnUsedConnections() const {
    if (!GetParam()) return;
    const auto log = sim.log();
    for (auto post = log.begin(); post != log.end(); ++post) {
      if (post->path != kUpload) continue;
      EXPECT_TRUE(std::any_of(log.begin(), post, [&](const auto& e) { return e.remotePort == post->remotePort; }))
          << "the POST of " << post->seq << " came on a new connection";
    }
  }
};
INSTANTIATE_TEST_SUITE_P(Connections, UploadTest, ::testing::Bool(), connectionName);

TEST_P(UploadTest, UploadsArriveWholeWithTheRoutersProtocol) {
  sim.clearLog();
  auto tasks = queueUploads({"IMG_0001.JPG", "VID_0003.MP4"});
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled()) << "the phone stays awake while a transfer runs";
  ASSERT_TRUE(waitFinished(2));
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_FALSE(manager().isStartUploadTask());

  for (const auto& name : {"IMG_0001.JPG", "VID_0003.MP4"}) {
    EXPECT_EQ(bytesOf(diskRoot() / "我的相册" / name), bytesOf(library / name)) << name;
  }
  // The preflight: the target path, the size and the asset's date.
  auto asks = requests(kCgi);
  ASSERT_GE(asks.size(), 2u);
  EXPECT_EQ(asks[0].form["action"], "webupload");
  EXPECT_EQ(asks[0].form["path"], "/我的相册/IMG_0001.JPG");
  EXPECT_EQ(asks[0].form["filesize"], std::to_string(fs::file_size(library / "IMG_0001.JPG")));
  EXPECT_EQ(asks[0].form["filecreatetime"], "2024-05-01 10:00:00");
  EXPECT_EQ(asks[0].form["qid"], kQid);
  // The POST: the router's three header fields and one part naming the target.
  auto posts = requests(kUpload);
  ASSERT_EQ(posts.size(), 2u);
  auto router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter;
  EXPECT_EQ(posts[0].header("Cookie"), router->routerBindInfo->ticket);
  EXPECT_EQ(posts[0].header("token_id"), VELKDataPersister::sharedInstance().getTokenId());
  EXPECT_EQ(posts[0].header("Referer"), "http://" + config::routerHost() + "/new_index.htm");
  EXPECT_EQ(posts[0].form["parts"],
            Json::array({{{"headers", {"Content-Disposition: form-data; name=\"IMG_0001.JPG\"; "
                                       "filename=\"/我的相册/IMG_0001.JPG\"; qid=\"4321\""}},
                          {"bytes", fs::file_size(library / "IMG_0001.JPG")}}}));
  // The outcome in the transfer table.
  EXPECT_FALSE(db().getUnFinishedTasksForUploadOrDownload(0));
  auto done = db().getFinishedTasksForUploadOrDownload(0);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->size(), 2u);
  EXPECT_EQ(done->at(0)->progress(), 1.0);
  EXPECT_EQ(done->at(0)->finish_time.size(), 19u);
  EXPECT_TRUE(manager().requestUnFinishBackupList().empty());
  expectPostsOnUsedConnections();
}

// A file of 50 MiB goes through a cache file and is streamed with its own
// length; the part names the qid through its name value.
TEST_F(TransferQueueTest, LargeFilesAreStreamedFromTheCache) {
  {
    std::ofstream big(library / "big.mp4", std::ios::binary);  // sparse: no disk space taken
  }
  fs::resize_file(library / "big.mp4", static_cast<std::uintmax_t>(velk::storage::kLargeFileBytes));
  sim.clearLog();
  queueUploads({"big.mp4"});
  ASSERT_TRUE(waitFinished(1, 60));
  EXPECT_EQ(finished[0]->transfer_state(), 1) << finished[0]->transferErrMsg;
  EXPECT_EQ(fs::file_size(diskRoot() / "我的相册" / "big.mp4"), static_cast<std::uintmax_t>(velk::storage::kLargeFileBytes));
  auto posts = requests(kUpload);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].form["parts"][0]["headers"][0],
            "Content-Disposition: form-data; name=\"\"; qid=\"4321\"; filename=\"/我的相册/big.mp4\"");
  EXPECT_EQ(posts[0].form["parts"][0]["bytes"], velk::storage::kLargeFileBytes);
  // The cache file went with the outcome.
  auto cache = VELKFileManager::shareInstance().getFilePathInCache(velk::storage::kTransferCacheFolder);
  EXPECT_FALSE(fs::exists(fs::path(*cache) / "big.mp4"));
}

// A partial earlier upload is cleared before the file is sent again; a router
// that keeps reporting one is asked a bounded number of times; a file already
// on the disk (67) counts as uploaded without being sent.
TEST_F(TransferQueueTest, PreflightClearsPartialUploadsAndKnowsPresentFiles) {
  sim.updateRouter([](sim::RouterState& r) {
    sim::disk::root(r);
    r.groups["storage"]["uploads"] = {{"/我的相册/IMG_0001.JPG", {{"fileoffset", 1234}}}};
  });
  sim.clearLog();
  queueUploads({"IMG_0001.JPG"});
  ASSERT_TRUE(waitFinished(1));
  EXPECT_EQ(uploadSteps(), (std::vector<std::string>{"ask", "clear", "ask", "post"}));

  // The same file again: the router has it (67), nothing is sent.
  sim.clearLog();
  queueUploads({"IMG_0001.JPG"});
  ASSERT_TRUE(waitFinished(2));
  EXPECT_EQ(finished[1]->transfer_state(), 1);
  EXPECT_EQ(uploadSteps(), (std::vector<std::string>{"ask"}));

  // A router that always reports a partial file.
  sim::Fault stuck;
  stuck.path = kCgi;
  stuck.kind = sim::FaultKind::ErrorCode;
  stuck.code = 0;
  stuck.data = {{"fileoffset", 5}};
  sim.addFault(stuck);
  sim.clearLog();
  queueUploads({"IMG_0002.JPG"});
  ASSERT_TRUE(waitFinished(3));
  EXPECT_EQ(finished[2]->transfer_state(), 2);
  EXPECT_EQ(finished[2]->transferErrMsg, "上传失败");
  std::vector<std::string> expected{"ask"};
  expected.insert(expected.end(), velk::storage::kMaxClearRequests, "clear");
  EXPECT_EQ(uploadSteps(), expected);
}

// Each failure marks its task with the router's reason and the queue goes
// on; the failed rows stay waiting in the table, so the next start lists
// them again and they go through once the disk is back.
TEST_P(UploadTest, FailuresKeepTheRestAndSurviveARestart) {
  struct Case {
    std::function<void(sim::Simulator&)> fault;
    std::string text;
  };
  auto postError = [](int code) {
    return [code](sim::Simulator& s) {
      auto f = sim::Fault::at(sim::FaultKind::ErrorCode, kUpload).withCode(code).hits(1);
      s.addFault(f);
    };
  };
  auto usb = [](const char* state) {
    return [state](sim::Simulator& s) { s.updateRouter([&](sim::RouterState& r) { sim::disk::setUsbState(r, state); }); };
  };
  const Case cases[] = {{postError(63), "空间不足"}, {postError(99), "上传失败"}, {usb("out"), "外设不存在"},
                        {usb("full"), "空间不足"}};
  const std::vector<std::string> names = {"IMG_0001.JPG", "IMG_0002.JPG", "drawing.jpg", "VID_0003.MP4"};
  std::size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.fault(sim);
    queueUploads({names[at]});
    ASSERT_TRUE(waitFinished(at + 1));
    EXPECT_EQ(finished[at]->transfer_state(), 2);
    EXPECT_EQ(finished[at]->transferErrMsg, c.text);
    EXPECT_FALSE(finished[at]->isWaitingTransfer());
    usb("in")(sim);
    ++at;
  }
  EXPECT_FALSE(manager().isStartUploadTask());
  EXPECT_EQ(manager().uploadTaskArr()->size(), 4u) << "failed tasks stay in the queue";

  // The application ends; the next start finds every task waiting again.
  resetEngine();
  auto waiting = manager().requestUnFinishBackupList();
  EXPECT_EQ(waiting.size(), 4u);
  ASSERT_TRUE(waitFinished(4));
  for (const auto& name : names) EXPECT_EQ(bytesOf(diskRoot() / "我的相册" / name), bytesOf(library / name)) << name;
  EXPECT_FALSE(db().getUnFinishedTasksForUploadOrDownload(0));
  expectPostsOnUsedConnections();
}

// A run of the engine in a program of its own (velk_storage_queue_run), on
// this test's data folder and simulated router, with its standard output read
// as it comes.
class QueueRun {
 public:
  QueueRun(const sim::RouterState& router, const std::string& password, const fs::path& library,
           const std::vector<std::string>& files) {
    // The program reads every deployment value the test uses from its environment.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& k : config::keys()) vars[config::environmentName(k.key)] = config::value(k.key);
    std::vector<std::string> env;
    for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
    std::vector<std::string> args = {VELK_STORAGE_QUEUE_RUN, router.ssid, router.bssid, password, kQid, library.string()};
    args.insert(args.end(), files.begin(), files.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    auto pointers = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    auto argv = pointers(args);
    auto envp = pointers(env);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    fd_ = out[0];
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~QueueRun() {
    kill();
    if (fd_ >= 0) ::close(fd_);
  }
  bool started() const { return pid_ > 0; }
  // True once the program printed the line.
  bool told(const std::string& line) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) output_.append(buf, static_cast<std::size_t>(n));
    return output_.find(line + "\n") != std::string::npos;
  }
  const std::string& output() const { return output_; }
  // SIGKILL, as a phone ends an application; true when the run died of it.
  bool kill() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

// The application killed while an upload waits for the router's answer, with
// more queued behind it: the next start on the same data folder lists every
// unfinished task again and takes them through, whole.
TEST_F(TransferQueueTest, AKilledRunLosesNoTaskAndTheNextStartFinishesThem) {
  resetEngine();  // the engine runs in the other program until it is killed
  auto slow = sim::Fault::at(sim::FaultKind::Delay, kUpload).lasting(300).hits(1);
  sim.addFault(slow);
  const std::vector<std::string> names = {"IMG_0001.JPG", "IMG_0002.JPG", "VID_0003.MP4"};
  QueueRun run(sim.routerState(), sim.config().adminPassword, library, names);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(waitFor([&] { return run.told("queued 3"); }, 60)) << run.output();
  // The first file's POST has reached the router, which takes its time over it.
  ASSERT_TRUE(waitFor([&] { return sim.faults().empty(); }, 60));
  ASSERT_TRUE(run.kill());
  run.told("");
  EXPECT_EQ(run.output().find("finished"), std::string::npos) << run.output();
  EXPECT_FALSE(fs::exists(diskRoot() / "我的相册" / "IMG_0001.JPG"));

  // The next start: the same data folder, a new login.
  loginLocally();
  auto rows = db().getUnFinishedTasksForUploadOrDownload(0);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  const auto& listed = manager().requestUnFinishBackupList();
  ASSERT_EQ(listed.size(), 3u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(listed[i]->filename, names[i]);
  ASSERT_TRUE(waitFinished(3, 60));
  for (const auto& t : finished) EXPECT_EQ(t->transfer_state(), 1) << t->filename << " " << t->transferErrMsg;
  for (const auto& name : names) EXPECT_EQ(bytesOf(diskRoot() / "我的相册" / name), bytesOf(library / name)) << name;
  EXPECT_FALSE(db().getUnFinishedTasksForUploadOrDownload(0));
  auto done = db().getFinishedTasksForUploadOrDownload(0);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->size(), 3u);
}

// Deleting the running upload drops it, asks the router to drop its partial
// file and starts the next; the delete removes the rows.
TEST_F(TransferQueueTest, DeletingTheRunningUploadStartsTheNext) {
  sim.clearLog();
  auto tasks = queueUploads({"IMG_0001.JPG", "IMG_0002.JPG"});
  ASSERT_EQ(manager().currentUploadInfo(), tasks[0]);
  EXPECT_TRUE(manager().deleteTasks({tasks[0]}));
  EXPECT_NE(manager().currentUploadInfo(), tasks[0]);
  ASSERT_TRUE(waitFinished(1));
  EXPECT_EQ(finished[0], tasks[1]);
  EXPECT_TRUE(waitFor([&] {
    auto steps = uploadSteps();
    return std::count(steps.begin(), steps.end(), "clear") == 1;
  }));
  EXPECT_FALSE(fs::exists(diskRoot() / "我的相册" / "IMG_0001.JPG"));
  auto done = db().getFinishedTasksForUploadOrDownload(0);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->size(), 1u);
  EXPECT_FALSE(db().getUnFinishedTasksForUploadOrDownload(0));
}

// A router that wants a new login stops the queue with the task waiting.
TEST_F(TransferQueueTest, ALoginRequestStopsTheQueue) {
  VELKErrorRef asked;
  manager().needLoginBlock = [&](const VELKErrorRef& e) { asked = e; };
  sim.updateRouter([](sim::RouterState& r) { r.sessions.clear(); });
  auto tasks = queueUploads({"IMG_0001.JPG"});
  ASSERT_TRUE(waitFor([&] { return asked != nullptr; }));
  EXPECT_TRUE(asked->errorCode == 110001 || asked->errorCode == 110002) << asked->errorCode;
  EXPECT_EQ(tasks[0]->transfer_state(), 0);
  EXPECT_FALSE(manager().isStartUploadTask());
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_TRUE(finished.empty());
}

// Downloads land in the album; the cache folder is left empty; the router's
// token and ticket never go to another host.
TEST_F(TransferQueueTest, DownloadsLandInTheAlbum) {
  sim.updateRouter([](sim::RouterState& r) { sim::disk::root(r); });
  fs::copy_file(library / "drawing.jpg", diskRoot() / "我的相册" / "remote.jpg");
  fs::copy_file(library / "VID_0003.MP4", diskRoot() / "我的相册" / "remote clip.mp4");
  std::vector<VELKTransferTaskRef> tasks;
  // 10: the listing's figure until the reply tells the length.
  for (const auto& name : {"remote.jpg", "remote clip.mp4"}) tasks.push_back(downloadTask(name, 10));
  manager().requestUnFinishDownloadList();
  ASSERT_TRUE(db().addTasks(tasks));
  manager().addDownLoadTasks(tasks);
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
  ASSERT_TRUE(waitFinished(2));
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_EQ(bytesOf(library / "remote.jpg"), bytesOf(library / "drawing.jpg"));
  EXPECT_EQ(bytesOf(library / "remote clip.mp4"), bytesOf(library / "VID_0003.MP4"));
  EXPECT_EQ(tasks[1]->size, static_cast<std::int64_t>(fs::file_size(library / "VID_0003.MP4")));
  auto done = db().getFinishedTasksForUploadOrDownload(1);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->size(), 2u);
  auto cache = VELKFileManager::shareInstance().getFilePathInCache(velk::storage::kTransferCacheFolder);
  EXPECT_TRUE(fs::is_empty(*cache));

  // Another host: no token, no ticket.
  test::RawCaptureServer other("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  auto away = std::make_shared<VELKTransferTaskInfo>();
  away->filename = "away.jpg";
  away->transfer_type = 1;
  away->setUrl("http://127.0.0.1:" + std::to_string(other.port()) + "/away.jpg");
  ASSERT_TRUE(db().addTasks({away}));
  manager().addDownLoadTasks({away});
  ASSERT_TRUE(waitFinished(3));
  EXPECT_EQ(away->transfer_state(), 2);
  EXPECT_EQ(away->transferErrMsg, "下载失败");
  EXPECT_EQ(other.requestHead().find("token_id"), std::string::npos) << other.requestHead();
  EXPECT_EQ(other.requestHead().find("Cookie"), std::string::npos) << other.requestHead();
}

// A router that drops the connection in the middle of a reply without a
// length: the file is shorter than the router listed, so the task fails and
// leaves nothing in the album or the cache; its row waits for a retry, which
// brings the whole file.
TEST_F(TransferQueueTest, ADownloadCutShortFailsAndLeavesNothing) {
  const std::string whole = bytesOf(library / "VID_0003.MP4");
  ASSERT_GT(whole.size(), 1000u);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n";
  test::RawCaptureServer cut(head + whole.substr(0, whole.size() / 2));
  auto task = std::make_shared<VELKTransferTaskInfo>();
  task->filename = "cut clip.mp4";
  task->transfer_type = 1;
  task->size = static_cast<std::int64_t>(whole.size());
  task->setUrl("http://127.0.0.1:" + std::to_string(cut.port()) + "/cut.mp4");
  manager().requestUnFinishDownloadList();
  ASSERT_TRUE(db().addTasks({task}));
  manager().addDownLoadTasks({task});
  ASSERT_TRUE(waitFinished(1));
  EXPECT_EQ(task->transfer_state(), 2);
  EXPECT_EQ(task->transferErrMsg, "下载失败");
  EXPECT_EQ(task->size, static_cast<std::int64_t>(whole.size())) << "the listed size stays for the retry";
  EXPECT_FALSE(fs::exists(library / "cut clip.mp4")) << "nothing half-written in the album";
  auto cache = VELKFileManager::shareInstance().getFilePathInCache(velk::storage::kTransferCacheFolder);
  EXPECT_TRUE(fs::is_empty(*cache));
  EXPECT_FALSE(db().getFinishedTasksForUploadOrDownload(1));
  auto waiting = db().getUnFinishedTasksForUploadOrDownload(1);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->size(), 1u);

  // The retry, from a router that sends it all.
  test::RawCaptureServer full(head + whole);
  task->setUrl("http://127.0.0.1:" + std::to_string(full.port()) + "/cut.mp4");
  task->setTransfer_state(0);
  manager().addDownLoadTasks({task});
  ASSERT_TRUE(waitFinished(2));
  EXPECT_EQ(task->transfer_state(), 1);
  EXPECT_EQ(bytesOf(library / "cut clip.mp4"), whole);
}

// Automatic backup: the photos not yet backed up (not the video, whose switch
// is off, nor the photo queued by hand) go to "/我的相册" and are recorded;
// nothing goes without an account, through the cloud or without a token.
TEST_F(TransferQueueTest, AutomaticBackupTakesOnlyWhatIsNotBackedUp) {
  auto& backup = VELKStorageAutoUploadManager::shareManager();
  db().saveUserConfigInfoForCurrentUserAdnRouter({true, false});
  ASSERT_TRUE(db().addManualBackupRecordsWithFiles(
      {{photos::Library::urlForFileName("IMG_0002.JPG"), "IMG_0002.JPG", 0}}));

  // No router token: no client, nothing starts.
  const std::string token = VELKDataPersister::sharedInstance().getTokenId();
  VELKDataPersister::sharedInstance().saveTokenId("");
  backup.checkNeedAutoUpload();
  ASSERT_TRUE(waitFor([&] { return backup.totalNobackupTaskArray().has_value(); }));
  backup.checkNeedAutoUpload();
  EXPECT_FALSE(backup.hasHttpManager());
  EXPECT_FALSE(backup.isStartUploadTask());
  VELKDataPersister::sharedInstance().saveTokenId(token);

  sim.clearLog();
  backup.checkNeedAutoUpload();
  ASSERT_TRUE(waitFor([&] { return backup.totalNobackupTaskArray()->empty() && !backup.isStartUploadTask(); }, 20));
  for (const auto& name : {"IMG_0001.JPG", "drawing.jpg"})
    EXPECT_EQ(bytesOf(diskRoot() / "我的相册" / name), bytesOf(library / name)) << name;
  EXPECT_FALSE(fs::exists(diskRoot() / "我的相册" / "IMG_0002.JPG"));
  EXPECT_FALSE(fs::exists(diskRoot() / "我的相册" / "VID_0003.MP4"));
  auto recorded = db().getFinishedAutoBackupedFiles();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->size(), 2u);
  EXPECT_FALSE(db().getFinishedTasksForUploadOrDownload(0)) << "automatic uploads are not in the transfer list";

  // The next run's list leaves the recorded ones out.
  backup.resetForTesting();
  backup.checkNeedAutoUpload();
  ASSERT_TRUE(waitFor([&] { return backup.totalNobackupTaskArray().has_value(); }));
  EXPECT_TRUE(backup.totalNobackupTaskArray()->empty());

  // Not available: signed out, or the router managed through the cloud.
  for (int way = 0; way < 2; ++way) {
    backup.resetForTesting();
    auto account = VELKAccountManager::shareInstance().currentAccount();
    if (way == 0) {
      VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
    } else {
      VELKRouterManager::manager().currentRouter()->isLocalMode = false;
    }
    backup.checkNeedAutoUpload();
    loop().drain();
    EXPECT_FALSE(backup.isloadAsset());
    EXPECT_FALSE(backup.totalNobackupTaskArray().has_value());
    if (way == 0) VELKAccountManager::shareInstance().setCurrentAccount(account);
  }
}

// Every automatic upload takes the router's ticket and token as they are when
// it starts: a new login while one upload runs is what the next one sends.
TEST_F(TransferQueueTest, EachAutomaticUploadTakesTheRoutersTicketAndTokenAfresh) {
  auto& backup = VELKStorageAutoUploadManager::shareManager();
  const std::size_t photos = startAutomaticBackup();
  ASSERT_GE(photos, 2u);

  auto router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter;
  const std::string oldTicket = router->routerBindInfo->ticket;
  const std::string oldToken = VELKDataPersister::sharedInstance().getTokenId();
  ASSERT_FALSE(oldTicket.empty());
  auto slow = sim::Fault::at(sim::FaultKind::Delay, kUpload).lasting(5).hits(1);
  sim.addFault(slow);
  sim.clearLog();
  backup.checkNeedAutoUpload();
  // The first POST is at the router, which keeps it a while: the router is logged in to afresh meanwhile.
  ASSERT_TRUE(waitFor([&] { return sim.faults().empty(); }));
  sim.updateRouter([](sim::RouterState& r) { r.sessions.insert("fresh-session"); });
  router->routerBindInfo->ticket = "sid=fresh-session";
  VELKDataPersister::sharedInstance().saveTokenId("fresh-token");

  ASSERT_TRUE(waitFor([&] { return backup.totalNobackupTaskArray()->empty() && !backup.isStartUploadTask(); }, 30));
  auto posts = requests(kUpload);
  ASSERT_EQ(posts.size(), photos);
  EXPECT_EQ(posts[0].header("Cookie"), oldTicket);
  EXPECT_EQ(posts[0].header("token_id"), oldToken);
  for (std::size_t i = 1; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].header("Cookie"), "sid=fresh-session") << i;
    EXPECT_EQ(posts[i].header("token_id"), "fresh-token") << i;
  }
  auto recorded = db().getFinishedAutoBackupedFiles();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->size(), photos) << "every photo went";
}

// The upload reply's error number reads as every router reply's does: only a
// whole number 0 is a success.
TEST(TransferProtocolTest, TheUploadReplysErrorNumberIsReadAsTheRoutersOtherReplies) {
  struct Row {
    const char* body;
    std::optional<std::int64_t> code;  // none: success
    const char* text;
  };
  const Row rows[] = {
      {R"({"err_no":0})", std::nullopt, ""},
      {R"({"err_no":"0"})", std::nullopt, ""},
      {R"({"err_no":0.0})", std::nullopt, ""},
      {R"({"err_no":63,"err_des":"full"})", 63, "空间不足"},
      {R"({"err_no":"73"})", 73, "外设不可用"},
      {R"({"err_no":99})", 99, ""},
      {R"({"err_no":0.5})", -1, ""},
      {R"({"err_no":"abc"})", -1, ""},
      {R"({"err_no":"0abc"})", -1, ""},
      {R"({"err_no":1e308})", -1, ""},
      {R"({"err_no":-1e308})", -1, ""},
      {R"({"err_no":18446744073709551616})", -1, ""},
      {R"({"err_no":[0]})", -1, ""},
      {R"({"err_des":"no number"})", -1, ""},
      {R"([0])", -1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    velk::net::HttpResponse response;
    response.json = Json::parse(row.body);
    auto error = velk::storage::uploadReplyError(response, std::nullopt);
    if (!row.code) {
      EXPECT_FALSE(error);
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->type, VELKError::kTypeRouter);
    EXPECT_EQ(error->errorCode, *row.code);
    EXPECT_EQ(error->errorMsg, row.text);
  }
}

// Cache files keep to their folder whatever a router calls its files; header
// values that would break the part are refused before anything is sent.
TEST(TransferProtocolTest, NamesStayInsideAndHeadersStayWhole) {
  const std::pair<const char*, const char*> names[] = {
      {"a b.jpg", "a b.jpg"}, {"../../x.jpg", ".._.._x.jpg"}, {"..", "file"}, {".", "file"}, {"", "file"}};
  for (const auto& [in, out] : names) EXPECT_EQ(velk::storage::cacheFileName(in), out) << in;
  for (const char* bad : {"a\".jpg", "a\r\nX: y.jpg", "a\n.jpg"}) {
    EXPECT_FALSE(velk::storage::uploadRequest({"/我的相册", bad, 3, ""}, "1", std::string("abc"), std::nullopt)) << bad;
  }
  EXPECT_FALSE(velk::storage::uploadRequest({"/我的相册", "a.jpg", 3, ""}, "1\"", std::string("abc"), std::nullopt));
  EXPECT_TRUE(velk::storage::uploadRequest({"/我的 相册", "a.jpg", 3, ""}, "1", std::string("abc"), std::nullopt));
}

}  // namespace
}  // namespace velk::test
