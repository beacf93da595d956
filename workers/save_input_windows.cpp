/*
 * Reads a save file whole through windows_files::read_plain_file, which is handed the size limit,
 * and turns its outcome into the bytes or a reason in words.
 */
#include "workers/dump_plan.h"

#include "device/windows_files.h"

bool read_save_file(const QString &path, QByteArray *content, QString *whyNot)
{
    // Cleared before the read, so a refusal leaves it empty.
    content->clear();
    std::string bytes;
    std::string error;
    QString why;
    switch (windows_files::read_plain_file(path.toStdString(), uint64_t(kLargestSaveInput), bytes, error)) {
    case windows_files::Read::Done:
        *content = QByteArray(bytes.data(), int(bytes.size()));
        // Only success returns here; the other outcomes break to the shared tail that hands over
        // the reason.
        return true;
    case windows_files::Read::Missing:
        why = QStringLiteral("no such file");
        break;
    case windows_files::Read::NotRegular:
        why = QStringLiteral("it is not a regular file (a folder, a link, a device or a pipe)");
        break;
    case windows_files::Read::TooLarge:
        why = QStringLiteral("it holds more bytes than any save (at most %1)").arg(kLargestSaveInput);
        break;
    case windows_files::Read::Failed:
        why = QString::fromStdString(error);
        break;
    }
    *whyNot = why;
    return false;
}
