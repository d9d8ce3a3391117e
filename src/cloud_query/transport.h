// The HTTP POST transport of the identification library, over libcurl: the
// reply is collected in a memory file that grows in steps of 4096 bytes and
// is read in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud_query/simple_buffer.h"

// A file in memory that only grows.
class CMemBufFile {
 public:
  explicit CMemBufFile(std::uint32_t growBytes = 4096) : m_nGrowBytes(growBytes) {}
  ~CMemBufFile();
  CMemBufFile(const CMemBufFile&) = delete;
  CMemBufFile& operator=(const CMemBufFile&) = delete;

  bool Write(const void* lpBuf, std::uint32_t nCount);
  bool SetLength(std::uint32_t newLength);
  bool GrowFile(std::uint32_t needed);
  void Close();

  const unsigned char* buffer() const { return m_lpBuffer; }
  std::uint32_t fileSize() const { return m_nFileSize; }
  std::uint32_t position() const { return m_nPosition; }
  std::uint32_t bufferSize() const { return m_nBufferSize; }
  void SeekToBegin() { m_nPosition = 0; }

 private:
  std::uint32_t m_nGrowBytes;
  std::uint32_t m_nPosition = 0;
  std::uint32_t m_nBufferSize = 0;
  std::uint32_t m_nFileSize = 0;
  unsigned char* m_lpBuffer = nullptr;
  std::int32_t m_bAutoDelete = 1;
};

class IHttpClient {
 public:
  // POSTs the body to the URL. With a form-part name the body is sent as a
  // multipart form: the first line of the name text names the body's part and
  // each further line "name=path" adds a file part. True when a non-empty
  // body came back with a status from 200 to 300; `out` then borrows the
  // client's bytes until its next request. The time-out bounds the connection
  // and the whole transfer, the redirects it follows included.
  virtual bool Post(const std::string& url, const char* partName, const CSimpleBuffer& body, CSimpleBuffer& out,
                    int timeoutMs) = 0;
  // Stops a running transfer at its next progress report (from any thread).
  virtual void Cancel() = 0;
  virtual ~IHttpClient() = default;
};

class CurlHttpClient : public IHttpClient {
 public:
  // Replies beyond this size are refused (the transfer fails).
  static constexpr std::uint32_t kMaxReplyBytes = 64u << 20;

  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  bool Post(const std::string& url, const char* partName, const CSimpleBuffer& body, CSimpleBuffer& out,
            int timeoutMs) override;
  void Cancel() override { cancel_ = true; }
  // Performs the transfer into the memory file; true when libcurl reports success.
  bool PostUrl(const std::string& url, const char* partName, const CSimpleBuffer& body, int timeoutMs);

 private:
  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
  static int onProgress(void* self, long long, long long, long long, long long);
  void* curl_ = nullptr;  // CURL*
  CMemBufFile sink_{4096};
  std::atomic<bool> cancel_{false};
  bool tooLarge_ = false;
};
