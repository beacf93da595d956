/*
 * Simulates a cartridge reader as a drive with three files. Writes to the command file are cut
 * into blocks that change the cartridge bus, the flash or the firmware state, and later reads of
 * the marker and data files show the outcome. Public calls serialise on one mutex, and the helpers
 * ending in _locked expect it to be held already. A read or write first waits out its link time
 * without the lock, then applies due faults, looks the drive up, does its work and counts the
 * access. Which commands take effect depends on whether the boot loader or the application is
 * running.
 */
#include "sim/reader.h"

#include "device/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

namespace {

constexpr uint64_t kIdentityOffset = protocol::kIdentityOffset;
constexpr uint64_t kAnswerOffset = protocol::kChecksumAnswerOffset;

// Pads with zeros and cuts longer text to kTagBytes, so a text that fills the field leaves no
// terminating NUL. Readers of the tag must bound their length.
void set_tag(uint8_t *tag, const std::string &text)
{
    std::memset(tag, 0, protocol::kTagBytes);
    std::memcpy(tag, text.data(), std::min(text.size(), protocol::kTagBytes));
}

} // namespace

std::vector<uint8_t> default_application_image(int version)
{
    std::vector<uint8_t> image(reader_flash::kAppSize);
    // The version is mixed into the seed of a xorshift generator, so each version gets its own
    // repeatable contents. The tag is written last because it has to overwrite generated bytes.
    uint32_t x = 0x2545F491u ^ static_cast<uint32_t>(version);
    for (uint8_t &byte : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
    set_tag(image.data() + reader_flash::kAppTagOffset, reader_flash::kApplicationTagPrefix + std::to_string(version));
    return image;
}

// The flash initialiser reads options, not the moved-from parameter, and relies on options being
// declared before flashMemory. An image of any size but kAppSize, not just an empty one, is
// replaced by the default image.
Reader::Reader(Cartridge cartridge, ReaderOptions readerOptions)
    : bus(std::move(cartridge)), options(std::move(readerOptions)),
      flashMemory(options.applicationImage.size() == reader_flash::kAppSize ? options.applicationImage
                                                               : default_application_image(options.firmwareVersion))
{
    bootloaderRunning = options.startInBootloader;
    // Starting in the boot loader also sets the boot flag, so a restart stays there until a
    // SetFlag command clears it.
    bootFlag = options.startInBootloader;
    if (!options.startTag.empty())
        set_tag(tag, options.startTag);
    else if (bootloaderRunning)
        set_tag(tag, options.bootTag);
    else
        set_tag(tag, reader_flash::kApplicationTagPrefix + std::to_string(options.firmwareVersion));
}

Reader::File Reader::file_of(const std::string &name)
{
    if (name == protocol::kMarkerFile)
        return File::Marker;
    if (name == protocol::kCommandFile)
        return File::Command;
    if (name == protocol::kDataFile)
        return File::Data;
    return File::None;
}

// Has a side effect: while a replug is pending, each call uses up one of the failing look-ups.
// With 3 left, the next three calls fail and the fourth succeeds. An unplugged or bricked reader
// fails before that, without using any up.
bool Reader::look_up_locked()
{
    if (faultSet.unplugged || isBricked)
        return false;
    if (replugLookUpsLeft > 0) {
        --replugLookUpsLeft;
        return false;
    }
    return true;
}

void Reader::count_access_locked(bool dataRead)
{
    ++faultAccesses;
    if (dataRead)
        ++faultDataReads;
    trip_locked(dataRead);
}

// Compares the counts without advancing them, so it can run both before an access, to catch a
// limit of 0, and after one. With unplugAfterAccesses at 2, the second access still delivers its
// data, then the drive goes and the third fails. A negative limit means the fault is off.
void Reader::trip_locked(bool dataRead)
{
    // Once tripped, a counting fault is spent: set_unplugged(false) replugs
    // a working drive.
    if (faultSet.unplugAfterAccesses >= 0 && faultAccesses >= faultSet.unplugAfterAccesses) {
        unplug_locked();
        faultSet.unplugAfterAccesses = -1;
    }
    if (dataRead && faultSet.unplugAfterDataReads >= 0 && faultDataReads >= faultSet.unplugAfterDataReads) {
        unplug_locked();
        faultSet.unplugAfterDataReads = -1;
    }
}

void Reader::unplug_locked()
{
    // The cartridge is powered through the reader's USB port: pulled, it
    // loses what its registers held (save RAM switch, pages).
    if (!faultSet.unplugged)
        bus.power_on();
    faultSet.unplugged = true;
}

bool Reader::has_file(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The look-up comes first, so asking for an unknown name also uses up a pending replug
    // look-up.
    return look_up_locked() && file_of(name) != File::None;
}

int64_t Reader::file_size(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!look_up_locked())
        return -1;
    switch (file_of(name)) {
    case File::Marker: return kMarkerFileSize;
    case File::Command: return static_cast<int64_t>(lastBatch.size());
    case File::Data: return static_cast<int64_t>(kDataFileSize);
    case File::None: break;
    }
    return -1;
}

// Must be called without the mutex, which is not recursive. The lock is held only to fetch the
// read delay and is released before the sleep, so other threads can inspect or change the reader
// meanwhile.
void Reader::wait_for_link(uint32_t length, bool read)
{
    uint64_t delayUs = options.link.cost_us(length);
    if (read) {
        std::lock_guard<std::mutex> lock(mutex);
        delayUs += faultSet.readDelayUs;
    }
    if (delayUs)
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
}

// Faults and drive state are judged after the wait, so an unplug during the sleep makes this read
// fail. Reading at or past the end of a file returns 0 and still counts as a successful access;
// failed reads never advance the fault counts.
int64_t Reader::read_file(const std::string &name, uint64_t offset, void *buffer, uint32_t length)
{
    wait_for_link(length, true);
    std::lock_guard<std::mutex> lock(mutex);
    const File file = file_of(name);
    // A count of 0 lets not even the first access through.
    trip_locked(file == File::Data);
    if (!look_up_locked() || file == File::None || (!buffer && length)) {
        ++stats.failedAccesses;
        return -1;
    }
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int64_t result = 0;
    if (file == File::Marker) {
        result = read_marker_locked(offset, out, length);
    } else if (file == File::Command) {
        if (offset < lastBatch.size()) {
            result = static_cast<int64_t>(std::min<uint64_t>(length, lastBatch.size() - offset));
            std::memcpy(out, lastBatch.data() + offset, static_cast<size_t>(result));
        }
    } else {
        result = read_data_locked(offset, out, length);
    }
    if (result < 0) {
        ++stats.failedAccesses;
        return -1;
    }
    count_access_locked(file == File::Data);
    return result;
}

// Builds the bytes on demand from the current answer and tag; positions outside both read as zero.
// A read of 0x200 bytes at 0x8300 is cut to 0x100, because the file ends at 0x8400.
int64_t Reader::read_marker_locked(uint64_t offset, uint8_t *out, uint32_t length)
{
    ++stats.markerReads;
    if (offset >= kMarkerFileSize)
        return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, kMarkerFileSize - offset));
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = offset + i;
        uint8_t byte = 0;
        if (at >= kAnswerOffset && at < kAnswerOffset + sizeof answer)
            byte = answer[at - kAnswerOffset];
        else if (at >= kIdentityOffset && at < kIdentityOffset + sizeof tag)
            byte = tag[at - kIdentityOffset];
        out[i] = byte;
    }
    return n;
}

int64_t Reader::read_data_locked(uint64_t offset, uint8_t *out, uint32_t length)
{
    if (offset >= kDataFileSize)
        return 0;
    // The sum is formed in 64 bits from an offset already below the file size, so it cannot wrap.
    uint64_t end = std::min<uint64_t>(offset + length, kDataFileSize);
    if (faultSet.dataFailFrom >= 0) {
        const uint64_t failFrom = static_cast<uint64_t>(faultSet.dataFailFrom);
        if (offset >= failFrom)
            return -1;
        // A read that straddles the failing address is shortened rather than refused. With
        // dataFailFrom at 0x1000, 0x200 bytes from 0xF00 deliver 0x100, and the next read at
        // 0x1000 returns -1.
        end = std::min(end, failFrom);
    }
    // The application serves the cartridge only after initialise; the boot
    // loader never does.
    if (isInitialised && !bootloaderRunning)
        bus.read_range(offset, out, end - offset);
    else
        std::memset(out, 0xFF, static_cast<size_t>(end - offset));
    ++stats.dataReads;
    return static_cast<int64_t>(end - offset);
}

int64_t Reader::write_file(const std::string &name, const void *data, uint32_t length)
{
    wait_for_link(length, false);
    std::lock_guard<std::mutex> lock(mutex);
    // The limit is compared with the batches counted so far, before this one: a value of 3 accepts
    // three writes and refuses the fourth. That count restarts with clear_log, not with
    // set_faults.
    const bool readOnly = faultSet.commandReadOnly
                          || (faultSet.commandReadOnlyAfter >= 0
                              && stats.batches >= static_cast<uint64_t>(faultSet.commandReadOnlyAfter));
    trip_locked(false);
    if (!look_up_locked() || file_of(name) != File::Command || readOnly || (!data && length)
        || length > kMaxCommandFileSize) {
        ++stats.failedAccesses;
        return -1;
    }
    ++stats.batches;
    ++faultCommandWrites;
    count_access_locked(false);
    // The count was raised just above, so a dropCommand of 1 drops the first write after
    // set_faults. The caller still sees full success, while lastBatch and the command file keep
    // the previous batch.
    if (faultSet.dropCommand >= 0 && faultCommandWrites == faultSet.dropCommand) {
        ++stats.droppedBatches;
        return length;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    lastBatch.assign(bytes, bytes + length);
    stats.lastBatchSize = length;
    execute_batch_locked(lastBatch.data(), length);
    return length;
}

// Runs the blocks in order against live state, so blocks after a Restart in the same batch are
// handled by the firmware that restart brought up. With 512-byte blocks, a write of 1100 bytes
// gives two blocks and a 76-byte tail, which counts as one rejection.
void Reader::execute_batch_locked(const uint8_t *data, uint32_t length)
{
    uint32_t offset = 0;
    for (; offset + protocol::kBlockBytes <= length; offset += protocol::kBlockBytes) {
        // A reader that took itself down carries out nothing more.
        if (isBricked)
            return;
        const uint8_t *block = data + offset;
        if (!protocol::well_formed(block)) {
            ++stats.blocksRejected;
            continue;
        }
        ++stats.blocksExecuted;
        execute_block_locked(block);
    }
    if (offset < length)
        ++stats.blocksRejected;
}

void Reader::execute_block_locked(const uint8_t *block)
{
    const protocol::Command command = protocol::decode(block);
    // Dropping the oldest entry before adding keeps the log within its limit. Logging comes before
    // dispatch, so commands that end up ignored or refused are recorded too.
    if (log.size() >= kCommandLogLimit)
        log.pop_front();
    log.push_back(command);

    using protocol::BootCode;
    using protocol::CartridgeCode;
    // Cartridge commands belong to the application.
    if (!bootloaderRunning && command.is(CartridgeCode::Initialise)) {
        isInitialised = true;
        return;
    }
    if (!bootloaderRunning && command.is(CartridgeCode::BusWrite)) {
        bus.write16(command.address, command.value);
        return;
    }
    // From here on the commands are accepted under either firmware. Cartridge commands sent to the
    // boot loader match none of these tests and end in ignoredCommands.
    if (command.is(BootCode::SetFlag)) {
        bootFlag = protocol::boot_flag_of(command) != 0;
        return;
    }
    if (command.is(BootCode::Restart)) {
        restart_locked();
        return;
    }
    if (command.is(BootCode::UpdateInit)) {
        updateReady = true;
        return;
    }
    if (command.is(BootCode::Checksum)) {
        const uint16_t sum = flashMemory.checksum(command.address);
        // Stored low byte first: a sum of 0x1234 becomes 0x34, 0x12. The answer stays in the
        // marker file until the next Checksum command, even across restarts.
        answer[0] = static_cast<uint8_t>(sum);
        answer[1] = static_cast<uint8_t>(sum >> 8);
        return;
    }
    if (command.is(BootCode::Erase) || command.is(BootCode::Write)) {
        execute_flash_locked(command, block);
        return;
    }
    ++stats.ignoredCommands;
}

void Reader::execute_flash_locked(const protocol::Command &command, const uint8_t *block)
{
    const bool erase = command.is(protocol::BootCode::Erase);
    const bool inApp = FlashMemory::in_application(command.address);
    if (!bootloaderRunning) {
        ++stats.refusedFlashCommands;
        // Erasing the flash the application runs from takes it down.
        if (erase && inApp) {
            // The flash contents are left untouched here, so after a power cycle with the boot
            // flag clear the application can start again. A refused write, or an erase outside the
            // application, is only counted.
            isBricked = true;
            isInitialised = false;
        }
        return;
    }
    if (erase) {
        if (flashMemory.erase_bank(command.address))
            ++stats.erases;
        else
            ++stats.ignoredCommands;
        return;
    }
    if (flashMemory.write(command.address, block + protocol::kWriteDataOffset, command.count, faultSet.failingBank))
        ++stats.flashWrites;
    else
        ++stats.ignoredCommands;
}

// Restarting leaves the cartridge bus alone. The replug countdown is loaded afresh at each
// restart, so the drive then seems absent for that many look-ups.
void Reader::restart_locked()
{
    ++stats.restarts;
    start_firmware_locked();
    if (faultSet.replugAfterRestart > 0)
        replugLookUpsLeft = faultSet.replugAfterRestart;
}

// Shared by restart and power cycle. The boot flag is read but not cleared, so it survives both,
// and the cartridge must be initialised again before the data file shows its contents.
void Reader::start_firmware_locked()
{
    isInitialised = false;
    updateReady = false;
    const uint8_t *appTag = flashMemory.application_tag();
    const size_t prefix = std::strlen(reader_flash::kApplicationTagPrefix);
    // Only the prefix is compared, so any version suffix starts. An erased or partly written first
    // bank fails the test and leaves the boot loader in charge.
    if (!bootFlag && std::memcmp(appTag, reader_flash::kApplicationTagPrefix, prefix) == 0) {
        bootloaderRunning = false;
        std::memcpy(tag, appTag, sizeof tag);
    } else {
        bootloaderRunning = true;
        set_tag(tag, options.bootTag);
    }
}

// Clears the bricked state and any pending replug, but not the unplugged fault: a pulled reader
// stays absent until set_unplugged(false) or new faults restore it.
void Reader::power_cycle()
{
    std::lock_guard<std::mutex> lock(mutex);
    isBricked = false;
    replugLookUpsLeft = 0;
    bus.power_on();
    start_firmware_locked();
}

Cartridge Reader::cartridge()
{
    std::lock_guard<std::mutex> lock(mutex);
    return bus.cartridge();
}

// The initialised state is kept, so if the application had been initialised, the data file serves
// the new cartridge at once.
void Reader::insert(Cartridge cartridge)
{
    std::lock_guard<std::mutex> lock(mutex);
    bus.insert(std::move(cartridge));
}

// Goes straight to the bus, so it works without an initialise command, while unplugged, and
// without counting as an access.
uint8_t Reader::bus_read(uint32_t address)
{
    std::lock_guard<std::mutex> lock(mutex);
    return bus.read(address);
}

bool Reader::save_switched_on()
{
    std::lock_guard<std::mutex> lock(mutex);
    return bus.save_switched_on();
}

void Reader::bus_write16(uint32_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex);
    bus.write16(address, value);
}

std::vector<uint8_t> Reader::flash(uint32_t address, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex);
    return flashMemory.read(address, length);
}

std::vector<uint8_t> Reader::application_image()
{
    // Takes no lock itself, because flash() does and locking the mutex twice on one thread is not
    // allowed.
    return flash(reader_flash::kAppBase, reader_flash::kAppSize);
}

bool Reader::in_bootloader()
{
    std::lock_guard<std::mutex> lock(mutex);
    return bootloaderRunning;
}

bool Reader::boot_flag()
{
    std::lock_guard<std::mutex> lock(mutex);
    return bootFlag;
}

bool Reader::initialised()
{
    std::lock_guard<std::mutex> lock(mutex);
    return isInitialised;
}

bool Reader::update_started()
{
    std::lock_guard<std::mutex> lock(mutex);
    return updateReady;
}

bool Reader::bricked()
{
    std::lock_guard<std::mutex> lock(mutex);
    return isBricked;
}

std::string Reader::firmware_tag()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The length is bounded because a tag that fills the whole field has no NUL.
    return std::string(reinterpret_cast<const char *>(tag), strnlen(reinterpret_cast<const char *>(tag), sizeof tag));
}

uint8_t Reader::ssf2_page(int window)
{
    std::lock_guard<std::mutex> lock(mutex);
    return bus.page(window);
}

bool Reader::save_ram_mapped()
{
    std::lock_guard<std::mutex> lock(mutex);
    return bus.save_switched_on();
}

// Returns the live state, not just what was set: a counting fault that has tripped shows as -1,
// with unplugged true.
Faults Reader::faults()
{
    std::lock_guard<std::mutex> lock(mutex);
    return faultSet;
}

void Reader::set_faults(const Faults &faults)
{
    std::lock_guard<std::mutex> lock(mutex);
    const bool wasUnplugged = faultSet.unplugged;
    faultSet = faults;
    if (faults.unplugged && !wasUnplugged) {
        // The flag is lowered first so that unplug_locked sees a change from plugged to unplugged
        // and takes the cartridge's power. A reader that was already unplugged does not lose power
        // a second time.
        faultSet.unplugged = false;
        unplug_locked();
    }
    faultAccesses = 0;
    faultDataReads = 0;
    faultCommandWrites = 0;
    bus.set_save_faults(faults.dropSaveWrite, faults.stuckSaveBit);
}

// Plugging back in only makes the files visible again; the firmware is not restarted, and a
// bricked reader stays bricked.
void Reader::set_unplugged(bool unplugged)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (unplugged)
        unplug_locked();
    else
        faultSet.unplugged = false;
}

std::vector<CommandRecord> Reader::command_log()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<CommandRecord>(log.begin(), log.end());
}

std::vector<uint8_t> Reader::last_batch()
{
    std::lock_guard<std::mutex> lock(mutex);
    return lastBatch;
}

ReaderCounters Reader::counters()
{
    std::lock_guard<std::mutex> lock(mutex);
    return stats;
}

void Reader::clear_log()
{
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
    // Resetting the counters also restarts the batch count that commandReadOnlyAfter is measured
    // against. The last batch and the other fault counts are kept.
    stats = ReaderCounters();
}

} // namespace sim
