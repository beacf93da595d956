#pragma once
// The simulated cartridge reader: one state record behind a mutex, the three
// files of its drive, the cartridge bus, the flash with its boot loader and
// application, and faults on demand.
//
// Files (names as in device/device.h):
//   V-DRIVER.DMP  0x8400 bytes: command answers at offset 0 (the bank checksum,
//                 little-endian), the identity block at 0x8000 whose first 16
//                 bytes are the running firmware's tag
//   CMD.CMD       every whole-file write is one batch of 512-byte command
//                 blocks, carried out before the write returns; reads give
//                 the last batch
//   DUMP.ROM      0x80000000 bytes: byte A is the cartridge bus at address A
//
// Bus: an empty slot reads 0xFF. ROM from address 0 (up to 4 MiB; addresses
// past the ROM's end read 0xFF, there is no mirroring). Save RAM sits on the
// odd bytes from 0x200001 (even bytes and bytes past its end read 0xFF); on
// ROMs over 2 MiB it is mapped over the ROM by bit 0 of a write to 0xA130F1,
// on smaller ones it is always visible. SSF2 cartridges: a write to 0xA130F3,
// F5, ..., FF selects the 512 KiB page of window 1 to 7; window 0 always shows
// page 0; pages past the ROM read 0xFF. Initialise and restart put the pages
// back to identity and unmap the save RAM. Writes to the save RAM store the
// low byte of the value.
//
// Commands: a block whose lead byte (0x5A) or CRC-16/XMODEM is wrong is
// ignored and counted, and so is the tail of a write that is not a whole
// number of blocks. Class 0x13 (only while the application runs): 0x01
// initialise, 0x06 write a 16-bit value to a cartridge address (registers take
// the low byte). Class 0xF0: 0x07 boot flag (byte 4), 0xFF restart, 0x0A
// update init, 0xE0 erase the application bank holding the address, 0xE2 bank
// checksum, 0xE4 write 1 to 256 data bytes (NOR: bits only clear). Unknown
// codes are logged and ignored. The boot loader's banks can be read and
// checksummed but never erased or written.
//
// Restart: with the boot flag set the boot loader runs ("BOOT_GEN301");
// otherwise the application runs and its tag is the 16 bytes at
// kAppTagOffset of application bank 0. An application without a
// "GEN_PCB02_FW" tag there cannot start, and the boot loader keeps running.

#include "sim/cartridge.h"
#include "sim/flash_layout.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kMarkerFileSize = 0x8000 + 1024;
constexpr uint64_t kDataFileSize = 0x80000000u;
constexpr const char *kBootloaderTag = "BOOT_GEN301";
constexpr const char *kApplicationTagPrefix = "GEN_PCB02_FW";

struct ReaderOptions {
    // The running application's tag is "GEN_PCB02_FW" followed by this number
    // until the first restart.
    int firmwareVersion = 305;
    // Start in the boot loader instead of the application.
    bool startInBootloader = false;
    // When not empty: the tag of the firmware running at start (at most 16
    // bytes, NUL-padded), in place of the one the two options above give.
    std::string startTag;
    // The application flash (kAppSize bytes); empty: default_application_image.
    std::vector<uint8_t> applicationImage;
};

struct Faults {
    bool unplugged = false;              // the drive's files are gone
    int64_t unplugAfterDataReads = -1;   // unplug once this many DUMP.ROM reads have succeeded
    bool commandReadOnly = false;        // CMD.CMD cannot be written
    int64_t commandReadOnlyAfter = -1;   // ... once this many batches have been accepted
    int64_t dataFailFrom = -1;           // DUMP.ROM reads fail from this address on
    int failingBank = -1;                // application bank (0..24) whose writes never stick
    uint32_t readDelayUs = 0;            // delay of every file read, as a USB link adds
};

struct CommandRecord {
    uint8_t commandClass;
    uint8_t code;
    uint32_t address;
    uint16_t count;
    uint16_t value;
};

struct ReaderCounters {
    uint64_t batches = 0;           // writes of CMD.CMD accepted
    uint64_t lastBatchSize = 0;     // bytes of the last accepted write of CMD.CMD
    uint64_t blocksExecuted = 0;    // well-formed blocks, known code or not
    uint64_t blocksRejected = 0;    // bad lead byte, bad CRC or a partial block
    uint64_t ignoredCommands = 0;   // well-formed blocks that did nothing: unknown code,
                                    // out of range, boot loader banks, cartridge commands in the boot loader
    uint64_t markerReads = 0;
    uint64_t dataReads = 0;
    uint64_t failedAccesses = 0;    // reads and writes refused (faults, missing files)
    uint64_t restarts = 0;
    uint64_t erases = 0;
    uint64_t flashWrites = 0;       // write-data blocks carried out
};

// The application image the simulated reader ships with: deterministic
// content with the tag "GEN_PCB02_FW<version>" at kAppTagOffset.
std::vector<uint8_t> default_application_image(int version);

class Reader {
public:
    explicit Reader(Cartridge cartridge = Cartridge(), ReaderOptions options = ReaderOptions());

    // --- the drive's files (names without a directory) ---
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
    void bus_write16(uint32_t address, uint16_t value);
    std::vector<uint8_t> flash(uint32_t address, uint32_t length);
    std::vector<uint8_t> application_image();
    bool in_bootloader();
    bool boot_flag();
    bool initialised();
    bool update_started();            // an update init since the last restart
    std::string firmware_tag();       // up to its first NUL
    uint8_t ssf2_page(int window);
    bool save_ram_mapped();

    Faults faults();
    void set_faults(const Faults &faults);
    void set_unplugged(bool unplugged);

    std::vector<CommandRecord> command_log();
    std::vector<uint8_t> last_batch();
    ReaderCounters counters();
    void clear_log();

private:
    enum class File { None, Marker, Command, Data };
    static File file_of(const std::string &name);

    void restart_locked();
    void reset_bus_locked();
    void execute_batch_locked(const uint8_t *data, uint32_t length);
    void execute_block_locked(const uint8_t *block);
    uint8_t bus_read_locked(uint32_t address) const;
    void bus_write_locked(uint32_t address, uint16_t value);
    bool save_visible_locked() const;
    bool files_present_locked() const;

    std::mutex mutex;
    Cartridge cart;
    ReaderOptions options;
    Faults faultSet;
    std::vector<uint8_t> flashBytes;
    uint8_t tag[16] = {};
    uint8_t answer[2] = {};
    bool bootloaderRunning = false;
    bool bootFlag = false;
    bool updateReady = false;
    bool isInitialised = false;
    bool saveMapped = false;
    uint8_t pages[8] = {};
    std::vector<uint8_t> lastBatch;
    std::vector<CommandRecord> log;
    ReaderCounters stats;
};

} // namespace sim
