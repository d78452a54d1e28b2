/*
 * Builds pattern commands and sends them to the board, and runs playback and the memory test
 * through fields of one mode register. Each command is four body words from FillBody. SendCommand
 * places them directly in an Ovra packet, while SendCommandSet wraps each body in a VITA packet
 * and packs those one after another into a single Ovra packet. ResolveRequirements has to run
 * before either is useful: until then there is no board, and Send drops what it is given.
 */
#include "board/stream/PatternMode.h"

#include "board/map/FieldValues.h"
#include "streaming/Buffer.h"
#include "streaming/OvraHeaderLayout.h"
#include "streaming/PacketDeviceMap.h"
#include "support/OsHelpers.h"

namespace Corvane {

namespace {

using L = PatternModeLayout;
using H = OvraHeaderLayout;

// Position 1 and 2 select one of bits 16 and 17, 3 neither, any other both.
std::uint32_t PositionBits(std::uint32_t position)
{
    switch (position) {
    case 1:
        return 1u << L::PositionBit16;
    case 2:
        return 1u << L::PositionBit17;
    case 3:
        return 0;
    default:
        return (1u << L::PositionBit16) | (1u << L::PositionBit17);
    }
}

// Detaches the array first, so that writes do not show through in another buffer sharing the
// words. The pointer is fetched afterwards because detaching may move the storage.
std::uint32_t* WritableWords(SharedWordArray& words)
{
    words.MakeUnique();
    return words.Words();
}

} // namespace

Tarvo_DacPatternModeSystem::Tarvo_DacPatternModeSystem(IRequires_PatternMode& requirements,
                                                       IAddressingSpace& window,
                                                       const Record& record)
    : m_requirements(&requirements), m_mode(window, record.mode)
{
}

void Tarvo_DacPatternModeSystem::ResolveRequirements()
{
    m_board = m_requirements->Baseboard();
    // A zero geometry would divide by zero in every command: keep the unit one.
    m_alignment = m_requirements->AddressAlignment();
    m_unitSize = m_requirements->UnitSize();
    if (m_alignment == 0 || m_unitSize == 0) {
        Log().Log("Pattern mode geometry of 0 words taken as 1");
        m_alignment = m_alignment == 0 ? 1 : m_alignment;
        m_unitSize = m_unitSize == 0 ? 1 : m_unitSize;
    }
    // Decides in SendCommandSet between one packet for the whole length and one for each stream.
    m_singlePacket = m_requirements->SinglePacket();
}

// Adds the VITA framing to a data word count. For 10000 words, a payload of 1024 and 2 streams,
// the share is 5000, which rounds up to 5 packets, so the result is 10000 + 8 * 2 * 5 = 10080.
std::uint32_t Tarvo_DacPatternModeSystem::PacketizedWords(std::uint32_t words,
                                                          std::uint32_t payloadWords,
                                                          std::uint32_t streams)
{
    // Both values are divisors below; a zero in either returns the count unchanged.
    if (streams == 0 || payloadWords == 0)
        return words;
    constexpr std::uint32_t perPacket = 7 + 1; // VITA header and trailer
    const std::uint32_t share = words / streams;
    const std::uint32_t packets = (share + payloadWords - 1) / payloadWords;
    return words + perPacket * streams * packets;
}

void Tarvo_DacPatternModeSystem::SetEnabled(bool on)
{
    m_mode.Mode = on ? m_on : m_off;
}

bool Tarvo_DacPatternModeSystem::IsEnabled()
{
    // Any field value other than m_on counts as disabled, not just m_off.
    return m_mode.Mode.Read() == m_on;
}

void Tarvo_DacPatternModeSystem::SetTestControl(std::uint32_t value)
{
    // Limits the value to what the field can hold, so that a large one cannot be cut down to an
    // unrelated small value.
    m_mode.TestControl = Clamped(Log(), "Pattern test control", value, FieldMax(L::TestControl));
}

bool Tarvo_DacPatternModeSystem::RunSelfTest()
{
    m_mode.TestControl = 1;
    SleepMs(SelfTestMs);
    // The error count is read while the test control is still 1, and the control returns to 0
    // whatever the outcome.
    const std::uint32_t errors = TestErrors();
    m_mode.TestControl = 0;
    return errors == 0;
}

// Converts word counts to the board's units. With alignment 32 and unit size 4, start 100 is
// rounded down to 96 and sent as 24, and length 1026 is sent as 256 because the division drops the
// remainder. Neither divisor can be zero, since ResolveRequirements replaces zeros with 1.
void Tarvo_DacPatternModeSystem::FillBody(std::uint32_t* body, std::uint8_t code,
                                          std::uint32_t start, std::uint32_t length,
                                          std::uint32_t parameter, std::uint32_t position, int flag)
{
    body[0] = length / m_unitSize;
    body[1] = (m_alignment * (start / m_alignment)) / m_unitSize;
    body[2] = L::Code.Put(code) | PositionBits(position) | (flag != 0 ? 1u << L::FlagBit : 0u);
    body[3] = parameter;
}

void Tarvo_DacPatternModeSystem::BuildCommandPacket(VitaBuffer& buffer, std::uint32_t streamId,
                                                    std::uint8_t code, std::uint32_t start,
                                                    std::uint32_t length, std::uint32_t parameter,
                                                    std::uint32_t position, int flag)
{
    // SendCommandSet reuses one buffer for all its packets, so the header and trailer are cleared
    // and set up afresh each time.
    buffer.ClearHeader();
    buffer.ClearTrailer();
    buffer.InitHeader();
    buffer.InitTrailer();
    std::uint32_t* header = WritableWords(buffer.HeaderArray());
    // Keeps the upper half of the id word and replaces the lower half. Bits of streamId above bit
    // 15 are dropped: 0x12345 contributes 0x2345, combined with the flag.
    header[1] = (header[1] & 0xFFFF0000u) | ((streamId | L::StreamIdFlag) & 0xFFFFu);
    buffer.MakeUnique();
    FillBody(buffer.Words(), code, start, length, parameter, position, flag);
}

// The index is a word offset into the destination's data. The caller must have sized the
// destination so that header, body and trailer all fit from there.
void Tarvo_DacPatternModeSystem::AppendPacket(Buffer& destination, VitaBuffer& command,
                                              std::uint32_t index)
{
    destination.MakeUnique();
    std::uint32_t* out = destination.Words() + index;
    const std::uint32_t* header = command.HeaderArray().Words();
    const std::uint32_t* body = command.Words();
    const std::uint32_t* trailer = command.TrailerArray().Words();
    // Asked once and kept, so the copy loops skip the hex dump cheaply when logging is off.
    const bool trace = Log().IsActive();
    if (trace)
        Log().Log("Command Vita Header");
    for (std::uint64_t i = 0; i < command.HeaderSizeInWords(); ++i) {
        *out++ = header[i];
        if (trace)
            Log().LogInt("...0x", int(header[i]), 16);
    }
    if (trace)
        Log().Log("Command Vita Body");
    for (std::uint64_t i = 0; i < command.DataSizeInWords(); ++i) {
        *out++ = body[i];
        if (trace)
            Log().LogInt("...0x", int(body[i]), 16);
    }
    if (trace)
        Log().Log("Command Vita Trailer");
    for (std::uint64_t i = 0; i < command.TrailerSizeInWords(); ++i) {
        *out++ = trailer[i];
        if (trace)
            Log().LogInt("...0x", int(trailer[i]), 16);
    }
}

void Tarvo_DacPatternModeSystem::SendCommand(int id, std::uint8_t code, std::uint32_t start,
                                             std::uint32_t length, std::uint32_t parameter,
                                             std::uint32_t position, int flag)
{
    OvraBuffer packet(L::CommandDataWords);
    packet.ClearHeader();
    std::uint32_t* header = WritableWords(packet.HeaderArray());
    // The size field counts the header too: 4 data words and 4 header words give 8. The flag added
    // to the id here is left out in SendCommandSet.
    header[H::SizeWord] =
        H::Word0(std::uint32_t(id) | L::SinglePeripheralFlag, L::CommandDataWords + H::HeaderWords);
    header[1] = 0;
    packet.MakeUnique();
    FillBody(packet.Words(), code, start, length, parameter, position, flag);
    Send(packet);
}

void Tarvo_DacPatternModeSystem::SendCommandSet(int id, const std::vector<std::uint32_t>& streamIds,
                                                const std::vector<std::uint8_t>& codes,
                                                std::uint32_t start, std::uint32_t length,
                                                std::uint32_t parameter, std::uint32_t position,
                                                int flag)
{
    // Every packet needs a stream id and a code.
    const std::size_t available = std::min(streamIds.size(), codes.size());
    if (available == 0) {
        Log().Log("Pattern command set without stream ids or codes not sent");
        return;
    }
    if (available < streamIds.size())
        Log().Log("Pattern command set: streams without a code left out");
    // In single-packet mode the first stream id and code carry the full length. Otherwise the
    // length is shared out: 4096 words over 4 streams give 1024 each, all with the same start. The
    // division cannot fail because an empty set has already returned.
    std::uint32_t n = 1;
    if (!m_singlePacket) {
        n = std::uint32_t(available);
        length /= n;
    }
    VitaBuffer command(L::CommandDataWords);
    // Room for n packets of 12 words. With n = 4 that is 48 data words, and the size field below
    // becomes 52 with the Ovra header.
    OvraBuffer set(std::uint64_t(L::CommandPacketWords) * n);
    set.ClearHeader();
    std::uint32_t* header = WritableWords(set.HeaderArray());
    header[H::SizeWord] = H::Word0(std::uint32_t(id), L::CommandPacketWords * n + H::HeaderWords);
    std::uint32_t index = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        BuildCommandPacket(command, streamIds[i], codes[i], start, length, parameter, position,
                           flag);
        AppendPacket(set, command, index);
        // Moves on by the sizes AppendPacket has just copied, so the next packet starts right
        // behind this trailer.
        index += std::uint32_t(command.HeaderSizeInWords() + command.DataSizeInWords() +
                               command.TrailerSizeInWords());
    }
    Send(set);
}

void Tarvo_DacPatternModeSystem::Send(Buffer& buffer)
{
    // A missing board or an unconnected link drops the packet without a log entry, and callers get
    // no result to tell them.
    if (m_board != nullptr && m_board->ManagerLink().IsConnected())
        m_board->ManagerLink()->Send(buffer);
}

} // namespace Corvane
