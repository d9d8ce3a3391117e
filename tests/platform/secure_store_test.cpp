/*
 * Exercises a store that keeps each secret item in a file of its own, and the handle that holds
 * one item's value in memory. Every test works in a fresh folder named after it under the data
 * root. Values go in through set and come back through get, while the file named by fileFor is
 * inspected directly for mode bits, inode and modification time. A second store on the same folder
 * stands for a new process, so whatever it reads must have come from disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/secure_store.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

class SecureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the path, so tests never share items; anything an earlier run
    // left there is removed first.
    root_ = paths::dataRoot() / ("secure-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  static struct stat statOf(const fs::path& p) {
    // The word struct is needed because the function stat hides the type of the same name. EXPECT
    // is used since ASSERT cannot return from a function with a result; on failure the zeroed
    // struct goes back.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
  }
  fs::path root_;
};

TEST_F(SecureStoreTest, ItemsKeepRawBytesInOwnerOnlyFiles) {
  fs::path folder = root_ / "keychain";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));  // made earlier with wider bits
  SecureItemStore store(folder);
  // The length is given because the text starts with a zero byte, where a plain C string would end
  // at once.
  const std::string bytes("\x00\x10\xff\x80 not text \n", 14);

  EXPECT_FALSE(store.get("ROUTER"));
  ASSERT_TRUE(store.set("ROUTER", bytes));
  EXPECT_EQ(store.get("ROUTER"), bytes);
  ASSERT_TRUE(store.set("router account storage", ""));
  EXPECT_EQ(store.get("router account storage"), "") << "an empty value is an item, not a missing one";

  // The mask drops the file type bits. The folder began as 0755, so 0700 shows that the store
  // narrowed an existing folder.
  EXPECT_EQ(statOf(folder).st_mode & 0777, 0700u);
  EXPECT_EQ(statOf(store.fileFor("ROUTER")).st_mode & 0777, 0600u);

  // A second store on the same folder (a new process) sees the same items.
  SecureItemStore again(folder);
  EXPECT_EQ(again.get("ROUTER"), bytes);

  EXPECT_TRUE(store.reset("ROUTER"));
  EXPECT_FALSE(store.get("ROUTER"));
  EXPECT_FALSE(fs::exists(store.fileFor("ROUTER")));
  EXPECT_TRUE(store.reset("ROUTER")) << "resetting a missing item is not an error";
}

TEST_F(SecureStoreTest, SettingEqualBytesDoesNotRewriteTheFile) {
  SecureItemStore store(root_ / "keychain");
  ASSERT_TRUE(store.set("VELKROUTER_IP", "cipher-1"));
  fs::path file = store.fileFor("VELKROUTER_IP");
  struct stat first = statOf(file);
  ASSERT_TRUE(store.set("VELKROUTER_IP", "cipher-1"));
  struct stat same = statOf(file);
  // Same inode and same times together mean the file was neither replaced nor written in place.
  EXPECT_EQ(first.st_ino, same.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, same.st_mtim.tv_nsec);
  EXPECT_EQ(first.st_mtim.tv_sec, same.st_mtim.tv_sec);
  ASSERT_TRUE(store.set("VELKROUTER_IP", "cipher-2"));
  // A changed value must arrive as a different file, not be written over the old one.
  EXPECT_NE(statOf(file).st_ino, first.st_ino);
  EXPECT_EQ(store.get("VELKROUTER_IP"), "cipher-2");
}

TEST_F(SecureStoreTest, NoIdentifierNamesAFileOutsideTheFolder) {
  fs::path folder = root_ / "keychain";
  SecureItemStore store(folder);
  // The sixth entry needs its length because of the zero byte inside it.
  const std::string hostile[] = {"../x", "../../etc/passwd", "/abs/path", ".", "..", "a/b", std::string("nul\0in", 6),
                                 "名字 with spaces"};
  for (const auto& id : hostile) {
    SCOPED_TRACE(id);
    // Each value carries its own identifier, so two identifiers sharing a file would show up when
    // all are read back below.
    ASSERT_TRUE(store.set(id, "v:" + id));
    EXPECT_EQ(store.fileFor(id).parent_path(), folder);
  }
  for (const auto& id : hostile) EXPECT_EQ(store.get(id), "v:" + id) << "identifiers are kept apart";
  std::size_t files = 0;
  // The walk starts at root_, one level above the store's folder, so that an item written as
  // "../x" would be counted too. Each match adds 1; the store's .lock file is left out.
  for (const auto& e : fs::recursive_directory_iterator(root_))
    files += e.is_regular_file() && e.path() != folder / ".lock";
  EXPECT_EQ(files, std::size(hostile)) << "every item is one file in the folder, none elsewhere";
  EXPECT_FALSE(fs::exists(root_ / "x"));

  // Identifiers that cannot name a file are refused, not truncated.
  EXPECT_FALSE(store.set("", "v"));
  // 500 bytes is beyond the 255 that common Linux file systems allow for one name.
  EXPECT_FALSE(store.set(std::string(500, 'a'), "v"));
  EXPECT_FALSE(store.get(""));
}

TEST_F(SecureStoreTest, AnItemHandleHoldsTheValueAndWritesOnlyChanges) {
  SecureItemStore store(root_ / "keychain");
  ASSERT_TRUE(store.set("ROUTER_LAST", "stored"));

  SecureItem existing("ROUTER_LAST", store);
  EXPECT_EQ(existing.value(), "stored") << "the value is loaded when the handle is made";

  SecureItem missing("router account storage", store);
  EXPECT_EQ(missing.value(), "");
  // True here means that nothing failed, not that something was written.
  EXPECT_TRUE(missing.setValue(""));
  EXPECT_FALSE(fs::exists(store.fileFor("router account storage"))) << "equal to the held empty text: no write";

  EXPECT_TRUE(missing.setValue("account"));
  EXPECT_EQ(store.get("router account storage"), "account");
  // Resetting through the handle clears both the held value and the stored item.
  existing.reset();
  EXPECT_EQ(existing.value(), "");
  EXPECT_FALSE(store.get("ROUTER_LAST"));

  EXPECT_EQ(SecureItemStore::standard().folder(), paths::dataRoot() / "keychain");
}

// A program killed while writing an item leaves its temporary file; the next
// store made on the folder removes it and leaves the items alone.
TEST_F(SecureStoreTest, TemporaryFilesOfAKilledWriterGoWhenAStoreIsMade) {
  fs::path folder = root_ / "keychain";
  fs::path litter;
  {
    // This store is gone before the leftover file is made, so only the making of the second store
    // can remove it.
    SecureItemStore store(folder);
    ASSERT_TRUE(store.set("ROUTER", "sealed"));
    litter = store.fileFor("ROUTER").string() + ".tmp-Ab12Cd";
  }
  ASSERT_TRUE(paths::writeFileAtomically(litter, "half a val"));
  SecureItemStore again(folder);
  EXPECT_FALSE(fs::exists(litter));
  EXPECT_EQ(again.get("ROUTER"), "sealed");
}

}  // namespace
}  // namespace velk
