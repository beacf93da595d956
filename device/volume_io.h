#pragma once
// What the Linux platform and its volume helper (mdreader-volume-io) say to
// each other. The helper is a process of its own that makes the system calls
// which may wait on a volume: a thread stuck in such a call, in the kernel,
// keeps the whole process from ending, a separate process does not (see
// volume_helpers.h). One request, one answer, each a message on a
// SOCK_SEQPACKET socket; a descriptor, when one goes along, rides with the
// message. The bytes read or written pass through a shared memory file.

#include <climits>
#include <cstdint>

namespace volume_io {

// The helper's fixed descriptors.
constexpr int kLinkFd = 3;   // its end of the socket
constexpr int kMemoryFd = 4; // the shared memory file

// The program's name, beside the program that starts it or in its runner folder.
constexpr const char kProgramName[] = "mdreader-volume-io";

enum class Op : uint32_t {
    // statx(base, path, flags, mask).
    Stat,
    // statx of the folder sent (AT_EMPTY_PATH) and of `path`, both with
    // `flags` and `mask`.
    StatFolderAndPath,
    // open(base, path, flags) of a folder; its descriptor comes back with
    // the answer.
    OpenFolder,
    // open(base, path, flags) of one of the reader's files, a regular file
    // with a single name, kept by the helper under the answer's `handle`.
    OpenFile,
    // `length` bytes at `offset` of the file under `handle`, into the shared
    // memory; `flags` 1 reads past the file cache with O_DIRECT.
    Read,
    // Closes the file under `handle`.
    Close,
    // Creates or empties the file in place, writes `length` bytes from the
    // shared memory, fsyncs and closes it.
    WriteDurable,
    // Nothing: its answer tells that the helper is through with every
    // earlier request, the descriptor it sent back and then closed included.
    Settle,
};

struct Request {
    Op op = Op::Stat;
    int32_t flags = 0;
    uint32_t mask = 0;
    uint32_t handle = 0;
    uint32_t length = 0;
    int64_t offset = 0;
    // The shared memory file's size now: the helper maps it anew when it grew.
    uint64_t memorySize = 0;
    // A folder descriptor rides with the request, and `path` is relative to
    // it; otherwise `path` is absolute.
    uint8_t hasBase = 0;
    char path[PATH_MAX] = {};
};

// What statx told: `ok` false when it failed.
struct Seen {
    uint8_t ok = 0;
    uint16_t mode = 0;
    uint32_t mask = 0;
    uint32_t nlink = 0;
    uint32_t deviceMajor = 0;
    uint32_t deviceMinor = 0;
    uint64_t inode = 0;
    uint64_t mountId = 0;
};

struct Answer {
    // The call's result: bytes read or written, a handle, 0 or -1.
    int64_t result = -1;
    int32_t error = 0;
    // For reads: whether O_DIRECT served it.
    uint8_t direct = 0;
    Seen seen[2];
};

} // namespace volume_io
