#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace velk::paths {

namespace fs = std::filesystem;

namespace {

// An environment value, treating an empty one as unset.
const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

fs::path homeFolder() {
  if (const char* home = envValue("HOME")) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

fs::path ensureFolder(fs::path dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path executableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

fs::path dataRoot() {
  if (const char* home = envValue("VELK_HOME")) return ensureFolder(home);
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = envValue("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    return ensureFolder(fs::path(xdg) / "velk");
  return ensureFolder(homeFolder() / ".local" / "share" / "velk");
}

fs::path documents() { return ensureFolder(dataRoot() / "Documents"); }

fs::path caches() { return ensureFolder(dataRoot() / "Caches"); }

fs::path resourceDir() {
  if (const char* dir = envValue("VELK_RESOURCES")) return dir;
  std::error_code ec;
  if (fs::path exe = executableFolder(); !exe.empty() && fs::is_directory(exe / "resources", ec))
    return exe / "resources";
#ifdef VELK_RESOURCE_DIR_DEFAULT
  return VELK_RESOURCE_DIR_DEFAULT;
#else
  return executableFolder() / "resources";
#endif
}

std::optional<fs::path> resource(const std::string& name, const std::string& type) {
  if (name.empty()) return std::nullopt;
  fs::path file = resourceDir() / (type.empty() ? name : name + "." + type);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  fs::path tmp = file;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  bool ok = true;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace velk::paths
