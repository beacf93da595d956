// Linked into every test program: before main() runs, HOME and the XDG data,
// cache, config and runtime folders (the reader locks live in the last) point
// into a fresh private folder, removed when the program ends. The developer's
// own DATs, index cache and settings then neither change a result nor get
// written, whether the program runs under ctest or by hand, and two programs
// running at once share nothing. Child processes inherit the folders. A test
// of those folders points them elsewhere itself. Shell variables that would
// bring in a reader, a simulated cartridge or a trace file are dropped, and
// the desktop's session bus is out of reach.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class TestHome {
public:
    TestHome()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/mdreader-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            fail(pattern);
        root = pattern;
        for (const auto &[variable, folder] : kFolders) {
            const std::string path = root + "/" + folder;
            // Private to the user, as the XDG rules ask of the runtime folder.
            if (mkdir(path.c_str(), 0700) != 0)
                fail(path);
            setenv(variable, path.c_str(), 1);
        }
        for (const char *variable : {"MDREADER_SIMULATE", "MDREADER_TRACE", "MDREADER_VOLUMES"})
            unsetenv(variable);
        // No test talks to the desktop's session bus (notifications): the
        // one it is shown is a socket that is not there.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-session-bus").c_str(), 1);
    }

    ~TestHome()
    {
        // Not from a forked child that ends through exit(): the folder is its parent's.
        if (getpid() != owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

private:
    static constexpr std::pair<const char *, const char *> kFolders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };

    [[noreturn]] static void fail(const std::string &path)
    {
        std::fprintf(stderr, "cannot make the tests' own folder %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }

    std::string root;
    pid_t owner = getpid();
};

const TestHome testHome;

} // namespace
