/*
 * Leaves the reading to windows_files::read_plain_file and turns its outcome into the bytes or a
 * one-line reason.
 */
#include "sim/bounded_file.h"

#include "device/windows_files.h"

namespace sim {

bool read_regular_file(const std::string &path, uint64_t maxSize, std::vector<uint8_t> &out, std::string *error)
{
    std::string bytes;
    std::string why;
    std::string text;
    switch (windows_files::read_plain_file(path, maxSize, bytes, why)) {
    case windows_files::Read::Done:
        // Only a finished read replaces out; after a failure the caller's vector keeps what it
        // held.
        out.assign(bytes.begin(), bytes.end());
        return true;
    case windows_files::Read::NotRegular:
        text = path + " is not a regular file.";
        break;
    case windows_files::Read::TooLarge:
        text = path + " is larger than " + std::to_string(maxSize) + " bytes.";
        break;
    case windows_files::Read::Missing:
    case windows_files::Read::Failed:
        text = "Cannot open " + path + ": " + why + ".";
        break;
    }
    // A null error is allowed: the caller then learns only that it failed.
    if (error)
        *error = text;
    return false;
}

} // namespace sim
