#pragma once
// The No-Intro database: every *.dat in one folder (by default data/nointro
// beside the program), read at first use. Dump entries come from the DATs
// whose roms carry size and CRC-32; publisher, release year and further
// serials join to them by CRC-32 from the metadata DATs. A newer DAT dropped
// into the folder is read too, and its entries win over older ones.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <mutex>

struct NoIntroEntry {
    QString name; // the game's name, as "Sonic The Hedgehog (USA, Europe)"
    QString romName;
    QString region;
    QStringList serials; // as the DATs write them
    uint32_t size = 0;
    uint32_t crc = 0;
    QByteArray md5;  // raw, empty when the DAT gives none
    QByteArray sha1; // raw, empty when the DAT gives none
    QString publisher;
    QString releaseYear;
    QString source; // the DAT's file name
};

// The product-code part of a serial, the key by which a cartridge header's
// serial meets the DATs' serials: upper case, the header's two-letter type
// ("GM ") dropped, blanks and hyphens removed, the trailing revision ("-00")
// dropped. Empty for placeholders without a product number ("00000000-00",
// "T-XXXXX-00").
QString serial_product_code(const QString &serial);

class NoIntroDatabase {
public:
    // A database read from the *.dat files of `directory`.
    explicit NoIntroDatabase(const QString &directory);
    NoIntroDatabase(const NoIntroDatabase &) = delete;
    NoIntroDatabase &operator=(const NoIntroDatabase &) = delete;

    // The program's database in defaultDirectory(); needs the application
    // object to exist.
    static NoIntroDatabase &shared();
    // <applicationDirPath>/data/nointro
    static QString defaultDirectory();

    QString directory() const { return m_directory; }

    // Everything below reads the folder on its first call (once, whichever
    // thread comes first); the database does not change afterwards.
    int entryCount() const;
    // One message for each DAT that could not be read and was skipped.
    QStringList loadErrors() const;

    const NoIntroEntry *findBySha1(const QByteArray &sha1) const;
    // The entry of a dump: by SHA-1, or else by CRC-32 and size among the
    // entries that record no SHA-1 to compare (an entry whose SHA-1 differs
    // is a different ROM, whatever its CRC-32). nullptr when none matches.
    const NoIntroEntry *findDump(const QByteArray &sha1, uint32_t crc, uint32_t size) const;
    // The entries whose serial has the product code of `serial` (a header
    // serial or a DAT serial), each ROM once, newest DAT first.
    QVector<const NoIntroEntry *> findBySerial(const QString &serial) const;

private:
    struct Data {
        QVector<NoIntroEntry> entries;
        QStringList errors;
        QHash<QByteArray, int> bySha1;          // first entry of each SHA-1
        QHash<QString, QVector<int>> bySerial; // product code -> entries
    };

    static Data load(const QString &directory);
    const Data &data() const;

    const QString m_directory;
    mutable std::once_flag m_loadOnce;
    mutable Data m_data; // written once, inside m_loadOnce
};
