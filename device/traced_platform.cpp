/*
 * Forwards platform calls to installed_platform() and writes a line about each traced one, with
 * its duration, arguments and result. Starting a trace opens the file, puts a TracedPlatform in
 * `traces` and hands it to set_trace_platform(). A file opened through it comes back wrapped in a
 * TracedFile, which reports its reads and its closing through the same line(). Each trace has its
 * own mutex over its output and its `folders` map, which open_folder() fills and shown() uses to
 * turn handle paths back into paths under a root.
 */
#include "device/traced_platform.h"

#include "device/protocol.h"
#include "device/trace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so that setting the system's time during a call cannot bend its
// duration.
long long micros_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// A text in double quotes, kept to printable ASCII on one line.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and print as more than two
        // digits; the cast keeps it at 195.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Exactly a backslash, an x, two digits and the terminator: a newline becomes \x0A.
            // Backslashes in the text are doubled above, so such an escape cannot be confused with
            // the same characters in a name.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex_byte(uint8_t byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

bool is_command_file(const std::string &path)
{
    // The name must be the whole last component: the character before it has to be a slash, so a
    // longer file name with the same ending does not match. The size test comes first and keeps
    // both subtractions from wrapping on a short path.
    const std::string name = protocol::kCommandFile;
    return path.size() >= name.size() + 1 && path.compare(path.size() - name.size(), name.size(), name) == 0
           && path[path.size() - name.size() - 1] == '/';
}

// A held file whose every read is traced as the platform's reads are, with
// the trace line marking it held; its closing is traced too.
class TracedFile : public UncachedFile {
public:
    // The path is translated once, at opening, and kept in that form for the lines to come. The
    // trace is held by reference and must outlive the file; `traces` sees to that by not dropping
    // a trace when it is stopped.
    TracedFile(TracedPlatform &trace, std::unique_ptr<UncachedFile> file, std::string path)
        : trace(trace), file(std::move(file)), path(trace.shown(path))
    {
    }
    ~TracedFile() override
    {
        const auto start = Clock::now();
        // Closed here and not by the member's own destructor, so that the time in the line covers
        // the closing.
        file.reset();
        trace.line("close", micros_since(start), "path=" + quoted(path));
    }

    uint32_t read(void *buffer, uint32_t length, int64_t offset) override
    {
        const auto start = Clock::now();
        const uint32_t result = file->read(buffer, length, offset);
        trace.line("read", micros_since(start),
                   "path=" + quoted(path) + " offset=" + std::to_string(offset) + " length="
                       + std::to_string(length) + " held=1 result=" + std::to_string(result));
        return result;
    }

private:
    TracedPlatform &trace;
    std::unique_ptr<UncachedFile> file;
    std::string path;
};

std::mutex traceMutex;
// Every trace ever started: a thread may still be inside one that a later
// start or a stop took away.
std::vector<std::unique_ptr<TracedPlatform>> traces;

} // namespace

TracedPlatform::TracedPlatform(std::FILE *file)
    : out(file)
{
}

TracedPlatform::~TracedPlatform()
{
    if (out)
        std::fclose(out);
}

void TracedPlatform::line(const char *call, long long micros, const std::string &fields)
{
    // The stamp is taken when the line is written, after the call: the call began roughly time_us
    // before it.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The microseconds within the second: 1700000000123456 since the epoch leaves 123456, printed
    // with leading zeros to six digits.
    const long long fraction =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);

    // Taken after the stamp is made, so lines of two threads stay whole but may stand slightly out
    // of time order.
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(out, "%s.%06lldZ %s time_us=%lld %s\n", stamp, fraction, call, micros, fields.c_str());
    // Flushed line by line, so that what was traced before a crash of the program is already with
    // the system.
    std::fflush(out);
}

std::vector<std::string> TracedPlatform::volumes()
{
    const auto start = Clock::now();
    const std::vector<std::string> roots = installed_platform().volumes();
    std::string fields = "count=" + std::to_string(roots.size());
    for (const std::string &root : roots)
        fields += " root=" + quoted(root);
    line("volumes", micros_since(start), fields);
    return roots;
}

bool TracedPlatform::is_removable(const std::string &root)
{
    const auto start = Clock::now();
    const bool result = installed_platform().is_removable(root);
    line("removable", micros_since(start), "root=" + quoted(root) + " result=" + std::to_string(result));
    return result;
}

bool TracedPlatform::volume_label(const std::string &root, std::string &label)
{
    const auto start = Clock::now();
    // A local string takes the answer, so the caller's label stays as it was when the call fails.
    std::string found;
    const bool result = installed_platform().volume_label(root, found);
    if (result)
        label = found;
    line("label", micros_since(start),
         "root=" + quoted(root) + " result=" + std::to_string(result) + (result ? " label=" + quoted(found) : ""));
    return result;
}

bool TracedPlatform::mount_identity(const std::string &root, MountIdentity &identity)
{
    const auto start = Clock::now();
    const bool result = installed_platform().mount_identity(root, identity);
    std::string fields = "root=" + quoted(root) + " result=" + std::to_string(result);
    // The numbers are written only on success; after a failure `identity` may hold nothing that
    // was found.
    if (result)
        fields += " device=" + std::to_string(identity.device) + " mount=" + std::to_string(identity.mountId);
    line("mount", micros_since(start), fields);
    return result;
}

bool TracedPlatform::volume_identity(const std::string &root, VolumeIdentity &identity)
{
    const auto start = Clock::now();
    const bool result = installed_platform().volume_identity(root, identity);
    std::string fields = "root=" + quoted(root) + " result=" + std::to_string(result);
    if (result) {
        fields += " device=" + std::to_string(identity.mount.device) + " mount="
                  + std::to_string(identity.mount.mountId) + " label=" + quoted(identity.label)
                  + " uuid=" + quoted(identity.uuid) + " usb=" + quoted(identity.usbPath);
    }
    line("identity", micros_since(start), fields);
    return result;
}

bool TracedPlatform::is_regular_file(const std::string &path)
{
    const auto start = Clock::now();
    const bool result = installed_platform().is_regular_file(path);
    line("regular", micros_since(start), "path=" + quoted(shown(path)) + " result=" + std::to_string(result));
    return result;
}

uint32_t TracedPlatform::read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset)
{
    const auto start = Clock::now();
    const uint32_t result = installed_platform().read_uncached(path, buffer, length, offset);
    line("read", micros_since(start),
         "path=" + quoted(shown(path)) + " offset=" + std::to_string(offset) + " length=" + std::to_string(length)
             + " result=" + std::to_string(result));
    return result;
}

std::unique_ptr<UncachedFile> TracedPlatform::open_uncached(const std::string &path)
{
    const auto start = Clock::now();
    std::unique_ptr<UncachedFile> file = installed_platform().open_uncached(path);
    const bool result = file != nullptr;
    line("open", micros_since(start), "path=" + quoted(shown(path)) + " result=" + std::to_string(result));
    if (!file)
        return nullptr;
    // Gets the path as the caller gave it, since the wrapper's constructor does the translation
    // itself.
    return std::make_unique<TracedFile>(*this, std::move(file), path);
}

uint32_t TracedPlatform::write_durable(const std::string &path, const void *buffer, uint32_t length)
{
    const auto start = Clock::now();
    const uint32_t result = installed_platform().write_durable(path, buffer, length);
    std::string fields = "path=" + quoted(shown(path)) + " length=" + std::to_string(length);
    // Only the command file's framing bytes: any other file may hold
    // cartridge data.
    if (buffer && length >= 3 && is_command_file(path)) {
        // The length test above keeps these three reads inside the buffer. A block starting with
        // the bytes 1, 2, 3 adds "lead=0x01 command=0x02,0x03".
        const uint8_t *block = static_cast<const uint8_t *>(buffer);
        fields += " lead=" + hex_byte(block[0]) + " command=" + hex_byte(block[1]) + "," + hex_byte(block[2]);
    }
    line("write", micros_since(start), fields + " result=" + std::to_string(result));
    return result;
}

std::shared_ptr<OpenFolder> TracedPlatform::open_folder(const std::string &root)
{
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<OpenFolder> folder = installed_platform().open_folder(root);
    line("folder", micros_since(start), "root=" + quoted(root) + " result=" + std::to_string(folder != nullptr));
    if (folder) {
        // Locked only after line() has returned: line() takes the same mutex, which is not
        // recursive, and would deadlock inside this block.
        std::lock_guard<std::mutex> lock(mutex);
        // Replaces an older entry: when a prefix comes back for another folder, its paths are
        // shown under the new root.
        folders[folder->prefix] = root;
    }
    return folder;
}

bool TracedPlatform::folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount)
{
    const auto start = std::chrono::steady_clock::now();
    const bool result = installed_platform().folder_still_at(folder, root, mount);
    // Shares the name "mount" with mount_identity()'s line and differs by held=1. The device and
    // mount written are those the caller expects, not ones found by this call.
    line("mount", micros_since(start),
         "root=" + quoted(root) + " result=" + std::to_string(result) + " device=" + std::to_string(mount.device)
             + " mount=" + std::to_string(mount.mountId) + " held=1");
    return result;
}

int TracedPlatform::open_lock_handle(const std::string &root, bool &inProcess, int &error)
{
    // Passed straight on without a trace line, as watch_volumes() is.
    return installed_platform().open_lock_handle(root, inProcess, error);
}

std::unique_ptr<VolumeWatch> TracedPlatform::watch_volumes()
{
    return installed_platform().watch_volumes();
}

std::string TracedPlatform::shown(const std::string &path)
{
    // Callers must not hold the mutex. As an argument of line() this is fine, because it has
    // finished before line() takes the lock.
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &folder : folders) {
        const std::string &prefix = folder.first;
        // The prefix must end at a component: "/h/1" matches "/h/1/A" but not "/h/12/A".
        if (path.compare(0, prefix.size(), prefix) == 0
            && (path.size() == prefix.size() || path[prefix.size()] == '/')) {
            const std::string &root = folder.second;
            // With root "/media/x/" and prefix "/h/1", the path "/h/1/A" becomes "/media/x/A";
            // without dropping the root's slash there would be two.
            const bool slash = !root.empty() && root.back() == '/';
            return (slash ? root.substr(0, root.size() - 1) : root) + path.substr(prefix.size());
        }
    }
    return path;
}

bool start_device_trace(const std::string &path, std::string *error)
{
    std::string why;
    // Opened before anything else changes, so a failure leaves a trace that is already running in
    // place.
    std::FILE *file = open_trace_file(path, why);
    if (!file) {
        if (error)
            *error = "cannot open the device trace " + path + ": " + why;
        return false;
    }
    std::lock_guard<std::mutex> lock(traceMutex);
    // Growing the vector moves the pointers, not the traces, so references held by threads and
    // open files stay good.
    traces.push_back(std::make_unique<TracedPlatform>(file));
    set_trace_platform(traces.back().get());
    return true;
}

bool start_device_trace_from_environment(std::string *error)
{
    const char *path = std::getenv("MDREADER_TRACE");
    if (!path || !*path)
        return true;
    return start_device_trace(path, error);
}

void stop_device_trace()
{
    std::lock_guard<std::mutex> lock(traceMutex);
    // Only new calls stop coming: the trace and its stream stay, and a TracedFile still open goes
    // on writing its lines there.
    set_trace_platform(nullptr);
}
