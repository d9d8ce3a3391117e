/*
 * Answers GET requests for a short page and for downloads of zero bytes whose size comes from the
 * path. serve only sets up a download; the HTTP library then calls the content provider
 * repeatedly, and each call sends one chunk once it is due. The line rate and the page body are
 * process-wide state that the setters may change while requests run.
 */
#include "sim/web_pages.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace velk::sim::web {

namespace {

std::atomic<double> gLineMbit{0};
// Guards gDnsBody, which a setter may replace while serve copies it; the rate is atomic and needs
// no lock.
std::mutex gMu;
std::string gDnsBody = "dns test";

// The largest file served: 1 GiB.
constexpr std::size_t kMaxFile = std::size_t{1} << 30;
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

// Zero, negative, NaN and values from 1e6 up all become 0, no limit.
void setLineMbit(double mbit) { gLineMbit = mbit > 0 && mbit < 1e6 ? mbit : 0; }
double lineMbit() { return gLineMbit.load(); }
double lineBytesPerSecond() { return lineMbit() * 1000 * 1000 / 8; }

void setDnsTestBody(std::string body) {
  std::lock_guard<std::mutex> lock(gMu);
  gDnsBody = std::move(body);
}

bool serve(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET") return false;
  if (req.path == "/dns_test.html") {
    std::lock_guard<std::mutex> lock(gMu);
    res.set_content(gDnsBody, "text/html");
    return true;
  }
  static const std::string prefix = "/speedtest/";
  if (req.path.rfind(prefix, 0) != 0) return false;
  std::string name = req.path.substr(prefix.size());
  const auto dot = name.find(".bin");
  // The name must be digits up to a single final ".bin". At most 10 digits keeps std::stoull from
  // overflowing; 9999999999 still passes and is cut to kMaxFile.
  if (dot == std::string::npos || dot == 0 || dot + 4 != name.size() ||
      !std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot), [](char ch) { return ch >= '0' && ch <= '9'; }) ||
      dot > 10) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return true;
  }
  const std::size_t size = std::min<std::size_t>(std::stoull(name.substr(0, dot)), kMaxFile);
  const auto start = std::chrono::steady_clock::now();
  res.set_header("Cache-Control", "no-store");
  res.set_content_provider(size, "application/octet-stream",
                           [start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             static const std::string zeros(kChunk, '\0');
                             const double rate = lineBytesPerSecond();
                             if (rate > 0) {
                               // Paced: the bytes sent so far never run ahead of the line.
                               const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(static_cast<double>(offset) / rate));
                               // At 8 Mbit/s the rate is 1000000 bytes per second, so the chunk at
                               // offset 65536 waits until 65.5 ms after the start.
                               std::this_thread::sleep_until(due);
                             }
                             const std::size_t n = std::min(length, kChunk);
                             return sink.write(zeros.data(), n);
                           });
  return true;
}

}  // namespace velk::sim::web
