// Through the filesystem: once the reader's mount is gone, nothing of either
// channel reaches the bare mount point, and nothing is created there.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "support/sim_mount.h"

#include <dirent.h>

namespace {

class VanishedMount : public SimMountTest {
protected:
    // Ends the simulator, which unmounts, and leaves the empty mount point.
    void end_simulator()
    {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        child = 0;
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR *folder = opendir(dir.c_str());
        if (!folder)
            return names;
        while (dirent *entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(folder);
        return names;
    }
};

TEST_F(VanishedMount, CommandsFailAndCreateNothing)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(boot->find());
    ASSERT_TRUE(link->initialise());

    end_simulator();
    ASSERT_TRUE(entries().empty());

    const int32_t address = 0xA130F1;
    const int32_t value = 1;
    uint8_t buffer[4096];
    EXPECT_FALSE(link->initialise());
    EXPECT_EQ(link->write(&address, &value, 1), 0);
    EXPECT_EQ(link->read(0, buffer, sizeof buffer), 0);
    EXPECT_EQ(link->read(0, buffer, 1), 0);
    EXPECT_EQ(boot->setFlag(1), 0u);
    EXPECT_EQ(boot->restart(), 0u);
    EXPECT_EQ(boot->write(0x08004000, buffer, 1024), 0u);
    EXPECT_EQ(boot->checksum(0x08000000), std::nullopt);
    EXPECT_FALSE(boot->findAgain());
    EXPECT_EQ(entries(), std::vector<std::string>()) << "something was created in the bare mount point";

    // Even a marker put there by hand does not make it the reader again.
    const std::string marker = dir + "/V-DRIVER.DMP";
    std::FILE *file = std::fopen(marker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_FALSE(link->initialise());
    EXPECT_EQ(boot->updateInit(), 0u);
    EXPECT_EQ(entries(), std::vector<std::string>({"V-DRIVER.DMP"}));
    std::remove(marker.c_str());
}

} // namespace
