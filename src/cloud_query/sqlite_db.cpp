#include "cloud_query/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloud_query {

struct KeptDatabase::Open {
  // Declared first, so that it closes last: closing a descriptor of a file
  // drops every lock the process holds on it, the connection's among them.
  struct Descriptor {
    int fd = -1;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  Database db;
  std::map<std::string, std::unique_ptr<Statement>> statements;

  explicit Open(const std::string& p) : path(p), db(p) {}
  // Whether the path still names the file this connection has open. The
  // descriptor keeps the file's number from being handed to a new file.
  bool stillThere() const {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == dev && now.st_ino == ino;
  }
};

KeptDatabase::KeptDatabase() = default;
KeptDatabase::~KeptDatabase() = default;

const Database* KeptDatabase::use(const std::string& path) {
  if (open_ && (open_->path != path || !open_->stillThere())) close();
  if (!open_) {
    if (path.empty()) return nullptr;
    auto fresh = std::make_unique<Open>(path);
    if (!fresh->db.open()) return nullptr;
    fresh->file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat id {};
    // A file that cannot be held is used for this operation only.
    if (fresh->file.fd < 0 || ::fstat(fresh->file.fd, &id) != 0) {
      open_ = std::move(fresh);
      open_->path.clear();  // never matches: opened again next time
      return &open_->db;
    }
    fresh->dev = id.st_dev;
    fresh->ino = id.st_ino;
    open_ = std::move(fresh);
  }
  settle();
  return &open_->db;
}

Statement& KeptDatabase::statement(const std::string& sql) {
  auto& slot = open_->statements[sql];
  if (!slot || !slot->ok()) slot = std::make_unique<Statement>(open_->db, sql);
  return *slot;
}

void KeptDatabase::settle() {
  if (!open_) return;
  for (auto& [sql, st] : open_->statements) st->finish();
  if (open_->db.open() && !sqlite3_get_autocommit(open_->db.get())) open_->db.exec("rollback");
}

void KeptDatabase::close() { open_.reset(); }

}  // namespace cloud_query
