// Where the application keeps its files and finds its resources.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velk::paths {

// $VELK_HOME, else $XDG_DATA_HOME/velk, else ~/.local/share/velk. Created on first use.
std::filesystem::path dataRoot();
std::filesystem::path documents();  // <data root>/Documents
std::filesystem::path caches();     // <data root>/Caches

// The folder of installed resources: $VELK_RESOURCES, else "resources" beside the
// running binary, else the build tree's resource folder.
std::filesystem::path resourceDir();
// A resource by name and type ("ca", "der" -> <resources>/ca.der); nullopt when absent.
std::optional<std::filesystem::path> resource(const std::string& name, const std::string& type);

// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);
// Replaces a file at once: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the target, so a reader sees the old or the
// new content, never a part. `mode` is the new file's permission bits. Returns
// false (and leaves the old file) on any error.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0644);

}  // namespace velk::paths
