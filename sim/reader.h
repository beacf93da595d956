#pragma once
// The simulated cartridge reader: one state record behind a mutex, the three
// files of its drive, the cartridge bus (sim/cart_bus.h), the flash with its
// boot loader and application (sim/flash_memory.h), and faults on demand
// (sim/faults.h). It is meant to be at least as strict as a real reader:
// whatever a real reader would refuse or suffer, it refuses or suffers too,
// and shows it.
//
// Files (names, codes and offsets as device/protocol.h has them):
//   V-DRIVER.DMP  0x8400 bytes: command answers at kChecksumAnswerOffset (the
//                 bank checksum, little-endian), the identity block at
//                 kIdentityOffset (0x8000) whose first kTagBytes are the
//                 running firmware's tag
//   CMD.CMD       every whole-file write is one batch of 512-byte command
//                 blocks, carried out before the write returns; reads give
//                 the last batch. A write over kMaxCommandFileSize fails.
//   DUMP.ROM      0x80000000 bytes: byte A is the cartridge bus at address A,
//                 but only once the initialise command has run in the
//                 application; before that, and while the boot loader runs,
//                 every byte reads 0xFF
//
// Commands: a block whose lead byte or CRC-16/XMODEM is wrong is ignored and
// counted, and so is the tail of a write that is not a whole number of
// blocks. Cartridge commands (only while the application runs): Initialise
// (the cartridge keeps its registers), BusWrite (a 16-bit value to a
// cartridge address). Boot loader commands: SetFlag (the boot flag), Restart,
// UpdateInit, Erase (the application bank holding the address), Checksum (of
// the bank), Write (1 to kWriteChunk data bytes; NOR: bits only clear).
// Unknown codes are logged and ignored. The boot loader's banks can be read
// and checksummed but never erased or written.
//
// Flash: erase and write are carried out only by the boot loader. The running
// application refuses them and counts them; an erase of an application bank
// that reaches the running application leaves the reader bricked, as a real
// one that erased the code it runs from: it presents no files until it is
// power-cycled.
//
// Restart: with the boot flag set the boot loader runs (its tag, "BOOT_GEN301"
// unless ReaderOptions::bootTag says otherwise); otherwise the application
// runs and its tag is the 16 bytes at kAppTagOffset of application bank 0. An
// application without a "GEN_PCB02_FW" tag there cannot start, and the boot
// loader keeps running. Neither restart nor initialise reset the cartridge;
// only power_cycle, a new cartridge and an unplug (the cartridge is powered
// through the reader's USB port) do.

#include "device/protocol.h"
#include "device/reader_flash.h"
#include "sim/cart_bus.h"
#include "sim/cartridge.h"
#include "sim/faults.h"
#include "sim/flash_memory.h"
#include "sim/link_model.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kMarkerFileSize = protocol::kIdentityOffset + protocol::kIdentityBytes;
constexpr uint64_t kDataFileSize = 0x80000000u;
// The largest CMD.CMD the reader takes in one write: 128 command blocks.
constexpr uint32_t kMaxCommandFileSize = 128 * protocol::kBlockBytes;
// The command log keeps this many of the latest blocks.
constexpr size_t kCommandLogLimit = 65536;

struct ReaderOptions {
    // The running application's tag is "GEN_PCB02_FW" followed by this number
    // until the first restart.
    int firmwareVersion = 305;
    // Start in the boot loader instead of the application.
    bool startInBootloader = false;
    // When not empty: the tag of the firmware running at start (at most 16
    // bytes, NUL-padded), in place of the one the two options above give.
    std::string startTag;
    // The tag the boot loader reports (at most 16 bytes); another text than
    // "BOOT_GEN301" makes a foreign boot loader.
    std::string bootTag = reader_flash::kBootLoaderTag;
    // The application flash (reader_flash::kAppSize bytes); empty: default_application_image.
    std::vector<uint8_t> applicationImage;
    // What every read and write of the drive's files costs in time.
    LinkModel link;
};

// A well-formed block the reader took (the log keeps them, known codes or not).
using CommandRecord = protocol::Command;

struct ReaderCounters {
    uint64_t batches = 0;           // writes of CMD.CMD accepted (dropped ones included)
    uint64_t droppedBatches = 0;    // accepted writes of CMD.CMD that were never carried out
    uint64_t lastBatchSize = 0;     // bytes of the last accepted write of CMD.CMD
    uint64_t blocksExecuted = 0;    // well-formed blocks, known code or not
    uint64_t blocksRejected = 0;    // bad lead byte, bad CRC or a partial block
    uint64_t ignoredCommands = 0;   // well-formed blocks that did nothing: unknown code,
                                    // out of range, boot loader banks, cartridge commands in the boot loader
    uint64_t refusedFlashCommands = 0; // erase and write blocks that reached the running application
    uint64_t markerReads = 0;
    uint64_t dataReads = 0;
    uint64_t failedAccesses = 0;    // reads and writes refused (faults, missing files)
    uint64_t restarts = 0;
    uint64_t erases = 0;
    uint64_t flashWrites = 0;       // write-data blocks carried out
};

// The application image the simulated reader ships with: deterministic
// content with the tag "GEN_PCB02_FW<version>" at reader_flash::kAppTagOffset.
std::vector<uint8_t> default_application_image(int version);

class Reader {
public:
    explicit Reader(Cartridge cartridge = Cartridge(), ReaderOptions options = ReaderOptions());

    // --- the drive's files (names without a directory) ---
    // Each of these four calls is one look-up of the drive. Reads and writes
    // take the time the link model and the read delay say, outside the lock.
    bool has_file(const std::string &name);
    // The file's size, -1 when it is not there.
    int64_t file_size(const std::string &name);
    // Bytes delivered (fewer at the end of the file or before a failing
    // address), -1 when the read fails.
    int64_t read_file(const std::string &name, uint64_t offset, void *buffer, uint32_t length);
    // A whole-file write; CMD.CMD runs the batch before this returns.
    // Bytes accepted, -1 when the file cannot be written.
    int64_t write_file(const std::string &name, const void *data, uint32_t length);

    // --- inspection and control, for tests and front ends ---
    Cartridge cartridge();
    void insert(Cartridge cartridge);
    uint8_t bus_read(uint32_t address);
    // Save RAM is switched onto the bus (bit 0 of 0xA130F1's last write).
    bool save_switched_on();
    void bus_write16(uint32_t address, uint16_t value);
    std::vector<uint8_t> flash(uint32_t address, uint32_t length);
    std::vector<uint8_t> application_image();
    bool in_bootloader();
    bool boot_flag();
    bool initialised();
    bool update_started();            // an update init since the last restart
    bool bricked();                   // an erase reached the running application
    std::string firmware_tag();       // up to its first NUL
    uint8_t ssf2_page(int window);
    bool save_ram_mapped();
    // Power off and on: the reader starts as after a restart and the
    // cartridge loses its register state; a bricked reader comes back.
    void power_cycle();

    Faults faults();
    // Counting faults (unplug-after-..., drop-cmd) count from this call on.
    void set_faults(const Faults &faults);
    void set_unplugged(bool unplugged);

    std::vector<CommandRecord> command_log();
    std::vector<uint8_t> last_batch();
    ReaderCounters counters();
    void clear_log();

private:
    enum class File { None, Marker, Command, Data };
    static File file_of(const std::string &name);

    void start_firmware_locked();
    void restart_locked();
    void execute_batch_locked(const uint8_t *data, uint32_t length);
    void execute_block_locked(const uint8_t *block);
    void execute_flash_locked(const protocol::Command &command, const uint8_t *block);
    int64_t read_marker_locked(uint64_t offset, uint8_t *out, uint32_t length);
    int64_t read_data_locked(uint64_t offset, uint8_t *out, uint32_t length);
    // One look-up of the drive: false when its files are not there.
    bool look_up_locked();
    // Counts a successful access, then trip_locked.
    void count_access_locked(bool dataRead);
    // Unplugs the drive when a counting fault has reached its count.
    void trip_locked(bool dataRead);
    // The reader pulled: its files gone, the cartridge without power.
    void unplug_locked();
    void wait_for_link(uint32_t length, bool read);

    std::mutex mutex;
    CartBus bus;
    ReaderOptions options;
    Faults faultSet;
    FlashMemory flashMemory;
    uint8_t tag[protocol::kTagBytes] = {};
    uint8_t answer[2] = {};
    bool bootloaderRunning = false;
    bool bootFlag = false;
    bool updateReady = false;
    bool isInitialised = false;
    bool isBricked = false;
    int64_t replugLookUpsLeft = 0;
    // Counted from the last set_faults.
    int64_t faultAccesses = 0;
    int64_t faultDataReads = 0;
    int64_t faultCommandWrites = 0;
    std::vector<uint8_t> lastBatch;
    std::deque<CommandRecord> log;
    ReaderCounters stats;
};

} // namespace sim
