// XSVF files played into a simulated TAP: every command, length and state number of the file,
// with the player's idea of the TAP state checked against the device's after every play.
#include "device/AddressingSpace.h"
#include "device/Register.h"
#include "images/xsvf/JtagPort.h"
#include "images/xsvf/XsvfPlayer.h"
#include "sim/SimulatedBoard.h"
#include "sim/buses/JtagTapModel.h"
#include "support/StopWatch.h"
#include "support/TimeSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kJtagWord = 0x10;

// The input as the file, every report formatted and dropped.
class MemoryIo final : public Corvane::IXsvfPlayerIo
{
public:
    void Load(const std::uint8_t* data, std::size_t size)
    {
        m_data = data;
        m_size = size;
        m_at = 0;
    }

    bool ReadByte(std::uint8_t& byte) override
    {
        if (m_at >= m_size)
            return false;
        byte = m_data[m_at++];
        return true;
    }
    void Status(const std::string& text) override { m_chars += text.size(); }
    void Console(std::string_view text) override { m_chars += text.size(); }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
    std::size_t m_chars = 0;
};

struct Rig
{
    Rig()
        : board(Config()), logic(board.HostAddress(Sim::SimulatedBoard::Second)),
          tap(board.Attach(
              Sim::Window{Sim::SimulatedBoard::Second, kJtagWord, Corvane::JtagPortLayout::Words},
              std::make_unique<Sim::JtagTapModel>())),
          jtagRegister(logic, kJtagWord), port(jtagRegister)
    {
        tap.RecordScans(false);
    }

    static Sim::SimulatedBoard::Config Config()
    {
        Sim::SimulatedBoard::Config config;
        config.pci = {0x10EE, 0xF022};
        config.firstRegionBytes = 0x1000;
        config.secondRegionBytes = 0x1000;
        return config;
    }

    Corvane::ManualTimeSource clock; // waits of any length take no time
    Corvane::ScopedTimeSource scope{clock};
    Sim::SimulatedBoard board;
    Corvane::AddressingSpace logic;
    Sim::JtagTapModel& tap;
    Corvane::Register jtagRegister;
    Corvane::JtagPort port;
    Corvane::StopWatch watch;
    MemoryIo io;
    // One player for the run: each play starts from a fresh record, and clearing the player's
    // 210 KB of value buffers for every input would take most of the time.
    Corvane::XsvfPlayer player{port, io, 4, watch};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    rig.io.Load(data, size);
    rig.port.SetEnable(true);
    const int result = rig.player.Play();
    rig.port.SetEnable(false);
    if (result < Corvane::XsvfNoError || result > Corvane::XsvfDataOverflow)
        std::abort();
    if (rig.player.TapState() != rig.tap.State())
        std::abort();
    return 0;
}
