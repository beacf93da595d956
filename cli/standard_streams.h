#pragma once
// A standard stream that was closed is the null device from now on, so that
// no file the program opens (the reader's folder, an output) takes its
// number and receives what is meant for that stream: standard_streams.cpp
// (/dev/null), standard_streams_windows.cpp (NUL).

// False when a closed stream could not be filled; `stdoutClosed` tells
// whether stdout was one of them.
bool fill_closed_standard_streams(bool &stdoutClosed);
