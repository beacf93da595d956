// mdreader-sim: the simulated reader as a filesystem, so that the programs
// and plain tools (dd, cat) see its three files as they would see a real
// reader's drive.
//
//   mdreader-sim mount DIR --cart CART [--firmware-version N] [--boot]
//                [--tag TEXT] [--boot-tag TEXT] [--app-image FILE]
//                [--fault FAULT]... [--link none|high|full] [--read-delay-us N]
//   mdreader-sim image CART -o FILE
//   mdreader-sim --help | --version
//
// mount runs in the foreground until unmounted (fusermount3 -u DIR) or stopped with
// SIGINT or SIGTERM. Every file is opened with direct I/O, so O_DIRECT readers
// work and nothing is cached. A batch written to CMD.CMD runs when the file is
// closed (at flush, which close waits for), so it has run when close returns;
// a CMD.CMD larger than the reader takes fails at the write that makes it so.
// image writes the cartridge's ROM image to FILE, the reference a dump of that
// cartridge is compared with.

#define FUSE_USE_VERSION 31

#include "sim/bounded_file.h"
#include "sim/boards.h"
#include "sim/faults.h"
#include "sim/sim_command_line.h"
#include "sim/sim_platform.h"

#include "device/protocol.h"

#include <fuse3/fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both the list of names file_name accepts and the order of the directory listing.
const char *const kFiles[] = {protocol::kMarkerFile, protocol::kCommandFile, protocol::kDataFile};
// Wine takes a drive's label from this file in its root (the reader's is
// its FAT label): served when asked for by name, never listed.
constexpr char kWindowsLabelPath[] = "/.windows-label";

// Works only inside a FUSE callback: private_data is the Reader that main passes to fuse_new and
// sim_init hands on.
sim::Reader *reader_of_context()
{
    return static_cast<sim::Reader *>(fuse_get_context()->private_data);
}

// The file name behind "/NAME"; empty for anything else.
std::string file_name(const char *path)
{
    if (!path || path[0] != '/')
        return std::string();
    const std::string name = path + 1;
    // Only an exact match counts, so a deeper path such as /a/CMD.CMD is refused as well.
    for (const char *file : kFiles) {
        if (name == file)
            return name;
    }
    return std::string();
}

// A CMD.CMD opened for writing collects its content here until close.
struct CommandHandle {
    // The whole file as written so far. It is kept after a flush, so a further write on the same
    // handle sends the full content again.
    std::vector<uint8_t> content;
    // Set by a write or truncate and cleared when the batch is sent, so flush and release together
    // run it once.
    bool pending = false;
};

// open_file stores 0 for read-only files, which comes back here as null; callers take null to mean
// that there is nothing to collect.
CommandHandle *command_handle(fuse_file_info *fi)
{
    return fi ? reinterpret_cast<CommandHandle *>(fi->fh) : nullptr;
}

int run_pending(CommandHandle *handle)
{
    if (!handle || !handle->pending)
        return 0;
    // Cleared before the write, so a batch the reader refuses is reported once and not tried again
    // at release.
    handle->pending = false;
    // The length fits the cast because sim_write and sim_truncate hold the content to
    // kMaxCommandFileSize.
    const int64_t written = reader_of_context()->write_file(
        protocol::kCommandFile, handle->content.data(), static_cast<uint32_t>(handle->content.size()));
    return written < 0 ? -EIO : 0;
}

void *sim_init(fuse_conn_info *, fuse_config *cfg)
{
    // Nothing may be cached: an unplugged reader must vanish at once.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    // Failed look-ups are not remembered either, so files that return after a replug are found at
    // the next try.
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    // FUSE makes this return value the private_data of every later callback; returning null would
    // cut them off from the reader.
    return fuse_get_context()->private_data;
}

int sim_getattr(const char *path, struct stat *st, fuse_file_info *)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kWindowsLabelPath) == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        // The length without the terminating NUL, the same count of bytes sim_read serves.
        st->st_size = static_cast<off_t>(std::strlen(sim::kReaderLabel));
        return 0;
    }
    sim::Reader *reader = reader_of_context();
    const std::string name = file_name(path);
    // An unknown name and a file the reader gives no size for both end in ENOENT.
    const int64_t size = name.empty() ? -1 : reader->file_size(name);
    if (size < 0)
        return -ENOENT;
    // The mode bits follow the cmd-readonly fault, matching the refusal open_file gives.
    const bool writable = name == protocol::kCommandFile && !reader->faults().commandReadOnly;
    st->st_mode = S_IFREG | (writable ? 0644 : 0444);
    st->st_nlink = 1;
    st->st_size = size;
    return 0;
}

int sim_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    // An offset of 0 tells FUSE that the whole listing comes in one call, which is why the offset
    // parameter is ignored.
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    sim::Reader *reader = reader_of_context();
    for (const char *file : kFiles) {
        // Asked for each file on each listing, so a drive whose files are gone shows just the two
        // dot entries.
        if (reader->has_file(file))
            fill(buf, file, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

// Shared by sim_open and sim_create. It decides access from the open flags and gives a
// CommandHandle only to a writer of CMD.CMD.
int open_file(const char *path, fuse_file_info *fi)
{
    if (std::strcmp(path, kWindowsLabelPath) == 0) {
        fi->direct_io = 1;
        fi->fh = 0;
        return (fi->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
    }
    sim::Reader *reader = reader_of_context();
    const std::string name = file_name(path);
    if (name.empty() || !reader->has_file(name))
        return -ENOENT;
    // O_RDWR counts as writing too, so opening DUMP.ROM read-write is refused even if the caller
    // would only read.
    const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY;
    fi->direct_io = 1;
    // Zero marks a handle that collects nothing; sim_write answers EBADF for it.
    fi->fh = 0;
    if (!writing)
        return 0;
    if (name != protocol::kCommandFile || reader->faults().commandReadOnly)
        return -EACCES;
    // Owned by the open file until sim_release deletes it. It starts empty and not pending, so
    // opening and closing CMD.CMD without a write or truncate sends nothing to the reader.
    fi->fh = reinterpret_cast<uint64_t>(new CommandHandle);
    return 0;
}

int sim_open(const char *path, fuse_file_info *fi)
{
    return open_file(path, fi);
}

// The mode is ignored, and a name outside the reader's files gets ENOENT instead of a new file.
int sim_create(const char *path, mode_t, fuse_file_info *fi)
{
    // Only the reader's own files exist; CMD.CMD is always there to replace.
    return open_file(path, fi);
}

int sim_read(const char *path, char *buf, size_t size, off_t offset, fuse_file_info *)
{
    if (std::strcmp(path, kWindowsLabelPath) == 0) {
        const std::string label = sim::kReaderLabel;
        // Rules out offsets at or past the end first, so the unsigned subtraction below cannot
        // wrap. Reading there returns 0, the end of the file.
        if (offset < 0 || static_cast<uint64_t>(offset) >= label.size())
            return 0;
        // With a label of 8 characters, a read of 4096 bytes at offset 6 gets 2.
        const size_t count = std::min(size, label.size() - static_cast<size_t>(offset));
        std::memcpy(buf, label.data() + offset, count);
        return static_cast<int>(count);
    }
    const std::string name = file_name(path);
    if (name.empty() || offset < 0)
        return -ENOENT;
    // The callback returns its byte count as an int, so a request is capped at the largest value
    // that fits.
    const uint32_t length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(size);
    const int64_t got = reader_of_context()->read_file(name, static_cast<uint64_t>(offset), buf, length);
    return got < 0 ? -EIO : static_cast<int>(got);
}

// The path is not needed: only a writer of CMD.CMD has a handle. Data is just collected here, so
// errors from running the batch show up at flush, not at the write.
int sim_write(const char *, const char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    CommandHandle *handle = command_handle(fi);
    if (!handle)
        return -EBADF;
    // Checked before anything grows: the reader takes no more than this.
    if (offset < 0 || size > sim::kMaxCommandFileSize
        || static_cast<uint64_t>(offset) > sim::kMaxCommandFileSize - size)
        return -EFBIG;
    // Cannot overflow: the check above bounds size first and then compares offset with the room
    // that is left.
    const uint64_t end = static_cast<uint64_t>(offset) + size;
    // Only ever grows, so rewriting the middle keeps the tail. A gap is filled with zeros: 4 bytes
    // at offset 10 of an empty file make 14 bytes, the first 10 of them zero.
    if (handle->content.size() < end)
        handle->content.resize(end);
    std::memcpy(handle->content.data() + offset, buf, size);
    handle->pending = true;
    return static_cast<int>(size);
}

int sim_truncate(const char *path, off_t size, fuse_file_info *fi)
{
    if (file_name(path) != protocol::kCommandFile)
        return -EACCES;
    if (size < 0 || size > static_cast<off_t>(sim::kMaxCommandFileSize))
        return -EFBIG;
    // A truncate by path has no handle and changes nothing, yet succeeds, so tools that cut the
    // file before writing it carry on.
    if (CommandHandle *handle = command_handle(fi)) {
        handle->content.resize(static_cast<size_t>(size));
        // Truncating alone counts as a change, so the resulting content is sent at close even
        // without a write.
        handle->pending = true;
    }
    return 0;
}

// The result reaches the caller of close. Flush can come more than once for one open, for example
// with duplicated descriptors; later calls find nothing pending.
int sim_flush(const char *, fuse_file_info *fi)
{
    return run_pending(command_handle(fi));
}

int sim_fsync(const char *, int, fuse_file_info *)
{
    // Succeeds without running the batch, so a sync between two writes does not send half of it.
    return 0;
}

int sim_release(const char *, fuse_file_info *fi)
{
    CommandHandle *handle = command_handle(fi);
    // Normally flush has already sent the batch and this does nothing. It catches content still
    // pending, although FUSE does not pass an error from release on to close.
    const int result = run_pending(handle);
    delete handle;
    return result;
}

// `text` broken into lines of at most 79 columns at its blanks.
std::string wrapped(const std::string &text)
{
    std::string out;
    size_t column = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank before the word: at column 70 a word of 8 ends at 79 and stays, one
        // of 9 moves to the next line. A word longer than the limit gets a line of its own, since
        // an empty line is never broken.
        if (column > 0 && column + 1 + word.size() > 79) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // Skips the blank; after the last word this lies past the end and stops the loop.
        start = end + 1;
    }
    return out + '\n';
}

void usage(FILE *out)
{
    // The text is a printf format, so a literal percent sign in it must be doubled. The fault list
    // is built from the table parse_fault's error uses and brings its own final newline.
    std::fprintf(out,
                 "Usage: mdreader-sim mount DIR --cart CART [OPTION]...\n"
                 "  or:  mdreader-sim image CART -o FILE\n"
                 "  or:  mdreader-sim boards\n"
                 "A simulated mdreader cartridge reader, to try and test the programs without\n"
                 "hardware.\n"
                 "\n"
                 "mount serves the reader's three files (V-DRIVER.DMP, CMD.CMD, DUMP.ROM) as a\n"
                 "FUSE filesystem on DIR, and .windows-label when asked for by name (Wine reads\n"
                 "a drive's label there); it stays in the foreground until DIR is unmounted\n"
                 "(fusermount3 -u DIR) or it is interrupted. image writes the ROM of CART to\n"
                 "FILE, the reference a dump of that cartridge is compared with. boards lists\n"
                 "the boards a cartridge can sit on.\n"
                 "\n"
                 "Options of mount:\n"
                 "      --cart CART             the cartridge in the slot (required)\n"
                 "      --board NAME            the board it sits on (default plain; see boards)\n"
                 "      --save FILE             the save memory's bytes at start (its own bytes,\n"
                 "                              no bus image)\n"
                 "      --save-out FILE         where its bytes go when the mount ends\n"
                 "      --firmware-version N    run application firmware version N (default 305)\n"
                 "      --boot                  start in the boot loader\n"
                 "      --tag TEXT              the firmware tag at start, in place of the one\n"
                 "                              the two options above give\n"
                 "      --boot-tag TEXT         the boot loader's tag; another than BOOT_GEN301\n"
                 "                              makes a foreign boot loader\n"
                 "      --app-image FILE        the application flash's content at start\n"
                 "      --fault FAULT           fail in this way; may be given more than once\n"
                 "      --link LINK             model the USB link: none (the default), high\n"
                 "                              (high speed) or full (full speed)\n"
                 "      --read-delay-us N       delay every file read by N microseconds\n"
                 "\n"
                 "Options of image:\n"
                 "  -o, --output FILE           where to write the ROM image (required)\n"
                 "\n"
                 "Other options:\n"
                 "  -h, --help                  display this help and exit\n"
                 "      --version               output version information and exit\n"
                 "\n"
                 "CART is none (an empty slot), a ROM file, or KIND:SIZE[:SEED] with KIND plain,\n"
                 "sram (with save RAM) or ssf2 (the SSF2 mapper), e.g. plain:1M or ssf2:5M.\n"
                 "%s\n"
                 "Exit status: 0 on success (mount: once unmounted or interrupted), 1 if the\n"
                 "mounted filesystem fails, 2 for bad usage or when the image or the mount\n"
                 "cannot be made.\n",
                 wrapped("FAULT is " + sim::fault_spellings() + ".").c_str());
}

// Takes decimal, 0x hex or octal with a leading 0, from 0 to max. The value is overwritten even
// when the result is false, so callers must not use it then.
bool parse_count(const char *text, long long max, long long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 0);
    // Comparing end with text rejects an empty argument, which strtoll would otherwise report as
    // 0.
    return errno == 0 && end != text && *end == '\0' && value >= 0 && value <= max;
}

// Returns the exit status for a failed setup, so callers can write return fail(...).
int fail(const std::string &message)
{
    std::fprintf(stderr, "mdreader-sim: %s\n", message.c_str());
    return 2;
}

// Bad usage: the reason, and where to read more.
int usage_error(const std::string &message)
{
    std::fprintf(stderr, "mdreader-sim: %s\nTry 'mdreader-sim --help'.\n", message.c_str());
    return 2;
}

// The ROM image of CART into `path`, through a temporary file renamed over it
// once complete, so a failure never leaves a partial image.
int write_image(const std::string &cart, const std::string &path)
{
    sim::Cartridge cartridge;
    std::string error;
    if (!sim::Cartridge::parse(cart, cartridge, &error))
        return fail(error);
    if (!cartridge.present())
        return fail("the slot is empty: there is no image to write");
    // Placed beside the target so that the rename stays within one filesystem.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const std::vector<uint8_t> &rom = cartridge.rom();
        out.write(reinterpret_cast<const char *>(rom.data()), static_cast<std::streamsize>(rom.size()));
        // Closed before the check because buffered bytes may fail to reach the disk only now.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return fail("cannot write " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot write " + path);
    }
    return 0;
}

} // namespace

// Settles the actions that need no mount first, then builds the options, the cartridge and the
// reader in that order, and serves the mount until the loop ends. Bad values stop it before
// anything is mounted.
int main(int argc, char **argv)
{
    const SimCommandLine line = parse_sim_command_line(argc, argv);
    for (const std::string &warning : line.warnings)
        std::fprintf(stderr, "mdreader-sim: %s\n", warning.c_str());
    switch (line.action) {
    case SimCommandLine::Action::Help:
        usage(stdout);
        return 0;
    case SimCommandLine::Action::Version:
        std::printf("mdreader-sim %s\n", MDREADER_VERSION);
        return 0;
    case SimCommandLine::Action::Usage:
        return usage_error(line.error);
    case SimCommandLine::Action::Run:
        break;
    }
    // Image takes the CART string alone; the board option plays a part only in a mount.
    if (line.command == "image")
        return write_image(line.operand, line.output);
    if (line.command == "boards") {
        for (const std::string &board : sim::board_list())
            std::printf("%s\n", board.c_str());
        return 0;
    }

    const std::string &mountPoint = line.operand;
    const std::string &cart = line.cart;
    sim::ReaderOptions options;
    sim::Faults faults;
    long long number = 0;
    std::string error;
    options.startInBootloader = line.boot;
    if (line.haveFirmwareVersion) {
        if (!parse_count(line.firmwareVersion.c_str(), 999999, number))
            return fail("bad firmware version: " + line.firmwareVersion);
        options.firmwareVersion = static_cast<int>(number);
    }
    // The flag, not the text, says whether the option was given, so an empty tag can still replace
    // the default.
    if (line.haveTag)
        options.startTag = line.tag;
    if (line.haveBootTag)
        options.bootTag = line.bootTag;
    if (!line.appImage.empty()) {
        if (!sim::read_regular_file(line.appImage, reader_flash::kAppSize, options.applicationImage, &error))
            return fail(error);
        // The exact size is required here because FlashMemory itself would take a shorter image
        // and leave the rest erased.
        if (options.applicationImage.size() != reader_flash::kAppSize)
            return fail(line.appImage + " must hold " + std::to_string(reader_flash::kAppSize) + " bytes");
    }
    // All faults gather in one Faults; when a name is repeated, its last value holds.
    for (const std::string &fault : line.faults) {
        if (!sim::parse_fault(fault, faults, &error))
            return fail(error);
    }
    if (!line.link.empty() && !sim::parse_link(line.link, options.link, &error))
        return fail(error);
    if (!line.readDelayUs.empty()) {
        // At most 10000000 microseconds, or 10 seconds, which also fits the 32-bit field.
        if (!parse_count(line.readDelayUs.c_str(), 10000000, number))
            return fail("bad read delay: " + line.readDelayUs);
        faults.readDelayUs = static_cast<uint32_t>(number);
    }

    sim::Cartridge cartridge;
    // Must come before the save is read: the board settles how much save memory there is, and that
    // size limits the file.
    if (!sim::make_cartridge(cart, line.board, cartridge, &error))
        return fail(error);
    if (!line.save.empty()) {
        std::vector<uint8_t> content;
        if (!sim::read_regular_file(line.save, cartridge.save().size(), content, &error))
            return fail(error);
        if (!sim::load_save(cartridge, content, &error))
            return fail(line.save + ": " + error);
    }
    // The cartridge is moved in, so from here on it is reached through reader.cartridge(). The
    // reader must outlive the filesystem, which keeps a pointer to it.
    sim::Reader reader(std::move(cartridge), options);
    reader.set_faults(faults);

    // Zeroed first: a callback left null is one FUSE treats as not provided.
    fuse_operations ops{};
    ops.init = sim_init;
    ops.getattr = sim_getattr;
    ops.readdir = sim_readdir;
    ops.open = sim_open;
    ops.create = sim_create;
    ops.read = sim_read;
    ops.write = sim_write;
    ops.truncate = sim_truncate;
    ops.flush = sim_flush;
    ops.fsync = sim_fsync;
    ops.release = sim_release;

    // Writable arrays, because FUSE takes its arguments as char pointers and string literals are
    // const.
    char program[] = "mdreader-sim";
    char dashO[] = "-o";
    char mountOptions[] = "fsname=mdreader-sim,subtype=mdreader-sim";
    char *fuseArgv[] = {program, dashO, mountOptions, nullptr};
    // The count of 3 leaves out the closing null pointer.
    fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    fuse *fs = fuse_new(&args, &ops, sizeof ops, &reader);
    fuse_opt_free_args(&args);
    if (!fs)
        return fail("cannot set up the filesystem");
    // Nothing is mounted yet on failure, so destroying the filesystem is the whole cleanup.
    if (fuse_mount(fs, mountPoint.c_str()) != 0) {
        fuse_destroy(fs);
        return fail("cannot mount on " + mountPoint);
    }
    fuse_session *session = fuse_get_session(fs);
    // With these, SIGINT and SIGTERM end the loop instead of killing the process, so the unmount
    // and the save output below still happen.
    fuse_set_signal_handlers(session);
    std::printf("mdreader-sim: mounted on %s\n", mountPoint.c_str());
    // A script reading this line through a pipe would otherwise not see it while the loop blocks.
    std::fflush(stdout);
    // The single-threaded loop: callbacks run one at a time, so the reader and the command handles
    // need no locking. Switching to fuse_loop_mt would require it.
    const int result = fuse_loop(fs);
    // Teardown runs in the reverse order of setup.
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    if (!line.saveOut.empty()) {
        // Taken after the filesystem is gone, so no callback can still change the save.
        const std::vector<uint8_t> save = reader.cartridge().save();
        FILE *out = std::fopen(line.saveOut.c_str(), "wb");
        const bool written = out && std::fwrite(save.data(), 1, save.size(), out) == save.size();
        // The order matters: a null file is never closed, and an open one is closed even after a
        // short write. Closing can itself fail when the last buffered bytes go out, so its result
        // counts too.
        if (!out || std::fclose(out) != 0 || !written)
            return fail("cannot write the save to " + line.saveOut);
    }
    // Unmounted, or stopped by SIGINT/SIGTERM (the loop returns the signal):
    // both are a normal end.
    return result >= 0 ? 0 : 1;
}
