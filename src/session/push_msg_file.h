// The per-router push settings file: "rid_<router id>_push_msg.plist" in the
// documents folder, a dictionary of three texts: "type" (the do-not-disturb
// mode), "silence_start" and "silence_end" (four-digit times, hours then
// minutes). The do-not-disturb screen writes it; the device-token
// registration reads the window of the router under management.
//
// A router id comes from the account's data: only an id of letters, digits,
// "-", "_" and "." (not "." or "..") names a file; any other id has no file,
// so no id reads or writes outside the documents folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velk::push_msg {

inline constexpr const char* kFileNameFormatTail = "push_msg.plist";
inline constexpr const char* kTypeKey = "type";
inline constexpr const char* kSilenceStartKey = "silence_start";
inline constexpr const char* kSilenceEndKey = "silence_end";

// Whether the router id can name a file.
bool isPlainRouterId(const std::string& routerId);
// The file's path; none for an id that names no file or without a documents folder.
std::optional<std::filesystem::path> fileFor(const std::string& routerId);
bool exists(const std::string& routerId);
// The file's dictionary; none when it is absent, unreadable or no dictionary.
std::optional<nlohmann::json> read(const std::string& routerId);
// Writes the three keys at once (aside, then renamed). False when not written.
bool write(const std::string& routerId, int type, const std::string& start, const std::string& end);

}  // namespace velk::push_msg
