// A short-lived run of the storage engine for the tests that kill a run in
// the middle of its queue. It manages the router whose host and keys come
// from the environment (the test's simulator), logged in on its Wi-Fi, and
// queues uploads of the library's files as the transfer screens would: the
// rows first, then the queue. Then it runs until it is killed, telling on
// standard output what the queue does:
//   queued <n>         the rows are written and the queue started
//   finished <name> <state>
//
//   velk_storage_queue_run <ssid> <bssid> <admin password> <qid> <library> <file>...
#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "platform/photo_library.h"
#include "session/account.h"
#include "storage/task_manager.h"
#include "storage/usb_disk_manager.h"

namespace {

int fail(const std::string& why) {
  std::cerr << "velk_storage_queue_run: " << why << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Never outlive the test that started the run.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 7) return fail("usage: velk_storage_queue_run <ssid> <bssid> <admin password> <qid> <library> <file>...");
  auto& loop = velk::RunLoop::main();
  loop.bindToCurrentThread();
  velk::test::registerServices();
  velk::wifi::setNetworkOverride(velk::wifi::Network{argv[1], argv[2]});

  bool loggedIn = false, refused = false;
  VELKLoginManager::doLogin(
      argv[3], [&](const nlohmann::json&) { loggedIn = true; }, [&](const VELKErrorRef&) { refused = true; });
  if (!loop.runUntil([&] { return loggedIn || refused; }, 30) || !loggedIn) return fail("the login failed");
  loop.runUntil([] { return VELKRouterManager::manager().pendingDataRequests() == 0; }, 30);

  auto account = std::make_shared<VELKAccount>();
  account->qid = argv[4];
  account->username = "tester";
  VELKAccountManager::shareInstance().setCurrentAccount(account);
  velk::photos::Library::shared().setRoot(argv[5]);

  std::vector<VELKTransferTaskRef> tasks;
  for (int i = 6; i < argc; ++i) {
    const std::filesystem::path file = std::filesystem::path(argv[5]) / argv[i];
    auto t = std::make_shared<VELKTransferTaskInfo>();
    t->filename = argv[i];
    t->upload_path = "/我的相册";
    t->size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    t->setUrl(velk::photos::Library::urlForFileName(argv[i]));
    tasks.push_back(t);
  }
  auto& manager = VELKStorageTaskManager::shareManager();
  manager.uploadFinishBlock = [](const VELKTransferTaskRef& t) {
    std::cout << "finished " << t->filename << " " << t->transfer_state() << std::endl;
  };
  manager.requestUnFinishBackupList();
  if (!VELKUSBDiskManager::sharedUSBDiskManager().addTasks(tasks)) return fail("the rows were not written");
  manager.addUploadTasks(tasks);
  std::cout << "queued " << tasks.size() << std::endl;
  loop.run();
  return 0;
}
