#pragma once
// The device trace's file (traced_platform.h), opened for appending by its
// owner alone, never through a link and never waiting on a FIFO: trace_file.cpp
// for Linux, trace_file_windows.cpp for Windows.

#include <cstdio>
#include <string>

// The file at `path`, created when missing; nullptr with the reason in `why`.
std::FILE *open_trace_file(const std::string &path, std::string &why);
