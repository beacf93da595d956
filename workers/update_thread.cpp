#include "workers/update_thread.h"

#include "cart/visible_text.h"
#include "device/device.h"
#include "device/reader_flash.h"
#include "device/reader_lock.h"
#include "firmware/firmware_package.h"
#include "workers/reader_busy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using reader_flash::kApplicationTagPrefix;
using reader_flash::kApplicationTagPrefixLength;
using reader_flash::kBootLoaderTag;
using reader_flash::kBootLoaderTagLength;
using reader_flash::kTagLength;
// "GEN_PCB02_FW3": the application of an older version of the package's kind.
constexpr size_t kKindLength = 13;

constexpr int kRestartSeconds = 5;
constexpr int kSecondMs = 1000;
constexpr int kEraseMs = 100;
// After a restart the reader is looked for every kPollMs until it answers
// with the expected firmware, for at most kFindAgainMs by the clock.
constexpr int kPollMs = 250;
constexpr int kFindAgainMs = 10000;

uint32_t bank_address(int bank)
{
    return reader_flash::kAppBase + static_cast<uint32_t>(bank) * kFirmwareBankSize;
}

// The version is the decimal number right after "GEN_PCB02_FW"; a tag
// without digits there counts as version 0, one of another kind as -1.
int tag_version(const char *tag)
{
    if (std::memcmp(tag, kApplicationTagPrefix, kApplicationTagPrefixLength) != 0)
        return -1;
    int version = 0;
    for (size_t i = kApplicationTagPrefixLength; i < kTagLength && tag[i] >= '0' && tag[i] <= '9'; ++i)
        version = version * 10 + (tag[i] - '0');
    return version;
}

// The running application is the package's version or newer.
bool is_up_to_date(const char *tag)
{
    const int version = tag_version(tag);
    return version >= 0 && version >= tag_version(package_tag);
}

// An older application of the package's kind, or the boot loader itself.
bool is_supported_kind(const char *tag)
{
    return std::memcmp(tag, package_tag, kKindLength) == 0
        || std::memcmp(tag, kBootLoaderTag, kBootLoaderTagLength) == 0;
}

// Every block is asked, even after a mismatch.
bool boot_loader_matches()
{
    bool matches = true;
    for (int i = 0; i < kBootCheckBlocks; ++i) {
        const uint32_t address = reader_flash::kFlashBase + static_cast<uint32_t>(i) * kFirmwareBankSize;
        if (boot_checksum(address) != boot_check_values[i])
            matches = false;
    }
    return matches;
}

void sleep_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

qint64 steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

UpdateThread::UpdateThread(QObject *parent)
    : QThread(parent)
    , sleeper(sleep_ms)
    , clock(steady_ms)
{
    register_message_kind();
}

void UpdateThread::set_sleeper(Sleeper newSleeper)
{
    sleeper = newSleeper ? std::move(newSleeper) : Sleeper(sleep_ms);
}

void UpdateThread::set_clock(Clock newClock)
{
    clock = newClock ? std::move(newClock) : Clock(steady_ms);
}

void UpdateThread::set_confirmation(Confirmation newConfirmation)
{
    confirmation = std::move(newConfirmation);
}

void UpdateThread::pause(int ms)
{
    sleeper(ms);
}

bool UpdateThread::wait_for_tag(const char *expected, size_t length)
{
    // Bounded by the clock, not by the number of looks: one look at a volume
    // that does not answer takes up to the answer limit by itself. The pauses
    // count as well, so a sleeper that does not sleep still ends the wait.
    const qint64 start = clock();
    qint64 paused = 0;
    QString answered;
    for (;;) {
        if (boot_find_again()) {
            if (std::strncmp(boot_device_tag, expected, length) == 0)
                return true;
            answered = QString::fromUtf8(boot_device_tag, static_cast<int>(qstrnlen(boot_device_tag, kTagLength)));
        }
        const qint64 spent = std::max(clock() - start, paused);
        if (spent >= kFindAgainMs)
            break;
        const int step = static_cast<int>(std::min<qint64>(kPollMs, kFindAgainMs - spent));
        pause(step);
        paused += step;
    }
    if (!answered.isEmpty())
        emit log(MessageKind::Information, tr("Device: ") + visible_text(answered));
    return false;
}

void UpdateThread::finish(int ile, int max, int err)
{
    // The reader's drive may be ejected once the update has ended.
    release_device();
    emit set_progress(ile, max);
    emit error(err);
}

void UpdateThread::run()
{
    missing = false;
    notStarted = false;
    emit log(MessageKind::Information, tr("Start Update firmware."));
    if (!boot_find_device()) {
        missing = true;
        emit log(MessageKind::Failure, tr("Can not found device Driver."));
        finish(1, 1, 0);
        return;
    }
    // The lock of the reader the search bound, which follows it wherever it
    // comes back after a restart.
    std::unique_ptr<ReaderLock> lock = std::make_unique<ReaderLock>(boot_binding.root());
    if (!lock->held()) {
        emit log(MessageKind::Failure, reader_busy_line(*lock));
        finish(1, 1, 0);
        return;
    }
    // boot_device_tag always ends in zeros after its 16 tag bytes.
    const char *tag = boot_device_tag;
    const QString readerFirmware = QString::fromUtf8(tag, static_cast<int>(qstrnlen(tag, kTagLength)));
    const QString packageFirmware =
        QString::fromLatin1(package_tag, static_cast<int>(qstrnlen(package_tag, sizeof package_tag)));
    emit log(MessageKind::Information, tr("Device: ") + visible_text(readerFirmware));
    emit log(MessageKind::Information, tr("Firmware of this package: ") + packageFirmware);

    if (is_up_to_date(tag)) {
        emit log(MessageKind::Information, tr("Device not need update firmware."));
        finish(1, 1, 1);
        return;
    }
    if (!is_supported_kind(tag)) {
        emit log(MessageKind::Failure, tr("Device not support."));
        finish(1, 1, 0);
        return;
    }
    // Nothing has been sent to the reader yet: only its files were read.
    if (confirmation && !confirmation(UpdateOffer{readerFirmware, packageFirmware})) {
        notStarted = true;
        emit log(MessageKind::Information, tr("The update was not started; nothing was sent to the reader."));
        finish(1, 1, kNotStarted);
        return;
    }
    if (!boot_loader_matches()) {
        emit log(MessageKind::Failure, tr("Bootloader not support"));
        finish(1, 1, 0);
        return;
    }

    // Erasing while the application runs would leave the reader without
    // firmware: both blocks must have gone out and the boot loader must
    // answer, wherever the reader's drive came back, before anything is erased.
    emit log(MessageKind::Information, tr("Try reboot to bootloader please wait...."));
    const bool restartSent = boot_set_flag(1) != 0 && boot_restart() != 0;
    if (restartSent) {
        emit log(MessageKind::Information, tr("System reboot, please wait 5 s...."));
        for (int n = kRestartSeconds - 1; n >= 0; --n) {
            pause(kSecondMs);
            emit log(MessageKind::Information, tr("System reboot....") + QString::number(n) + QLatin1String("s"));
        }
    }
    if (!restartSent || !wait_for_tag(kBootLoaderTag, kBootLoaderTagLength)) {
        emit log(MessageKind::Failure, tr("The reader did not restart into its boot loader; nothing was written."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, 0);
        return;
    }

    // Back in its boot loader the reader may stand at another mount: it is
    // locked there before anything is sent to it, and nobody may have it.
    if (boot_binding.root() != lock->root()) {
        auto moved = std::make_unique<ReaderLock>(boot_binding.root());
        if (!moved->held()) {
            emit log(MessageKind::Failure, reader_busy_line(*moved));
            emit log(MessageKind::Information, tr("Running the update again is safe."));
            finish(1, 1, 0);
            return;
        }
        lock = std::move(moved);
    }

    emit log(MessageKind::Information, tr("Start update firmware."));
    if (boot_update_init() == 0) {
        emit log(MessageKind::Failure, tr("Update init error."));
        finish(100, 100, 0);
        return;
    }

    emit log(MessageKind::Information, tr("Updating..."));
    boot_erase(bank_address(0));
    pause(kEraseMs);

    // Highest bank first, so bank 0, erased above, is the last one written.
    int done = 1;
    for (int bank = kFirmwareBanks - 1; bank >= 0; --bank) {
        const uint32_t address = bank_address(bank);
        if (boot_checksum(address) != bank_check_values[bank]) {
            boot_erase(address);
            pause(kEraseMs);
            boot_write(address, firmware_image + bank * kFirmwareBankSize, kFirmwareBankSize);
            if (boot_checksum(address) != bank_check_values[bank]) {
                emit log(MessageKind::Failure, tr("Error Write Firmware: ") + QString::number(bank));
                emit log(MessageKind::Failure, tr("Upgrade firmware failed!"));
                finish(1, 1, 0);
                return;
            }
            emit log(MessageKind::Information, tr("Update success for bank: ") + QString::number(bank));
        }
        emit set_progress(done, kFirmwareBanks);
        ++done;
    }

    // Success only once the reader runs the new application.
    if (boot_set_flag(0) == 0 || boot_restart() == 0) {
        emit log(MessageKind::Failure, tr("The new firmware is written and verified, but the reader could not be told to start it."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(100, 100, 0);
        return;
    }
    if (!wait_for_tag(package_tag, kTagLength)) {
        emit log(MessageKind::Failure, tr("The new firmware is written and verified, but the reader did not come back with it."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(100, 100, 0);
        return;
    }
    emit log(MessageKind::Information, tr("Update firmware successful."));
    finish(100, 100, 1);
}
