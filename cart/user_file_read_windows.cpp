/*
 * Reads a whole file into memory through windows_files, up to a byte limit, and turns each outcome
 * into a UserFileRead, with the wording of a refusal in `reason`.
 */
#include "cart/user_file.h"

#include "device/windows_files.h"

UserFileRead read_user_file(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *reason)
{
    bytes->clear();
    std::string read;
    std::string error;
    switch (windows_files::read_plain_file(path.toStdString(), uint64_t(maxBytes), read, error)) {
    case windows_files::Read::Done:
        *bytes = QByteArray(read.data(), int(read.size()));
        return UserFileRead::Read;
    // `reason` stays untouched here: the result alone tells a missing file from a refused one.
    case windows_files::Read::Missing:
        return UserFileRead::Missing;
    case windows_files::Read::NotRegular:
        *reason = QStringLiteral("not a regular file");
        return UserFileRead::Refused;
    case windows_files::Read::TooLarge:
        *reason = QStringLiteral("larger than %1").arg(byte_bound_text(maxBytes));
        return UserFileRead::Refused;
    // The only listed case that leaves the switch, for the message below carries `error`.
    case windows_files::Read::Failed:
        break;
    }
    *reason = QStringLiteral("cannot be read: %1").arg(QString::fromStdString(error));
    return UserFileRead::Refused;
}
