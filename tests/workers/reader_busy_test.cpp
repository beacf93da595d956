// The line of an operation that cannot have the reader: the root it could
// not lock is the reader's mount point, named as the system mounted it.

#include "workers/reader_busy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(ReaderBusyLine, NamesTheRootItCouldNotLockWrittenOut)
{
    const ReaderLock lock("/nonexistent/MD\x1B[2J\xFF\xE2\x80\xAE");
    ASSERT_FALSE(lock.held());
    ASSERT_FALSE(lock.isBusy());
    EXPECT_EQ(reader_busy_line(lock).toStdString(),
              std::string("Can not lock the reader: /nonexistent/MD\\x1B[2J\\xFF\\u202E: ") + std::strerror(ENOENT));
}
