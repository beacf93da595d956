#pragma once
// The No-Intro database: every DAT (*.dat, *.xml; clrmamepro or Logiqx XML)
// of the shipped folder (data/nointro beside the program) and of the user's
// folder ($XDG_DATA_HOME/mdreader/nointro), then the DAT files named one by
// one (the command line's --dat), read at first use. Dump entries come from
// the DATs whose roms carry size and CRC-32; publisher, release year and
// further serials join to them by CRC-32 from the metadata DATs. Newer DATs
// win over older ones. Each DAT is read through its compact index, cached
// per DAT in $XDG_CACHE_HOME/mdreader, so a run parses no text unless a DAT
// changed.

#include "cart/file_hashes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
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
    QByteArray sha256; // raw, empty when the DAT gives none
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

// A serial with its revision, the form in which a header's serial meets a
// DAT's whole: upper case, the header's type dropped, blanks removed, runs of
// hyphens made one ("GM T-50086 -01" and "T-50086--01" are "T-50086-01";
// a placeholder stays one: "00000000-00").
QString whole_serial(const QString &serial);

class NoIntroDatabase {
public:
    // A database read from the DATs of `directory`, with no cache.
    explicit NoIntroDatabase(const QString &directory);
    // A database read from the DATs of `directories` in order, then from
    // `files`; each DAT's index is cached in `cacheDirectory` (none when empty).
    NoIntroDatabase(const QStringList &directories, const QStringList &files, const QString &cacheDirectory);
    NoIntroDatabase(const NoIntroDatabase &) = delete;
    NoIntroDatabase &operator=(const NoIntroDatabase &) = delete;

    // The program's database: defaultDirectory(), userDirectory() and the
    // files given to addSharedDatFile(), cached in defaultCacheDirectory().
    // Needs the application object to exist.
    static NoIntroDatabase &shared();
    // Adds a DAT file to the shared database (the command line's --dat, which
    // may be given several times). Only before the shared database is first
    // created: false, and nothing added, afterwards.
    static bool addSharedDatFile(const QString &path);
    // <program_data_dir()>/data/nointro
    static QString defaultDirectory();
    // $XDG_DATA_HOME/mdreader/nointro (~/.local/share/mdreader/nointro);
    // empty when the environment names no such folder (user_base_dir).
    static QString userDirectory();
    // $XDG_CACHE_HOME/mdreader (~/.cache/mdreader); empty likewise.
    static QString defaultCacheDirectory();

    // The first folder the database reads.
    QString directory() const { return m_directories.value(0); }
    QStringList directories() const { return m_directories; }
    QStringList files() const { return m_files; }

    // Everything below reads the DATs on its first call (once, whichever
    // thread comes first); the database does not change afterwards. Callers
    // that must not wait (the GUI thread) call load() from a worker first.
    void load() const { data(); }
    // Whether the DATs were read: by a call below, on any thread that has
    // ended or signalled since.
    bool loaded() const { return m_data != nullptr; }
    int entryCount() const;
    // One message for each DAT that could not be read and was skipped:
    // "<path>:<line>: <what>".
    QStringList loadErrors() const;
    // Of the shared database: one line for each of the user's folders (own
    // DATs, index cache) that the environment names none of, saying what
    // is left out. Empty for any other database.
    QStringList folderNotes() const;

    const NoIntroEntry *findBySha1(const QByteArray &sha1) const;
    // The entry of a dump: each entry is compared by the strongest hash it
    // lists (SHA-256, else SHA-1, else MD5, else CRC-32) and by its size, so
    // an entry whose stronger hash differs is a different ROM whatever its
    // CRC-32. A match by a stronger hash wins over one by a weaker, in any
    // DAT. nullptr when none matches; else *matchedBy says by what.
    const NoIntroEntry *findDump(const FileHashes &hashes, MatchHash *matchedBy = nullptr) const;
    // Every dump entry of this CRC-32 and size, in the order of the DATs.
    QVector<const NoIntroEntry *> findByCrc(uint32_t crc, uint32_t size) const;
    // The entries whose serial has the product code of `serial` (a header
    // serial or a DAT serial), each ROM once, newest DAT first.
    QVector<const NoIntroEntry *> findBySerial(const QString &serial) const;
    // The dump entry of this name, newest DAT first; nullptr when none.
    const NoIntroEntry *findByName(const QString &name) const;
    // The largest length of the dump entries whose serial is `serial` whole
    // (whole_serial), a placeholder's too; 0 when none has it.
    uint32_t largestSizeOfWholeSerial(const QString &serial) const;
    // Every length a dump entry has, ascending, each once.
    QVector<uint32_t> dumpSizes() const;

private:
    struct Dat;
    struct Data;

    const Data &data() const;
    const NoIntroEntry *entry(int dat, int rom) const;

    const QStringList m_directories;
    const QStringList m_files;
    const QString m_cacheDirectory;
    mutable std::once_flag m_loadOnce;
    mutable std::shared_ptr<Data> m_data; // written once, inside m_loadOnce
    QStringList m_folderNotes; // set by shared() before it is handed out
};
