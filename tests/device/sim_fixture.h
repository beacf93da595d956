#pragma once
// A fixture that installs a simulated platform with no real volumes, so that
// a search goes through exactly the volumes a test adds, and gives the links
// that search them.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "sim/sim_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class SimulatedDrives : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
        link = std::make_unique<ReaderLink>(current_platform());
        boot = std::make_unique<BootLink>(current_platform());
    }
    void TearDown() override
    {
        link.reset();
        boot.reset();
        set_platform(nullptr);
    }

    std::shared_ptr<sim::Reader> add_reader(const std::string &cart = "plain:1M",
                                            sim::ReaderOptions options = sim::ReaderOptions(),
                                            const std::string &label = sim::kReaderLabel)
    {
        sim::Cartridge cartridge;
        std::string error;
        EXPECT_TRUE(sim::Cartridge::parse(cart, cartridge, &error)) << error;
        auto reader = std::make_shared<sim::Reader>(cartridge, options);
        platform->add_reader(reader, label);
        return reader;
    }

    // A marker file whose identity block starts with `tag`.
    static std::vector<uint8_t> marker_file(const std::string &tag, size_t size = 0x8000 + 1024)
    {
        std::vector<uint8_t> file(size, 0);
        for (size_t i = 0; i < tag.size() && 0x8000 + i < size; ++i)
            file[0x8000 + i] = static_cast<uint8_t>(tag[i]);
        return file;
    }

    std::unique_ptr<sim::SimPlatform> platform;
    std::unique_ptr<ReaderLink> link;
    std::unique_ptr<BootLink> boot;
};
