/*
 * Lets callers switch the DAC into pattern playback, command it and test its memory. Mode, status
 * and test functions go through bit fields of a single register, while commands travel as packets
 * over the board's link, so the two paths are independent of each other. Callers give starts and
 * lengths in words, and the alignment and unit size obtained in ResolveRequirements translate them
 * for the board.
 */
#pragma once

#include "board/map/SubDevice.h"
#include "board/stream/PatternModeLayout.h"
#include "device/RegisterBitGroup.h"

#include <cstdint>
#include <vector>

namespace Corvane {

// Forward declarations are enough because the buffers appear here only as reference parameters.
class Buffer;
class OvraBuffer;
class VitaBuffer;

class IPatternModeSystem
{
public:
    virtual ~IPatternModeSystem() = default;
    virtual std::uint32_t PacketizedWords(std::uint32_t words, std::uint32_t payloadWords,
                                          std::uint32_t streams) = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual bool IsEnabled() = 0;
    // The start is rounded down to a multiple of AddressAlignment and the length to whole units of
    // UnitSize, so pass multiples of these to get exactly the range asked for. Any nonzero flag
    // counts as set.
    virtual void SendCommand(int id, std::uint8_t code, std::uint32_t start, std::uint32_t length,
                             std::uint32_t parameter, std::uint32_t position, int flag) = 0;
    // The two lists are matched by index, and entries beyond the shorter one are not used. In
    // single-packet mode just the first pair is used.
    virtual void SendCommandSet(int id, const std::vector<std::uint32_t>& streamIds,
                                const std::vector<std::uint8_t>& codes, std::uint32_t start,
                                std::uint32_t length, std::uint32_t parameter,
                                std::uint32_t position, int flag) = 0;
    virtual std::uint32_t AddressAlignment() = 0;
    virtual std::uint32_t UnitSize() = 0;
    virtual void SetTestControl(std::uint32_t value) = 0;
    virtual std::uint32_t TestErrors() = 0;
    virtual std::uint32_t ModeStatus() = 0;
    // Blocks for a minute while the board tests its pattern memory.
    virtual bool RunSelfTest() = 0;
};

// Switches the DAC output into pattern playback and commands the board's pattern logic with
// packets sent over the board's VITA stream-manager link (dropped while it is unconnected).
// Its steps do no hardware work; the interface works whatever the enabled flag.
class Tarvo_DacPatternModeSystem : public ITarvoSubDevice, public IPatternModeSystem
{
public:
    static constexpr int SelfTestMs = 60000;

    struct Record
    {
        std::uint32_t mode = PatternModeLayout::Mode;
    };
    // Five fields of one register. Playback mode and test control are written, status and test
    // errors are read, so a raw write of the word would disturb settings that belong to other
    // functions.
    class ModeEnableRegister : public Register
    {
    public:
        ModeEnableRegister(IAddressingSpace& space, std::uint32_t index)
            : Register(space, index), Low(*this, PatternModeLayout::Low),
              Status(*this, PatternModeLayout::Status), Mode(*this, PatternModeLayout::ModeField),
              TestControl(*this, PatternModeLayout::TestControl),
              TestErrors(*this, PatternModeLayout::TestErrors)
        {
        }
        RegisterBitGroup Low, Status, Mode, TestControl, TestErrors;
    };

    Tarvo_DacPatternModeSystem(IRequires_PatternMode& requirements, IAddressingSpace& window,
                               const Record& record);

    void ResolveRequirements() override;
    void Reset() override {}
    void Configure() override {}

    std::uint32_t PacketizedWords(std::uint32_t words, std::uint32_t payloadWords,
                                  std::uint32_t streams) override;
    void SetEnabled(bool on) override;
    bool IsEnabled() override;
    void SendCommand(int id, std::uint8_t code, std::uint32_t start, std::uint32_t length,
                     std::uint32_t parameter, std::uint32_t position, int flag) override;
    void SendCommandSet(int id, const std::vector<std::uint32_t>& streamIds,
                        const std::vector<std::uint8_t>& codes, std::uint32_t start,
                        std::uint32_t length, std::uint32_t parameter, std::uint32_t position,
                        int flag) override;
    // Returns the value in use, which is 1 before ResolveRequirements and also where the board
    // reported 0, so callers may divide by it.
    std::uint32_t AddressAlignment() override { return m_alignment; }
    std::uint32_t UnitSize() override { return m_unitSize; }
    void SetTestControl(std::uint32_t value) override;
    // Reads the field on each call and keeps no copy.
    std::uint32_t TestErrors() override { return m_mode.TestErrors.Read(); }
    std::uint32_t ModeStatus() override { return m_mode.Status.Read(); }
    bool RunSelfTest() override;

    // One 12-word VITA command packet for `streamId` in `buffer` (4 data words).
    void BuildCommandPacket(VitaBuffer& buffer, std::uint32_t streamId, std::uint8_t code,
                            std::uint32_t start, std::uint32_t length, std::uint32_t parameter,
                            std::uint32_t position, int flag);
    // The sub-device's own enabled flag, as the device map sets it.
    bool SubDeviceEnabled() const { return ITarvoSubDevice::Enabled(); }

private:
    // Body words 0-3 of a command.
    void FillBody(std::uint32_t* body, std::uint8_t code, std::uint32_t start, std::uint32_t length,
                  std::uint32_t parameter, std::uint32_t position, int flag);
    // Copies header, body and trailer of the command into the destination's data, starting at word
    // index.
    void AppendPacket(Buffer& destination, VitaBuffer& command, std::uint32_t index);
    void Send(Buffer& buffer);

    // Not owned, and used again in ResolveRequirements, so it must stay valid until that step has
    // run.
    IRequires_PatternMode* m_requirements;
    ModeEnableRegister m_mode;
    // Null until ResolveRequirements, and possibly after it; Send checks this before using the
    // link.
    IIsAVitaPacketStreamBoard* m_board = nullptr;
    std::uint32_t m_on = PatternModeLayout::On;
    std::uint32_t m_off = PatternModeLayout::Off;
    // Starting at 1 keeps the divisions in FillBody valid even for a command built before the
    // geometry is known.
    std::uint32_t m_alignment = 1;
    std::uint32_t m_unitSize = 1;
    bool m_singlePacket = false;
};

} // namespace Corvane
