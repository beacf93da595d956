// End to end through the filesystem: mdreader-sim runs as a child process,
// and the device link finds it through MDREADER_VOLUMES and the Linux
// platform, exactly as it would find a real reader's drive.

#include "device/boot_link.h"
#include "device/linux_platform.h"
#include "device/protocol.h"
#include "device/reader_flash.h"
#include "device/reader_link.h"
#include "sim/cartridge.h"
#include "sim/reader.h"
#include "support/command_blocks.h"
#include "support/sim_mount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using FuseMount = SimMountTest;

TEST_F(FuseMount, FindInitialiseWriteAndReadBack)
{
    mount({"--cart", "ssf2:5M:9"});
    // A skip or fatal failure inside mount() only leaves mount() itself, so the test has to check
    // for both and return, or it would go on without a mounted reader.
    if (IsSkipped() || HasFatalFailure())
        return;
    // Same kind, size and final number as the --cart option, so this local image is the reference
    // for the bytes read through the mount.
    const sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Ssf2, 5 << 20, 9);
    const std::vector<uint8_t> &rom = cart.rom();

    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->root(), dir);
    EXPECT_EQ(link->firmwareTag(), "GEN_PCB02_FW305");
    ASSERT_TRUE(link->initialise());

    std::vector<uint8_t> head(8192);
    ASSERT_EQ(link->read(0, head.data(), 8192), 8192);
    EXPECT_EQ(std::memcmp(head.data(), rom.data(), 8192), 0);

    // Pages 8 and 9 into windows 6 and 7: the batch has run when the write
    // returns, so the very next read sees them.
    int32_t addresses[10];
    int32_t values[10];
    // The first seven entries put pages 1 to 7 in windows 1 to 7, and i = 7 repeats the first.
    // Entries 8 and 9 are replaced below. They follow the entries that set 0xA130FD to 6 and
    // 0xA130FF to 7, so the batch must run in order for pages 8 and 9 to stay.
    for (int i = 0; i < 10; ++i) {
        addresses[i] = 0xA130F3 + 2 * (i % 7);
        values[i] = (i % 7) + 1;
    }
    addresses[8] = 0xA130FD;
    values[8] = 8;
    addresses[9] = 0xA130FF;
    values[9] = 9;
    // The result counts command bytes: ten writes at 512 bytes each make 5120.
    ASSERT_EQ(link->write(addresses, values, 10), 5120);
    std::vector<uint8_t> upper(1 << 20);
    // Windows are 512 KiB, so window 6 starts at 6 * 0x80000 = 0x300000 and page 8 at 8 * 0x80000
    // = 0x400000. One MiB covers both remapped windows.
    ASSERT_EQ(link->read(0x300000, upper.data(), 1 << 20), 1 << 20);
    EXPECT_EQ(std::memcmp(upper.data(), rom.data() + 0x400000, 1 << 20), 0);

    uint8_t byte = 0;
    ASSERT_EQ(link->read(0x3FFFFF, &byte, 1), 1);
    // The last byte of window 7 is the last byte of page 9: 9 * 0x80000 + 0x7FFFF = 0x4FFFFF.
    EXPECT_EQ(byte, rom[0x4FFFFF]);
    std::vector<uint8_t> odd(3001);
    ASSERT_EQ(link->read(0x123, odd.data(), 3001), 3001);
    EXPECT_EQ(std::memcmp(odd.data(), rom.data() + 0x123, 3001), 0);

    // The same 5 MiB with dd, as a user would: pages stay as set.
    const std::string out = dir + ".dd";
    // 80 blocks of 64 KiB make 5 MiB, and iflag=direct keeps the page cache out of the reads. The
    // output goes beside the mount point, not into it.
    const std::string command =
        "dd if=" + dir + "/" + protocol::kDataFile + " iflag=direct bs=64K count=80 of=" + out + " status=none";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    ASSERT_EQ(dump.size(), 5u << 20);
    // The dump follows the mapping, not the ROM's own order: pages 0 to 5, then 8 and 9, then 0xFF
    // past the 4 MiB window. ROM pages 6 and 7 do not appear.
    EXPECT_EQ(std::memcmp(dump.data(), rom.data(), 0x300000), 0);
    EXPECT_EQ(std::memcmp(dump.data() + 0x300000, rom.data() + 0x400000, 0x100000), 0);
    EXPECT_EQ(std::vector<uint8_t>(dump.begin() + 0x400000, dump.end()), std::vector<uint8_t>(1 << 20, 0xFF));
}

TEST_F(FuseMount, BootChannelUpdatesFlashAndRestarts)
{
    mount({"--cart", "none", "--firmware-version", "301"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->root(), dir);
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW301");

    uint8_t bank[reader_flash::kBankSize];
    reader_flash::bootloader_bank(0, bank);
    EXPECT_EQ(boot->checksum(reader_flash::kFlashBase), reader_flash::bank_checksum(bank, sizeof bank));

    // The flag takes effect at the restart: 1 brings up the boot loader, 0 the application. The
    // application bank is erased only while the boot loader runs, since erasing it under the
    // running application bricks the reader.
    ASSERT_EQ(boot->setFlag(1), 512u);
    ASSERT_EQ(boot->restart(), 512u);
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "BOOT_GEN301");

    std::vector<uint8_t> image(reader_flash::kBankSize, 0x5A);
    // The tag has 15 characters, so 16 bytes include its terminating NUL. After the last restart
    // the reader must report this tag, which shows that it comes from the flashed image.
    std::memcpy(image.data() + reader_flash::kAppTagOffset, "GEN_PCB02_FW400", 16);
    ASSERT_EQ(boot->updateInit(), 512u);
    ASSERT_EQ(boot->erase(reader_flash::kAppBase), 512u);
    ASSERT_EQ(boot->write(reader_flash::kAppBase, image.data(), reader_flash::kBankSize), 2048u);
    EXPECT_EQ(boot->checksum(reader_flash::kAppBase), reader_flash::bank_checksum(image.data(), image.size()));
    ASSERT_EQ(boot->setFlag(0), 512u);
    ASSERT_EQ(boot->restart(), 512u);
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW400");
}

TEST_F(FuseMount, FaultsReachTheDeviceLink)
{
    mount({"--cart", "plain:1M", "--fault", "cmd-readonly", "--fault", "dump-fail-from=0x8000"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(link->find());
    EXPECT_FALSE(link->initialise());
    std::vector<uint8_t> data(0x10000);
    EXPECT_EQ(link->read(0x8000, data.data(), 4096), 0);
    // A read that crosses the failing offset is cut short there: 0x8000 - 0x7000 = 0x1000 bytes
    // arrive out of 0x2000.
    EXPECT_EQ(link->read(0x7000, data.data(), 0x2000), 0x1000);
}

TEST_F(FuseMount, BatchRefusedAtCloseFailsTheWrite)
{
    mount({"--cart", "plain:1M", "--fault", "cmd-readonly-after=1", "--fault", "unplug-after-reads=2"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    const int32_t address = 0xA130F1;
    const int32_t value = 1;
    // initialise() has used up the one accepted command, so this batch is refused and the result
    // is 0 instead of 512.
    EXPECT_EQ(link->write(&address, &value, 1), 0);

    std::vector<uint8_t> data(4096);
    EXPECT_EQ(link->read(0, data.data(), 4096), 4096);
    EXPECT_EQ(link->read(0, data.data(), 4096), 4096);
    EXPECT_EQ(link->read(0, data.data(), 4096), 0);
    EXPECT_FALSE(link->find());
}

TEST_F(FuseMount, RejectsBadArguments)
{
#ifdef MDREADER_SIM_EXE
    const std::string exe = MDREADER_SIM_EXE;
    for (const char *args : {" mount /tmp --cart plain:9M", " mount /tmp", " mount /tmp --cart plain:1M --fault melt",
                             " unmount /tmp", " mount /tmp --cart plain:1M --version x",
                             " mount /tmp --cart plain:1M --link warp", " mount /tmp --cart /dev/zero",
                             " mount /tmp --cart plain:1M --app-image /dev/zero"}) {
        // system() returns a wait status, so WIFEXITED rules out death by a signal before the exit
        // code is compared. /dev/zero never ends, so a file argument like that has to be refused
        // rather than read to its end.
        const int status = std::system((exe + args + " 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
#else
    GTEST_SKIP() << "mdreader-sim was not built (libfuse3 missing)";
#endif
}

// The reader's strictness seen through the filesystem, as the device link
// and plain tools see it.
TEST_F(FuseMount, StrictReader)
{
    mount({"--cart", "plain:1M:3", "--boot-tag", "BOOT_OTHER999"});
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Plain, 1 << 20, 3).rom();
    const std::string data = dir + "/" + protocol::kDataFile;
    const std::string command = dir + "/" + protocol::kCommandFile;

    // Before initialise DUMP.ROM reads 0xFF; after it, the cartridge.
    std::vector<uint8_t> head(4096);
    // This descriptor stays open across initialise(), so the second pread also shows that the
    // earlier 0xFF bytes are not served again from a cache.
    const int fd = open(data.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pread(fd, head.data(), head.size(), 0), 4096);
    EXPECT_EQ(head, std::vector<uint8_t>(4096, 0xFF));
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    ASSERT_EQ(pread(fd, head.data(), head.size(), 0), 4096);
    EXPECT_EQ(std::memcmp(head.data(), rom.data(), head.size()), 0);
    close(fd);

    // One byte far out in CMD.CMD is refused at once and allocates nothing.
    const int cmd = open(command.c_str(), O_WRONLY);
    ASSERT_GE(cmd, 0);
    errno = 0;
    EXPECT_EQ(pwrite(cmd, "x", 1, 0x7FFFFFFD), -1);
    EXPECT_EQ(errno, EFBIG);
    close(cmd);
    std::vector<uint8_t> big(sim::kMaxCommandFileSize + 512, 0);
    // The stream's result is ignored on purpose of the check below: what counts is that the reader
    // can still be found. The temporary closes the file at the end of this statement.
    std::ofstream(command, std::ios::binary).write(reinterpret_cast<const char *>(big.data()), static_cast<std::streamsize>(big.size()));
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW305") << "the reader still answers";

    // A foreign boot loader shows its own tag.
    ASSERT_EQ(boot->setFlag(1), 512u);
    ASSERT_EQ(boot->restart(), 512u);
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "BOOT_OTHER999");
    ASSERT_EQ(boot->setFlag(0), 512u);
    ASSERT_EQ(boot->restart(), 512u);
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW305");

    // An erase reaching the running application bricks the reader: its files
    // are gone. Written by plain file I/O, as a faulty client would.
    const std::vector<uint8_t> erase =
        command_blocks::framed_batch({protocol::boot_command(protocol::BootCode::Erase, reader_flash::kAppBase)});
    ASSERT_EQ(erase.size(), protocol::kBlockBytes);
    {
        // The inner scope flushes and closes the stream before stat() looks for the marker file.
        std::ofstream out(command, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(erase.data()), static_cast<std::streamsize>(erase.size()));
    }
    struct stat st;
    EXPECT_NE(stat((dir + "/" + protocol::kMarkerFile).c_str(), &st), 0);
    EXPECT_FALSE(boot->find());
}

// replug=N: after a restart the files vanish for a few look-ups and come
// back at the same mount point.
TEST_F(FuseMount, ReplugAfterRestart)
{
    mount({"--cart", "none", "--fault", "replug=4"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(boot->find());
    ASSERT_EQ(boot->setFlag(1), 512u);
    ASSERT_EQ(boot->restart(), 512u);
    const std::string marker = dir + "/" + protocol::kMarkerFile;
    struct stat st;
    int misses = 0;
    // Each failed stat() is itself a look-up that brings the files nearer to returning. The limit
    // of 100 makes a reader that stays away fail the test instead of hanging it.
    while (stat(marker.c_str(), &st) != 0 && misses < 100)
        ++misses;
    EXPECT_GE(misses, 1);
    EXPECT_LE(misses, 4);
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "BOOT_GEN301");
}

} // namespace
