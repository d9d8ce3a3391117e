// The secure item store: small secrets kept between launches, one item per
// identifier, each a raw byte value. Items live as files of their own in
// <data root>/keychain/ (folder mode 0700, files 0600), named by the hexadecimal
// form of the identifier so that no identifier can name a path outside it.
// Writes take the folder's lock file (".lock"), which other programs on the
// same data folder share; a temporary file that a killed writer left behind is
// removed when a store is made.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace velk {

class SecureItemStore {
 public:
  // The application's store in <data root>/keychain.
  static SecureItemStore& standard();
  explicit SecureItemStore(std::filesystem::path folder);

  // The item's bytes; nullopt when there is no such item or it cannot be read
  // (then *why, when given, says which: Missing when there is no file, else
  // why the file that is there gave nothing: a FIFO or a device in its place
  // is not read, nor a file larger than paths::kReadLimit).
  std::optional<std::string> get(const std::string& identifier, paths::ReadError* why = nullptr) const;
  // Adds or replaces the item. The file is written only when its bytes differ
  // from the new ones. Returns false when the item could not be written.
  bool set(const std::string& identifier, std::string_view bytes);
  // Deletes the item; true when no item is left behind.
  bool reset(const std::string& identifier);

  // The file that holds an item (empty for an empty identifier).
  std::filesystem::path fileFor(const std::string& identifier) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  bool ensureFolder() const;
  std::filesystem::path lockFile() const;
  std::filesystem::path folder_;
  mutable std::mutex mu_;
};

// A handle on one item, as the persisters hold it: the value is loaded when the
// handle is made (the empty text when there is no item) and kept in memory.
class SecureItem {
 public:
  explicit SecureItem(std::string identifier, SecureItemStore& store = SecureItemStore::standard());

  const std::string& identifier() const { return identifier_; }
  const std::string& value() const { return value_; }
  // Whether the store holds the item (an empty value may be one), and whether
  // its file is there but could not be read (the value is then empty), and why.
  bool present() const { return present_; }
  bool unreadable() const { return readError_ != paths::ReadError::None && readError_ != paths::ReadError::Missing; }
  paths::ReadError readError() const { return readError_; }
  // The file that holds the item.
  std::filesystem::path file() const { return store_.fileFor(identifier_); }
  // Stores the bytes; nothing is written when they equal the held value.
  // Returns false when the store could not write them (the held value is kept).
  bool setValue(std::string_view bytes);
  // Deletes the item; the handle then holds the empty text. False when the
  // store could not delete it.
  bool reset();

 private:
  std::string identifier_;
  SecureItemStore& store_;
  std::string value_;
  bool present_ = false;
  paths::ReadError readError_ = paths::ReadError::None;
};

}  // namespace velk
