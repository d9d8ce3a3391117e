/*
 * Sends a POST through libcurl and collects the reply in a memory block that is reused between
 * requests. Post empties the block, PostUrl builds a fresh handle and runs the transfer with its
 * redirects, and onWrite appends what arrives; Post then checks status and size and lends the
 * block to the caller. The handle outlives the transfer because the status is read from it
 * afterwards. Cancel sets an atomic flag that onProgress polls, and each new request clears it.
 */
#include "cloud_query/transport.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "cloud_query/buffers.h"

CMemBufFile::~CMemBufFile() {
  if (m_lpBuffer) Close();
}

// Writes at the current position over what is there; the file size moves only when the write ends
// beyond it. With 4096 bytes allocated, 10 bytes at position 4090 end at 4100, so the block grows
// first. A zero count succeeds even with a null pointer.
bool CMemBufFile::Write(const void* lpBuf, std::uint32_t nCount) {
  if (nCount == 0) return true;
  CQ_CHECK(lpBuf != nullptr, "lpBuf != NULL");
  const std::uint64_t end = std::uint64_t{m_nPosition} + nCount;
  if (end > 0xFFFFFFFFu) return false;
  if (end > m_nBufferSize && !GrowFile(static_cast<std::uint32_t>(end))) return false;
  CQ_CHECK(m_nPosition + nCount <= m_nBufferSize, "m_nPosition + nCount <= m_nBufferSize");
  CQ_CHECK(m_lpBuffer != nullptr, "lpMemTarget != NULL");
  std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
  m_nPosition += nCount;
  if (m_nPosition > m_nFileSize) m_nFileSize = m_nPosition;
  return true;
}

// Rounds the growth up to whole steps: with 4096 allocated, steps of 4096 and 5000 needed, (904 +
// 4095) / 4096 gives 1 step and 8192 bytes. The block may move, so pointers taken from buffer()
// before a growth no longer hold.
bool CMemBufFile::GrowFile(std::uint32_t needed) {
  if (needed <= m_nBufferSize) return true;
  CQ_CHECK(m_nGrowBytes != 0, "m_nGrowBytes != 0");
  const std::uint64_t steps = (std::uint64_t{needed} - m_nBufferSize + m_nGrowBytes - 1) / m_nGrowBytes;
  const std::uint64_t size = m_nBufferSize + steps * m_nGrowBytes;
  if (size > 0xFFFFFFFFu) return false;
  void* p = std::realloc(m_lpBuffer, static_cast<std::size_t>(size));
  if (!p) return false;  // the old buffer stays
  m_lpBuffer = static_cast<unsigned char*>(p);
  m_nBufferSize = static_cast<std::uint32_t>(size);
  return true;
}

// Shortening keeps the allocation for later writes and pulls the position back inside the file.
bool CMemBufFile::SetLength(std::uint32_t newLength) {
  if (newLength > m_nBufferSize && !GrowFile(newLength)) return false;
  if (m_nPosition > newLength) m_nPosition = newLength;
  m_nFileSize = newLength;
  return true;
}

// The object stays usable: the next growth passes realloc a null block, which makes a new
// allocation.
void CMemBufFile::Close() {
  CQ_CHECK(m_nFileSize <= m_nBufferSize, "m_nFileSize <= m_nBufferSize");
  m_nPosition = m_nBufferSize = m_nFileSize = 0;
  if (m_lpBuffer && m_bAutoDelete) std::free(m_lpBuffer);
  m_lpBuffer = nullptr;
}

namespace {

constexpr int kMaxRedirects = 5;

// Scheme, host and port of a URL, lower case; "" when it does not parse.
std::string originOf(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string out;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = std::string(scheme) + "://" + host + ":" + port;
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  const std::string oa = originOf(a);
  // Two URLs that do not parse both give "", which must not count as a match.
  return !oa.empty() && oa == originOf(b);
}

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlHttpClient::CurlHttpClient() { initialiseCurl(); }

CurlHttpClient::~CurlHttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::size_t CurlHttpClient::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<CurlHttpClient*>(self);
  const std::size_t n = size * count;
  // Summed in 64 bits; a total within the limit also means that n fits the 32-bit cast below.
  if (std::uint64_t{client->sink_.fileSize()} + n > kMaxReplyBytes) {
    client->tooLarge_ = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  return client->sink_.Write(data, static_cast<std::uint32_t>(n)) ? n : 0;
}

int CurlHttpClient::onProgress(void* self, long long, long long, long long, long long) {
  return static_cast<CurlHttpClient*>(self)->cancel_.load() ? 1 : 0;
}

bool CurlHttpClient::PostUrl(const std::string& url, const char* partName, const CSimpleBuffer& body, int timeoutMs) {
  if (curl_) {
    curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = nullptr;
  }
  sink_.SeekToBegin();
  cancel_ = false;
  tooLarge_ = false;
  if (url.empty()) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_ = curl;

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Connection: Keep-Alive");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);

  curl_mime* mime = nullptr;
  bool ok = true;
  if (!body.empty()) {
    if (partName && *partName) {
      std::vector<std::string> lines;
      cloud_query::SplitString(partName, "\n", lines);
      CQ_CHECK(!lines.empty(), "!split_data.empty()");
      mime = curl_mime_init(curl);
      curl_mimepart* part = mime ? curl_mime_addpart(mime) : nullptr;
      ok = part && curl_mime_name(part, lines[0].c_str()) == CURLE_OK &&
           curl_mime_data(part, reinterpret_cast<const char*>(body.data()), body.length()) == CURLE_OK;
      for (std::size_t i = 1; ok && i < lines.size(); ++i) {
        std::vector<std::string> pair;
        cloud_query::SplitString(lines[i], "=", pair);
        // A line that does not split into exactly two pieces fails the request before anything is
        // sent.
        if (pair.size() != 2) {
          ok = false;
          break;
        }
        curl_mimepart* file = curl_mime_addpart(mime);
        ok = file && curl_mime_name(file, pair[0].c_str()) == CURLE_OK &&
             curl_mime_filedata(file, pair[1].c_str()) == CURLE_OK;
      }
      if (ok) ok = curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime) == CURLE_OK;
    } else {
      // libcurl does not copy these bytes, so the body must stay in place until the last hop is
      // done. The explicit size lets it contain zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.length()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }
  if (!ok) {
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlHttpClient::onWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  // libcurl calls the progress function only when this is 0, and Cancel depends on that call.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlHttpClient::onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

  // The time-out bounds the whole transfer, redirects included: each hop gets
  // what is left of it (a time-out of 0 or less sets no bound).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto perform = [&]() -> CURLcode {
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A limit of 0 would mean libcurl's default rather than "no time left", so a spent budget
      // ends here. Of 3000 ms, a first hop that took 1200 leaves 1800 for the next.
      if (left.count() < 1) return CURLE_OPERATION_TIMEDOUT;
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    return curl_easy_perform(curl);
  };

  // Redirects are followed here rather than by libcurl: only to the same
  // scheme, host and port, with the same POST, at most kMaxRedirects times.
  // A redirect elsewhere is the reply itself.
  CURLcode rc = perform();
  for (int hop = 0; rc == CURLE_OK && hop < kMaxRedirects; ++hop) {
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) break;
    // Copied because the text belongs to the handle, which is used again below.
    const std::string next = location;
    if (!sameOrigin(url, next)) break;
    // Drops the redirect's own body so that the next hop's reply starts at offset 0; leaving the
    // loop above keeps that body instead.
    sink_.SetLength(0);
    sink_.SeekToBegin();
    curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
    rc = perform();
  }
  // Both lists are read during each hop, so they are freed only after the last one.
  curl_slist_free_all(headers);
  curl_mime_free(mime);
  return rc == CURLE_OK;
}

bool CurlHttpClient::Post(const std::string& url, const char* partName, const CSimpleBuffer& body, CSimpleBuffer& out,
                          int timeoutMs) {
  sink_.SetLength(0);
  if (!PostUrl(url, partName, body, timeoutMs)) return false;
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_RESPONSE_CODE, &status);
  // A redirect that was not followed, such as a 302 to another host, ends here as a failure, while
  // 300 still passes.
  if (status < 200 || status > 300) return false;
  if (sink_.fileSize() < 1) return false;
  out.Attach(sink_.buffer(), sink_.fileSize());
  return true;
}
