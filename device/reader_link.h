#pragma once
// The link to one reader, for one operation: a search of the platform's
// volumes finds it, and from then on the link owns everything the operation
// has of it: the binding to its folder, its identity, the lock that keeps
// other operations off it, the data file held open between reads, and the
// command and data channel (CMD.CMD and DUMP.ROM). Every read and command of
// an operation goes through the link it was given; the reader is let go of
// when the link goes (or release() is called).
//
// The search looks at every volume the platform lists, in its order, and
// takes the first removable one whose marker file gives an identity block.

#include "device/platform.h"
#include "device/protocol.h"
#include "device/reader_binding.h"
#include "device/reader_session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ReaderLink {
public:
    // How an open() ended.
    enum class Opened {
        Found,    // bound and locked
        NotFound, // no volume holds a reader
        Busy,     // the reader found is another operation's: lock() says whose
    };

    explicit ReaderLink(Platform &platform);
    ~ReaderLink();
    ReaderLink(const ReaderLink &) = delete;
    ReaderLink &operator=(const ReaderLink &) = delete;

    // One search (find()) and the reader found locked for `session`'s
    // operations (or for this link's life, without a session); the search
    // and the reader are told to the session's ReadersInUse. A link searches
    // once: later calls give the first one's outcome, until release().
    Opened open(ReaderSession *session);
    // The search alone: bound when it succeeds, unbound otherwise (a failed
    // search leaves nothing to send to). Nothing is locked.
    bool find();
    // Lets go of the reader: the handle on its folder, its lock and its data
    // file, so that the drive can be ejected.
    void release();

    bool found() const { return m_binding.bound(); }
    // Whether open() locked the reader found.
    bool locked() const { return m_claim && m_claim->held(); }
    // The lock open() tried to take; for the line saying who has the reader.
    const ReaderLock &lock() const { return m_claim->lock(); }
    const ReaderBinding &binding() const { return m_binding; }
    const std::string &root() const { return m_binding.root(); }
    // The reader's volume label (at most 18 characters; empty when it has
    // none or it cannot be read) and its firmware tag (up to its first NUL).
    const std::string &label() const { return m_label; }
    const std::string &firmwareTag() const { return m_tag; }

    // Sends the initialise command; false when it could not be written.
    bool initialise();
    // Whether initialise() succeeded since the reader was found.
    bool initialised() const { return m_initialised; }

    // Reads `length` bytes of the cartridge's bus at `address`: the bytes
    // delivered, 0 on failure. Reads shorter than 1 KiB fetch a whole 1 KiB
    // and deliver only what came from the file.
    int read(uint32_t address, void *dest, uint32_t length);
    // One 16-bit bus write per pair, all in one write of CMD.CMD: the bytes
    // written, 0 on failure.
    int write(const int32_t *addresses, const int32_t *values, int count);
    // Frames and sends whole command blocks: the bytes written, 0 on failure.
    int send(uint8_t *blocks, uint32_t length);

    // While one lives, reads keep DUMP.ROM open from one to the next
    // (reopened after a failed read or when the reader's path changes), so
    // that an operation costs the device one open instead of one per read.
    // Without one every read opens and closes the file. One at a time per
    // link, on the thread that uses it; the file is closed when it goes.
    class DataFileHold {
    public:
        explicit DataFileHold(ReaderLink &link);
        ~DataFileHold();
        DataFileHold(const DataFileHold &) = delete;
        DataFileHold &operator=(const DataFileHold &) = delete;

    private:
        ReaderLink &m_link;
    };

private:
    std::string readerFile(const char *name);
    int readDataFile(const std::string &path, void *dest, uint32_t length, int32_t offset);

    Platform &m_platform;
    ReaderBinding m_binding;
    std::optional<ReaderClaim> m_claim;
    std::optional<Opened> m_opened; // what open() found, once it searched
    std::string m_label;
    std::string m_tag;
    bool m_initialised = false;
    // DUMP.ROM as kept open by a DataFileHold.
    bool m_holding = false;
    std::string m_heldPath;
    std::unique_ptr<UncachedFile> m_heldFile;
    alignas(4096) uint8_t m_buffer[protocol::kIdentityBytes];
};

// A reader as a look at its volume finds it: the volume's root, its label
// and the firmware tag (up to its first NUL).
struct ReaderSighting {
    std::string root;
    std::string label;
    std::string firmwareTag;
};
// Whether the volume at `root` (a removable one) holds a reader that a
// search would take there. Only reads: nothing is bound, kept or written, so
// that it may run beside an operation on another reader.
bool sight_reader(Platform &platform, const std::string &root, ReaderSighting &found);
