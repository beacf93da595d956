#pragma once
// Where the window keeps what the user chose for the next start:
// $XDG_CONFIG_HOME/mdreader/mdreader.conf (~/.config/mdreader/mdreader.conf),
// in the INI form QSettings writes, so that files of earlier versions are
// read as they were.
//
// The file is read by this small reader of plain strings, never by QSettings,
// whose INI format turns "@Variant(...)" values into objects: a value there
// holding a list of 2^31 entries ended the window (std::bad_alloc). Only a
// regular file of at most 64 KiB is read, without blocking; a value that is
// not plain text makes the whole file unreadable.

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

// Empty when the environment names no such folder (user_base_dir): the
// choices are then neither read nor kept.
QString stored_settings_path();

class StoredSettings
{
public:
    // The file at `path` as it is now. A missing file holds no value; so
    // does one that cannot be taken (not a regular file, larger than 64 KiB,
    // a line that is no "[group]" or "key=value", a value that is no plain
    // text), and problem() then says why.
    static StoredSettings read(const QString &path = stored_settings_path());

    // The one line the window shows for a file that could not be taken,
    // naming it; empty when it was read or is missing.
    QString problem() const { return m_problem; }
    bool broken() const { return !m_problem.isEmpty(); }

    // The text stored under "group/key", or `fallback` when there is none
    // (a list of several texts counts as none, as it did for QSettings).
    QString value(const QString &key, const QString &fallback = QString()) const;
    void setValue(const QString &key, const QString &text);
    // Every value, the ones not set here as they were read, written in a
    // new file renamed over the old one (QSaveFile). False when it cannot be.
    bool write() const;

    // A value's text as the file holds it, and back; QSettings' escapes,
    // quotes and lists. Decoding fails (false) for anything else, and for a
    // text QSettings would read as a variant ("@Variant(", "@ByteArray(").
    static QString encodeValue(const QString &text);
    static bool decodeValue(const QString &raw, QStringList *texts);

private:
    struct Entry {
        QString group;
        QString key;
        QString raw; // as the file holds it
    };
    int find(const QString &group, const QString &key) const;
    void put(const QString &group, const QString &key, const QString &raw);

    QString m_path;
    QString m_problem;
    QVector<Entry> m_entries; // in the file's order
    // Each entry's index by group and key: a file of 64 KiB may hold over
    // ten thousand, too many to look through for each.
    QHash<QPair<QString, QString>, int> m_index;
};
