#pragma once
// The simulated platform of a widget test: install() it in init() and
// remove() it in cleanup(), so that each test function starts with no reader.

#include "device/platform.h"
#include "sim/sim_platform.h"

#include <QtGlobal>

#include <cstdint>

#include <memory>
#include <string>

class SimulatedReaders
{
public:
    void install()
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
    }

    void remove()
    {
        set_platform(nullptr);
        platform.reset();
    }

    // Plugs in a reader with the cartridge of a CART string ("none",
    // "plain:1M", a ROM file, ...) running the given firmware, its volume
    // labelled `label`; nullptr, with the reason as a warning, when the
    // string is bad.
    std::shared_ptr<sim::Reader> add(const std::string &cart,
                                     int firmwareVersion = sim::ReaderOptions().firmwareVersion,
                                     const std::string &label = sim::kReaderLabel)
    {
        sim::ReaderOptions options;
        options.firmwareVersion = firmwareVersion;
        return add(cart, options, label);
    }

    // The same with every option of the reader given.
    std::shared_ptr<sim::Reader> add(const std::string &cart, const sim::ReaderOptions &options,
                                     const std::string &label = sim::kReaderLabel)
    {
        sim::Cartridge cartridge;
        std::string error;
        if (!sim::Cartridge::parse(cart, cartridge, &error)) {
            qWarning("%s", error.c_str());
            return nullptr;
        }
        auto reader = std::make_shared<sim::Reader>(cartridge, options);
        platform->add_reader(reader, label);
        return reader;
    }

    // Mounts a volume that holds no reader and returns its root.
    std::string addVolume(const sim::PlainVolume &volume = sim::PlainVolume())
    {
        return platform->add_volume(volume);
    }

    // The root of the reader's volume; empty while it is not plugged in.
    std::string rootOf(const std::shared_ptr<sim::Reader> &reader) { return platform->root_of(reader); }

    // Pulls the reader out; false when it was not plugged in.
    bool unplug(const std::shared_ptr<sim::Reader> &reader) { return platform->remove_volume(rootOf(reader)); }

    // Every call so far that named the volume at `root` or a file on it.
    uint64_t callsOn(const std::string &root) { return platform->calls_on(root); }

private:
    std::unique_ptr<sim::SimPlatform> platform;
};
