// The storage benchmark's upload runs in a process of its own: this program,
// started again with the flag below as its first argument.
#pragma once

namespace velk::bench {

inline constexpr const char* kStorageUploadChildFlag = "--storage-upload-child";

// The child's work: logs in, uploads the file once through the storage queue,
// prints its figures; the process's exit status.
int storageUploadChild(int argc, char** argv);

}  // namespace velk::bench
