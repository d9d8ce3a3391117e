// The repair of a damaged media database of 100,000 transfers and 300,000
// automatic-backup rows (4 KB pages, about 35 MB), as velk makes it when it
// opens the file (its check, the copy of every row it still gives into a
// new file, the damaged file set aside, the new one opened), beside SQLite's
// own copy of the same rows out of the sound file into a new one, in turns
// (bench/paired.h). Each turn repairs another of a few copies damaged at
// random (bytes changed in cells, a row id changed, a page written over
// another, leaves zeroed with sound ones between, an inner page changed, a
// page's head torn: tests/storage/seeded_damage.h).
// Counters: "repair_s" the repair's time, "bare_s" the copy's, "vs_bare" the
// copy's time over the repair's; "kept_share" the rows kept of the rows any
// read of the damaged files gives, over all of them, and "worst_share" the
// least of one file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "core/file_manager.h"
#include "platform/paths.h"
#include "storage/usb_disk_manager.h"
#include "tests/storage/seeded_damage.h"

namespace {

namespace fs = std::filesystem;
namespace seeded = velk::test::seeded;

constexpr int kPageSize = 4096;
constexpr int kDamagedFiles = 4;

struct RepairBench {
  bool ready = false;
  fs::path sound;
  seeded::Database written;
  std::vector<std::string> damaged;  // the bytes of each damaged copy
};

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const RepairBench& repairBench() {
  static const RepairBench b = [] {
    RepairBench out;
    out.sound = fs::path(std::getenv("VELK_HOME")) / "repair-bench-sound.sqlite";
    fs::remove(out.sound);
    std::mt19937 rng(2024);
    const auto written = seeded::write(out.sound, {100000, 300000, 0}, kPageSize, rng);
    if (!written) return out;
    out.written = *written;
    const auto pages = seeded::pagesOf(out.sound);
    velk::paths::ReadError why{};
    const std::string bytes = velk::paths::readFile(out.sound, why, std::size_t{1} << 30).value_or("");
    for (int i = 0; i < kDamagedFiles; ++i) {
      seeded::Bytes f{bytes, static_cast<std::size_t>(kPageSize)};
      for (int n = 2 + static_cast<int>(rng() % 5); n > 0; --n)
        seeded::damage(f, pages, static_cast<int>(rng() % seeded::kKinds), rng);
      out.damaged.push_back(std::move(f.bytes));
    }
    out.ready = !bytes.empty();
    return out;
  }();
  return b;
}

// The database's place and every file beside it (the copies set aside).
void clearDatabase(const fs::path& database) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(database.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(VELKUSBDiskManager::kDatabaseName))
      fs::remove_all(entry.path(), ec);
  }
}

// SQLite's copy of every row of the sound file into a new one, in one transaction.
bool bareCopy(const fs::path& sound, const fs::path& into) {
  fs::remove(into);
  sqlite3* db = nullptr;
  // (A database attached takes the connection's flags: it is made here.)
  bool ok = sqlite3_open_v2(sound.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            seeded::run(db, "attach database '" + into.string() + "' as bare; begin");
  for (std::size_t t = 0; t < seeded::kTableCount && ok; ++t) {
    ok = seeded::run(db, "create table bare." + seeded::quoted(t) + " as select * from main." + seeded::quoted(t));
  }
  ok = ok && seeded::run(db, "commit");
  sqlite3_close(db);
  return ok;
}

void BM_MediaDatabaseRepair400kRowsAgainstBareCopy(benchmark::State& state) {
  const RepairBench& b = repairBench();
  if (!b.ready) {
    state.SkipWithError("the database could not be written");
    return;
  }
  auto& manager = VELKUSBDiskManager::sharedUSBDiskManager();
  const fs::path database = *VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName);
  const fs::path copy = b.sound.string() + ".copy";
  velk::bench::Paired paired;
  std::size_t turn = 0, kept = 0, readable = 0;
  double worst = 1;
  int failures = 0;
  for (auto _ : state) {
    manager.closeForTesting();
    clearDatabase(database);
    writeFile(database, b.damaged[turn++ % b.damaged.size()]);
    const auto given = seeded::readable(database, b.written.ids);
    // The repair's warning goes to standard error: not among the figures.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    bool opened = false, copied = false;
    paired.turn([&] { opened = manager.connectToLocalMediaFilesDB(); }, [&] { copied = bareCopy(b.sound, copy); });
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null);
    manager.closeForTesting();
    failures += opened && copied ? 0 : 1;
    std::size_t fileKept = 0, fileReadable = 0;
    for (std::size_t t = 0; t < seeded::kTableCount; ++t) {
      fileReadable += given[t].size();
      if (const auto names = seeded::namesIn(database, t)) {
        const std::set<std::string> distinct(names->begin(), names->end());
        for (const auto& [name, ids] : given[t]) fileKept += distinct.contains(name) ? 1 : 0;
      }
    }
    kept += fileKept;
    readable += fileReadable;
    worst = std::min(worst, fileReadable ? static_cast<double>(fileKept) / static_cast<double>(fileReadable) : 1);
  }
  manager.closeForTesting();
  clearDatabase(database);
  fs::remove(copy);
  if (failures) state.SkipWithError("a repair or a copy failed");
  paired.report(state);
  const auto n = static_cast<double>(state.iterations());
  state.counters["repair_s"] = state.counters["ours_s"] / n;
  state.counters["bare_s"] = state.counters["bare_s"] / n;
  state.counters["kept_share"] = readable ? static_cast<double>(kept) / static_cast<double>(readable) : 0;
  state.counters["worst_share"] = worst;
}
BENCHMARK(BM_MediaDatabaseRepair400kRowsAgainstBareCopy)
    ->Iterations(kDamagedFiles)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
