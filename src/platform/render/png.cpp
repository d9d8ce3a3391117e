/*
 * Runs the rsvg-convert program on SVG text and hands back a PNG file or a reason for failure.
 * renderPng looks up the tool, checks the zoom, writes the SVG into a fresh PrivateDir, spawns the
 * converter with its error text sent to a file there, waits for it, and checks exit status and
 * signature before copying the picture out. Steps that fail return early with result.error set,
 * and ok turns true just before the final return.
 */
#include "platform/render/png.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/view/geometry.h"

extern char** environ;

namespace velk::ui {

namespace {

// A folder only the owner can enter, removed with everything in it when done.
class PrivateDir {
 public:
  // mkdtemp replaces the X characters in place, hence the writable, null-terminated copy. On
  // failure path_ stays empty, ok() answers false, and renderPng reads errno for the reason.
  PrivateDir() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / "velk-render-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();  // mkdtemp makes it 0700
  }
  ~PrivateDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the first owner still uses
  // it.
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool writeFile(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::string firstLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) return line;
  return "";
}

}  // namespace

std::optional<std::filesystem::path> findRsvgConvert() {
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry is skipped, so the current directory is not searched through one.
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / "rsvg-convert";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool hasPngSignature(const std::filesystem::path& path) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // A file shorter than eight bytes, or one that cannot be opened, fails the count test first.
  return in.gcount() == 8 && std::memcmp(head, kSignature, 8) == 0;
}

PngResult renderPng(const std::string& svg, const std::filesystem::path& path, double zoom) {
  PngResult result;
  auto tool = findRsvgConvert();
  if (!tool) {
    result.error = "rsvg-convert is not installed (Debian package librsvg2-bin)";
    return result;
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(zoom > 0 && zoom <= 16)) {
    result.error = "zoom out of range: " + formatNumber(zoom);
    return result;
  }
  // Lives until the function returns, so the early returns below also remove the folder and its
  // files.
  PrivateDir dir;
  if (!dir.ok()) {
    result.error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return result;
  }
  auto in = dir.path() / "picture.svg";
  auto out = dir.path() / "picture.png";
  auto errors = dir.path() / "errors.txt";
  if (!writeFile(in, svg)) {
    result.error = "cannot write " + in.string();
    return result;
  }

  std::vector<std::string> args = {tool->string(), "--format", "png", "--zoom", formatNumber(zoom),
                                   "--output", out.string(), in.string()};
  // argv points into the strings of args, which must therefore stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.error = std::string("cannot start rsvg-convert: ") + std::strerror(rc);
    return result;
  }
  int status = 0;
  // A signal arriving during the wait gives EINTR, and the wait is simply repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = std::string("waiting for rsvg-convert failed: ") + std::strerror(errno);
      return result;
    }
  }
  if (!WIFEXITED(status)) {
    result.error = "rsvg-convert ended by signal " + std::to_string(WTERMSIG(status));
    return result;
  }
  result.exitCode = WEXITSTATUS(status);
  if (result.exitCode != 0) {
    // Standard error was sent to this file, so its first line that isn't empty usually tells the
    // cause.
    std::string why = firstLine(errors);
    result.error = "rsvg-convert exited " + std::to_string(result.exitCode) + (why.empty() ? "" : ": " + why);
    return result;
  }
  if (!hasPngSignature(out)) {
    result.error = "rsvg-convert wrote no PNG";
    return result;
  }
  std::error_code ec;
  // A copy also works when the temporary folder lies on another filesystem, where a rename would
  // fail.
  std::filesystem::copy_file(out, path, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    result.error = "cannot write " + path.string() + ": " + ec.message();
    return result;
  }
  result.ok = true;
  return result;
}

bool writePng(const std::string& svg, const std::filesystem::path& path, double zoom) {
  return renderPng(svg, path, zoom).ok;
}

}  // namespace velk::ui
