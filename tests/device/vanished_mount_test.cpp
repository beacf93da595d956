// Through the filesystem: once the reader's mount is gone, nothing of either
// channel reaches the bare mount point, and nothing is created there.

#include "device/device.h"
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
    ASSERT_TRUE(find_device("c:"));
    ASSERT_TRUE(boot_find_device());
    ASSERT_EQ(init_device(), 512);

    end_simulator();
    ASSERT_TRUE(entries().empty());

    const int32_t address = 0xA130F1;
    const int32_t value = 1;
    uint8_t buffer[4096];
    EXPECT_EQ(init_device(), 0);
    EXPECT_EQ(dev_write(&address, &value, 1), 0);
    EXPECT_EQ(dev_read(0, buffer, sizeof buffer), 0);
    EXPECT_EQ(dev_read(0, buffer, 1), 0);
    EXPECT_EQ(boot_set_flag(1), 0u);
    EXPECT_EQ(boot_restart(), 0u);
    EXPECT_EQ(boot_write(0x08004000, buffer, 1024), 0u);
    EXPECT_EQ(boot_checksum(0x08000000), std::nullopt);
    EXPECT_FALSE(boot_find_again());
    EXPECT_EQ(entries(), std::vector<std::string>()) << "something was created in the bare mount point";

    // Even a marker put there by hand does not make it the reader again.
    const std::string marker = dir + "/V-DRIVER.DMP";
    std::FILE *file = std::fopen(marker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(init_device(), 0);
    EXPECT_EQ(boot_update_init(), 0u);
    EXPECT_EQ(entries(), std::vector<std::string>({"V-DRIVER.DMP"}));
    std::remove(marker.c_str());
}

} // namespace
