#pragma once
// The device link: finding the reader's drive, its identity, the command and
// data channel (CMD.CMD and DUMP.ROM) and the boot loader channel.
//
// Linux has no drive letters. The candidate volumes of the platform stand in
// for them: the first volume is drive D:, the second E:, and so on up to Z:
// (at most 23 volumes are looked at). A:, B: and C: are never present, as C:
// is the system disk on the reader's native platform. The scan rules keep
// their letter order, so "first match in the fixed order" is unchanged.

#include "device/protocol.h"
#include "device/reader_binding.h"

#include <cstdint>
#include <optional>
#include <string>

// Process-wide record of the found reader. driveRoot holds the root directory
// of the reader's volume (on Linux a path, not a letter and a colon), empty
// unless the last search succeeded. The letter and the root are for display;
// the channel reaches the reader only through device_binding.
struct DeviceState {
    char driveLetter;            // the volume's stand-in letter
    char driveRoot[4096];        // root directory of the reader's volume
    char firmwareTag[16 + 4];    // first 16 bytes of the identity block + 4 zero bytes
    char volumeLabel[19 + 1];    // at most 18 characters and a NUL, + 1 zero byte
    alignas(4096) uint8_t channelBuffer[1024];
};
extern DeviceState device_state;
// The reader the last find_device found; unbound after a failed search.
extern ReaderBinding device_binding;

// The 512-byte command block: lead 0x5A, class, code, address (LE32),
// count (LE16), value (LE16), reserved, CRC-16/XMODEM (high byte first).
struct CommandBlock {
    uint8_t bytes[512];
};
static_assert(sizeof(CommandBlock) == 512, "a command block is 512 bytes");

using protocol::kCommandFile;
using protocol::kDataFile;
using protocol::kIdentityOffset;
using protocol::kMarkerFile;

// --- discovery and identity ---
bool find_device(const char *start);

// A reader as a look at its volume finds it: the volume's root, its label
// and the firmware tag (up to its first NUL).
struct ReaderSighting {
    std::string root;
    std::string label;
    std::string firmwareTag;
};
// Whether the volume at `root` (a removable one) holds a reader that
// find_device would take there. Only reads: nothing is bound, kept or
// written, and DeviceState is left as it is, so that it may run beside an
// operation on another reader.
bool sight_reader(Platform &platform, const std::string &root, ReaderSighting &found);
// Lets go of the reader found (device_binding, boot_binding): the handle on
// its folder is closed, so that the drive can be ejected between operations;
// the next operation searches again.
void release_device();
int read_device_file(const char *path, void *buffer, uint32_t length, int32_t offset);
void copy_volume_label(char *dest);
void copy_firmware_tag(char *dest);

// --- command and data channel ---
// The CRC-16/XMODEM a command block of `blockLength` bytes carries in its
// last two: over every byte before them.
uint16_t command_block_crc(const uint8_t *block, int blockLength);
int write_device_file(const char *path, const void *buffer, uint32_t length);
// Frames every 512-byte block in place: lead byte 0x5A, CRC-16 in bytes 510
// and 511. False (nothing stamped) unless `length` is a non-zero multiple of 512.
bool stamp_command_blocks(uint8_t *blocks, uint32_t length);
int send_command_blocks(uint8_t *blocks, uint32_t length);
int init_device();

using DevReadFn = int (*)(uint32_t address, void *dest, uint32_t length);
using DevWriteFn = int (*)(const int32_t *addresses, const int32_t *values, int count);
// Entry-point slots, empty until init_device fills them.
extern DevReadFn dev_read;
extern DevWriteFn dev_write;

// While one lives, dev_read keeps DUMP.ROM open from one read to the next
// (reopened after a failed read or when the reader's path changes), so that
// an operation costs the device one open instead of one per read. Without
// one every read opens and closes the file. One at a time, on the thread
// that uses the channel; the file is closed when it goes.
class DataFileHold {
public:
    DataFileHold();
    ~DataFileHold();
    DataFileHold(const DataFileHold &) = delete;
    DataFileHold &operator=(const DataFileHold &) = delete;
};

// --- boot loader channel (own module state) ---
extern char boot_drive_letter;
extern char boot_device_tag[256];
// The reader the last boot_find_device found; every command goes to it.
extern ReaderBinding boot_binding;
bool boot_find_device();
// Looks for the bound reader after a restart: on its own mount, else on the
// one removable volume that is the same reader come back (see
// ReaderBinding::same_reader), its old root first. On success the binding,
// boot_drive_letter and boot_device_tag describe it; otherwise they are kept.
bool boot_find_again();
uint32_t boot_read_file(const char *path, void *buffer, uint32_t length, int32_t offset);
uint32_t boot_send(uint8_t *blocks, uint32_t length);
uint32_t boot_set_flag(int flag);
uint32_t boot_restart();
uint32_t boot_update_init();
uint32_t boot_erase(uint32_t address);
// The checksum the reader answers for the bank at `address`; none when the
// query could not be sent or its answer not read.
std::optional<uint16_t> boot_checksum(uint32_t address);
uint32_t boot_write(uint32_t address, const uint8_t *data, uint32_t length);
