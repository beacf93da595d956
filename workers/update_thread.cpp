#include "workers/update_thread.h"

#include "device/boot_link.h"
#include "device/reader_flash.h"
#include "device/reader_lock.h"
#include "device/reader_session.h"
#include "firmware/firmware_package.h"
#include "workers/firmware_tags.h"
#include "workers/reader_busy.h"

#include <chrono>
#include <optional>
#include <utility>

namespace {

constexpr int kRestartSeconds = 5;
constexpr int kSecondMs = 1000;
constexpr int kEraseMs = 100;

uint32_t bank_address(int bank)
{
    return reader_flash::kAppBase + static_cast<uint32_t>(bank) * kFirmwareBankSize;
}

QString cannot_update_boot_loader_line(const std::string &tag)
{
    return UpdateThread::tr("This package cannot update the reader's boot loader %1.").arg(shown_tag(tag));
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
    register_outcome();
}

UpdateThread::~UpdateThread() = default;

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

void UpdateThread::finish(int ile, int max, Outcome outcome)
{
    // The reader's drive may be ejected once the update has ended.
    boot.reset();
    emit set_progress(ile, max);
    emit finished(outcome);
}

void UpdateThread::run()
{
    missing = false;
    emit log(MessageKind::Information, tr("Start Update firmware."));
    ReaderSession session(readersInUse.get());
    ReaderSearch search(&session);
    boot = std::make_unique<BootLink>(current_platform());
    if (!boot->find()) {
        missing = true;
        emit log(MessageKind::Failure, tr("Can not found device Driver."));
        finish(1, 1, Outcome::Failed);
        return;
    }
    // The lock of the reader the search bound, which follows it wherever it
    // comes back.
    Lock lock = std::make_unique<ReaderLock>(boot->binding().root());
    if (!lock->held()) {
        emit log(MessageKind::Failure, reader_busy_line(*lock));
        finish(1, 1, Outcome::Failed);
        return;
    }
    // Wherever it comes back after a restart, it is the same reader in use.
    search.found(boot->binding());
    const std::string tag = boot->tag();
    const QString readerFirmware = QString::fromUtf8(tag.data(), static_cast<int>(tag.size()));
    const QString packageFirmware = QString::fromStdString(package_firmware_tag());
    emit log(MessageKind::Information, tr("Device: ") + shown_tag(tag));
    emit log(MessageKind::Information, tr("Firmware of this package: ") + packageFirmware);

    if (is_up_to_date(tag)) {
        emit log(MessageKind::Information, tr("Device not need update firmware."));
        finish(1, 1, Outcome::Succeeded);
        return;
    }
    UpdateOffer offer{readerFirmware, packageFirmware, UpdateOffer::Action::Update};
    if (is_foreign_boot_loader(tag)) {
        emit log(MessageKind::Failure, cannot_update_boot_loader_line(tag));
        offer.action = UpdateOffer::Action::RestartIntoApplication;
    } else if (!is_supported_kind(tag)) {
        emit log(MessageKind::Failure, tr("Device not support."));
        finish(1, 1, Outcome::Failed);
        return;
    }
    // Nothing has been sent to the reader yet: only its files were read.
    if (confirmation && !confirmation(offer)) {
        emit log(MessageKind::Information, tr("The update was not started; nothing was sent to the reader."));
        finish(1, 1, Outcome::Declined);
        return;
    }
    // The reader may have gone, or changed, while the question was open.
    if (!reader_as_asked(tag, lock)) {
        finish(1, 1, Outcome::Failed);
        return;
    }
    if (offer.action == UpdateOffer::Action::RestartIntoApplication) {
        leave_foreign_boot_loader(tag, lock);
        return;
    }
    switch (check_boot_loader()) {
    case BootCheck::Matches:
        break;
    case BootCheck::Differs:
        emit log(MessageKind::Failure, tr("Bootloader not support"));
        finish(1, 1, Outcome::Failed);
        return;
    case BootCheck::Unanswered:
        emit log(MessageKind::Failure, tr("The reader stopped answering while its boot loader was checked; it was "
                                          "not restarted and nothing was written."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, Outcome::Failed);
        return;
    }
    update_from_boot_loader(tag, lock);
}

// Every block is asked, even after a mismatch, unless the reader stops answering.
UpdateThread::BootCheck UpdateThread::check_boot_loader()
{
    bool matches = true;
    for (int i = 0; i < kBootCheckBlocks; ++i) {
        const uint32_t address = reader_flash::kFlashBase + static_cast<uint32_t>(i) * kFirmwareBankSize;
        const std::optional<uint16_t> sum = boot->checksum(address);
        if (!sum)
            return BootCheck::Unanswered;
        if (*sum != boot_check_values[i])
            matches = false;
    }
    return matches ? BootCheck::Matches : BootCheck::Differs;
}

void UpdateThread::update_from_boot_loader(const std::string &readerTag, Lock &lock)
{
    // Erasing while the application runs would leave the reader without
    // firmware: both blocks must have gone out and the boot loader must
    // answer, wherever the reader's drive came back, before anything is erased.
    emit log(MessageKind::Information, tr("Try reboot to bootloader please wait...."));
    const bool restartSent = boot->setFlag(1) != 0 && boot->restart() != 0;
    if (!restartSent) {
        emit log(MessageKind::Failure, tr("The reader did not restart into its boot loader; nothing was written."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, Outcome::Failed);
        return;
    }
    emit log(MessageKind::Information, tr("System reboot, please wait 5 s...."));
    for (int n = kRestartSeconds - 1; n >= 0; --n) {
        pause(kSecondMs);
        emit log(MessageKind::Information, tr("System reboot....") + QString::number(n) + QLatin1String("s"));
    }
    // Settled once the package's boot loader answers, or another one: a tag
    // that is no application's and not the one the restart began from.
    const Sighting back = wait_for_reader([&readerTag](const std::string &tag) {
        return is_package_boot_loader(tag) || (!is_application_tag(tag) && tag != readerTag);
    });
    if (!back.answered) {
        emit log(MessageKind::Failure, tr("The reader stopped answering after its restart into its boot loader, "
                                          "where it may be now; nothing was written."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, Outcome::Failed);
        return;
    }
    if (!back.settled) {
        emit log(MessageKind::Information, tr("Device: ") + shown_tag(back.tag));
        // Still in its application: the flag, if it took, would send the
        // reader into its boot loader when it is next plugged in.
        boot->setFlag(0);
        emit log(MessageKind::Failure, tr("The reader did not restart into its boot loader; nothing was written."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, Outcome::Failed);
        return;
    }
    if (!is_package_boot_loader(back.tag)) {
        emit log(MessageKind::Failure, cannot_update_boot_loader_line(back.tag));
        leave_foreign_boot_loader(back.tag, lock);
        return;
    }

    // Back in its boot loader the reader may stand at another mount: it is
    // locked there before anything is sent to it, and nobody may have it.
    if (!follow_lock(lock)) {
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, Outcome::Failed);
        return;
    }

    emit log(MessageKind::Information, tr("Start update firmware."));
    if (boot->updateInit() == 0) {
        emit log(MessageKind::Failure, tr("Update init error."));
        finish(100, 100, Outcome::Failed);
        return;
    }
    if (!write_banks())
        return;

    // Success only once the reader runs the new application.
    std::string tag;
    bool told = true;
    const AppStart start = restart_into_application(lock, tag, told);
    const bool startedNew = start == AppStart::Started && tag == package_firmware_tag();
    if (!startedNew && !told) {
        emit log(MessageKind::Failure, tr("The new firmware is written and verified, but the reader could not be told to start it."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(100, 100, Outcome::Failed);
        return;
    }
    if (!startedNew) {
        if (start != AppStart::Silent)
            emit log(MessageKind::Information, tr("Device: ") + shown_tag(tag));
        emit log(MessageKind::Failure, tr("The new firmware is written and verified, but the reader did not come back with it."));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(100, 100, Outcome::Failed);
        return;
    }
    emit log(MessageKind::Information, tr("Update firmware successful."));
    finish(100, 100, Outcome::Succeeded);
}

bool UpdateThread::write_banks()
{
    const auto stoppedAt = [this](int bank) {
        emit log(MessageKind::Failure, tr("The reader stopped answering at bank %1; it was left in its boot loader, "
                                          "with its application firmware incomplete.")
                                           .arg(bank));
        emit log(MessageKind::Information, tr("Running the update again is safe."));
        finish(1, 1, Outcome::Failed);
        return false;
    };
    emit log(MessageKind::Information, tr("Updating..."));
    boot->erase(bank_address(0));
    pause(kEraseMs);

    // Highest bank first, so bank 0, erased above, is the last one written.
    int done = 1;
    for (int bank = kFirmwareBanks - 1; bank >= 0; --bank) {
        const uint32_t address = bank_address(bank);
        const std::optional<uint16_t> before = boot->checksum(address);
        if (!before)
            return stoppedAt(bank);
        if (*before != bank_check_values[bank]) {
            boot->erase(address);
            pause(kEraseMs);
            boot->write(address, firmware_image + bank * kFirmwareBankSize, kFirmwareBankSize);
            const std::optional<uint16_t> after = boot->checksum(address);
            if (!after)
                return stoppedAt(bank);
            if (*after != bank_check_values[bank]) {
                emit log(MessageKind::Failure, tr("Error Write Firmware: ") + QString::number(bank));
                emit log(MessageKind::Failure, tr("Upgrade firmware failed!"));
                finish(1, 1, Outcome::Failed);
                return false;
            }
            emit log(MessageKind::Information, tr("Update success for bank: ") + QString::number(bank));
        }
        emit set_progress(done, kFirmwareBanks);
        ++done;
    }
    return true;
}
