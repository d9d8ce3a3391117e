// The query exchange: one request of the identification library (any bytes)
// carried to a service by HTTP POST, packed and encrypted under a 16-byte
// session key, and its reply. The key-exchange envelope (V6) seals a fresh
// session key to the service's public key; the service answers under it and
// may hand back a session id, a new key and its lifetime. The session envelope
// (skyvet::V11) then carries only the session id. VxQuery picks the envelope
// from the state of its key id's slot in V6KeyManager.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_query/buffers.h"
#include "cloud_query/ciphers.h"
#include "cloud_query/transport.h"

// What a key slot hands out.
struct KeyRecord {
  std::uint16_t session_id = 1;
  std::uint8_t cipher_id = EN_AES_ECB128;
  unsigned char session_key[kSessionKeyBytes] = {};
  std::uint32_t lifetime = 0;  // minutes
};

class V6KeyManager {
 public:
  enum {
    KEYID_CLOUD_SCAN = 0,
    KEYID_UPLOAD_TOKEN = 1,
    KEYID_V5UPDATE = 2,
    KEYID_PHONE_NUMBER_QUERY = 3,
    KEYID_SHAKE_GAME = 4,
    KEYID_MACQUERY = 5,
  };

  static V6KeyManager& instance();

  // Renews an expired slot (temporary, or older than its lifetime) with a new
  // random key before copying it out. False for a key id above 5.
  bool GetKey(int keyId, KeyRecord& key, int& temporary);
  // Stores a key the service confirmed, created now.
  bool SetKey(int keyId, const KeyRecord& key, std::time_t now);

  // The clock of the slots (the C library's by default); tests move it.
  static std::time_t Now();
  static void SetClockForTesting(std::function<std::time_t()> clock);
  // Every slot becomes a fresh temporary key, as at start.
  void ResetForTesting();

 private:
  V6KeyManager();
  struct Slot {
    KeyRecord key;
    std::int32_t temporary = 1;
    std::time_t created = 0;
  };
  void Renew(Slot& slot);
  Slot slots_[kKeyIdCount];
  MutexLock mutex_;
};

// The key-exchange envelope of one request.
class V6 {
 public:
  V6(int keyId, int asymAlgorithm, int symAlgorithm);
  bool EncodeRequest(const unsigned char* plain, std::size_t length, CSimpleBuffer& out);
  bool EncryptFile(const std::string& inPath, const std::string& outPath);
  bool DecodeResponse(const CSimpleBuffer& response, std::vector<std::uint8_t>& out);

 private:
  bool Header(std::uint32_t crc, bool packed, CSimpleBuffer& header);
  int key_id_;
  int is_temp_ = 0;
  KeyRecord key_;
  int asym_encrypt_algo_;
  int sym_algo_;
};

namespace skyvet {

class IVProto {
 public:
  virtual ~IVProto() = default;
  virtual void SetHttpClient(IHttpClient* client) = 0;
  virtual IHttpClient* GetHttpClient() = 0;
  virtual bool Encode(const unsigned char* plain, std::size_t length, const KeyRecord& key, CSimpleBuffer& out) = 0;
  // `status` is set when the service reported status 3 (a session it does not know).
  virtual bool Decode(const CSimpleBuffer& response, std::vector<std::uint8_t>& out, const KeyRecord& key,
                      bool& status) = 0;
  virtual bool Post(const std::string& url, const char* partName, const CSimpleBuffer& body, CSimpleBuffer& out,
                    int timeoutMs) = 0;
};

// The session envelope.
class V11 : public IVProto {
 public:
  void SetHttpClient(IHttpClient* client) override { client_ = client; }
  IHttpClient* GetHttpClient() override { return client_; }
  bool Encode(const unsigned char* plain, std::size_t length, const KeyRecord& key, CSimpleBuffer& out) override;
  bool Decode(const CSimpleBuffer& response, std::vector<std::uint8_t>& out, const KeyRecord& key,
              bool& status) override;
  bool Post(const std::string& url, const char* partName, const CSimpleBuffer& body, CSimpleBuffer& out,
            int timeoutMs) override;
  bool EncryptFile(const std::string& inPath, const std::string& outPath, const KeyRecord& key);

 private:
  IHttpClient* client_ = nullptr;
};

}  // namespace skyvet

class VxQuery {
 public:
  VxQuery(skyvet::IVProto* proto, int keyId, std::string partName);
  // True when a reply payload came back: `out` then holds it followed by one
  // zero byte. Files (when given) are encrypted into temporary copies that
  // travel as extra form parts; the caller's files are left as they are.
  bool Query(const std::string& url, std::string_view request, const std::vector<std::string>* files,
             std::vector<std::uint8_t>& out, int timeoutMs);

 private:
  // Encrypts each file into "<path>.bin" and names it in the form-part text.
  template <typename Cipher>
  bool PrepareUpload(const std::vector<std::string>& files, Cipher&& encrypt, std::string& partText,
                     std::vector<std::string>& made);
  skyvet::IVProto* proto_;
  int key_id_;
  std::string part_name_;
};
