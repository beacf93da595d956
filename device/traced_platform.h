#pragma once
// The device trace, for reports about real hardware: a Platform in front of
// the installed one that forwards every call and appends one line per call
// to a file. Lines name files, offsets, lengths, results and times, and of a
// command file the lead and command bytes of its first block; never
// cartridge data. The format is described in README.md ("Device trace").

#include "device/platform.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

class TracedPlatform : public Platform {
public:
    // Takes `out` over and closes it when destroyed.
    explicit TracedPlatform(std::FILE *out);
    ~TracedPlatform() override;
    TracedPlatform(const TracedPlatform &) = delete;
    TracedPlatform &operator=(const TracedPlatform &) = delete;

    std::vector<std::string> volumes() override;
    bool is_removable(const std::string &root) override;
    bool volume_label(const std::string &root, std::string &label) override;
    bool mount_identity(const std::string &root, MountIdentity &identity) override;
    bool volume_identity(const std::string &root, VolumeIdentity &identity) override;
    bool is_regular_file(const std::string &path) override;
    uint32_t read_uncached(const std::string &path, void *buffer,
                           uint32_t length, int64_t offset) override;
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override;
    uint32_t write_durable(const std::string &path, const void *buffer,
                           uint32_t length) override;
    std::shared_ptr<OpenFolder> open_folder(const std::string &root) override;
    bool folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount) override;
    int open_lock_handle(const std::string &root, bool &inProcess, int &error) override;
    std::unique_ptr<VolumeWatch> watch_volumes() override;

    // `path` as the trace shows it: a path through a folder handle by the
    // root it was opened at.
    std::string shown(const std::string &path);

    // Appends one line; the files it opens write theirs through it too.
    void line(const char *call, long long micros, const std::string &fields);

private:
    std::FILE *out;
    std::mutex mutex;
    std::map<std::string, std::string> folders; // handle prefix -> root
};

// Starts appending the device trace to `path`, created when missing; a trace
// already running ends. False, with a one-line reason in *error, when the
// file cannot be opened for appending.
bool start_device_trace(const std::string &path, std::string *error);
// Starts the trace that MDREADER_TRACE names; true when it is unset or empty.
bool start_device_trace_from_environment(std::string *error);
void stop_device_trace();
