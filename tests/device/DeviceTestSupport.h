/*
 * Shared helpers for the device tests: a configuration for simulated boards, a debug hook that
 * remembers interrupt words, and searches over captured trace lines. A test passes the hook to an
 * OsDevice and later compares its words with those it posted.
 */
#pragma once

#include "device/OsDevice.h"
#include "sim/DmaMemory.h"
#include "sim/SimulatedBoard.h"
#include "tests/common/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DeviceTest {

// PCI identity of the boards the tests build: no product driver looks for it.
constexpr std::uint32_t TestVendor = 0xF00D;
constexpr std::uint32_t TestDevice = 0x42;

using TestSupport::WaitUntil;

// The device comes before the vendor here but after it in the PCI ID. Both are plain integers, so
// swapped arguments would compile.
inline Sim::SimulatedBoard::Config BoardConfig(const std::string& description,
                                               std::uint32_t device = TestDevice,
                                               std::uint32_t vendor = TestVendor)
{
    Sim::SimulatedBoard::Config config;
    config.pci = {vendor, device};
    config.description = description;
    return config;
}

// Remembers the words and notes an OsDevice hands to its debug hook.
class RecordingDebugHook : public CorvaneKernel::Osal::IOsDeviceDebugUI
{
public:
    void RecordInterrupt(std::uint32_t word) override
    {
        // Words can arrive on the waiter's thread while the test reads them, hence the lock.
        std::lock_guard hold(m_lock);
        m_words.push_back(word);
    }
    // Only interrupt words are kept; notifications are accepted and dropped.
    void NotifyDebug(int, std::uint32_t) override {}
    // Returns a copy made under the lock, so the caller can inspect it while more words arrive.
    std::vector<std::uint32_t> Words() const
    {
        std::lock_guard hold(m_lock);
        return m_words;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_words;
};

// Compares whole lines; part of a line does not match.
inline bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::size_t CountOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

} // namespace DeviceTest
