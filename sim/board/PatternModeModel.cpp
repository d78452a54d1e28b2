/*
 * Models the pattern logic's mode word and takes in the command packets sent to it. Consume hands
 * a packet to Decode, which accepts it whole or not at all; the result is then kept in arrival
 * order for Received or counted for Rejected. One mutex guards this state, while Decode is static
 * and touches none of it.
 */
#include "sim/board/PatternModeModel.h"

#include "board/stream/PatternModeLayout.h"
#include "streaming/OvraHeaderLayout.h"

namespace Sim {

namespace {

using L = Corvane::PatternModeLayout;
using H = Corvane::OvraHeaderLayout;

// A command's four body words follow at 7 to 10, which puts the trailer at word 11.
constexpr std::uint32_t kVitaHeaderWords = 7;
// Header word 0 of a command packet less its size field, header word 3, and the trailer.
constexpr std::uint32_t kVitaWord0 = (1u << 28) | (12u << 24) | (3u << 22) | (3u << 20);
constexpr std::uint32_t kVitaWord3 = 0x00030000;
constexpr std::uint32_t kVitaTrailer = 0x00F00000;

// Needs four readable words at body. The stream id stays 0 here; Decode fills it in for VITA
// commands.
PatternModeModel::Command Body(const std::uint32_t* body)
{
    PatternModeModel::Command c;
    c.length = body[0];
    c.start = body[1];
    c.code = L::Code.Get(body[2]);
    c.bit16 = (body[2] >> L::PositionBit16) & 1u;
    c.bit17 = (body[2] >> L::PositionBit17) & 1u;
    c.flag = (body[2] >> L::FlagBit) & 1u;
    c.parameter = body[3];
    return c;
}

// Body would silently drop a stray bit, so Decode refuses the word instead.
bool OnlyKnownBits(std::uint32_t word2)
{
    constexpr std::uint32_t known =
        L::Code.Mask() | (1u << L::PositionBit16) | (1u << L::PositionBit17) | (1u << L::FlagBit);
    return (word2 & ~known) == 0;
}

} // namespace

std::uint32_t PatternModeModel::Read(std::uint32_t index)
{
    if (index != 0)
        return 0;
    std::lock_guard hold(m_lock);
    // Status and error bits written by the host stay in m_word but never read back; the model
    // supplies both fields itself.
    std::uint32_t word = m_word & ~(L::Status.Mask() | L::TestErrors.Mask());
    if (L::ModeField.Get(m_word) == L::On)
        word |= L::Status.Put(1);
    return word | L::TestErrors.Put(m_testErrors);
}

void PatternModeModel::Write(std::uint32_t index, std::uint32_t value)
{
    if (index != 0)
        return;
    std::lock_guard hold(m_lock);
    m_word = value;
}

void PatternModeModel::SetTestErrors(std::uint32_t errors)
{
    std::lock_guard hold(m_lock);
    m_testErrors = L::TestErrors.Get(L::TestErrors.Put(errors));
}

bool PatternModeModel::PlaybackOn() const
{
    std::lock_guard hold(m_lock);
    return L::ModeField.Get(m_word) == L::On;
}

std::optional<PatternModeModel::Packet>
PatternModeModel::Decode(const std::vector<std::uint32_t>& words)
{
    // The length test comes first so that an empty or short vector is refused before its size word
    // is read. The size field counts the header too.
    if (words.size() < H::HeaderWords || H::Size.Get(words[H::SizeWord]) != words.size())
        return std::nullopt;
    Packet packet;
    packet.peripheralId = H::Id.Get(words[H::SizeWord]);
    const std::uint32_t* data = words.data() + H::HeaderWords;
    const std::size_t dataWords = words.size() - H::HeaderWords;
    if ((packet.peripheralId & L::SinglePeripheralFlag) != 0) {
        if (dataWords != L::CommandDataWords || words[1] != 0 || !OnlyKnownBits(data[2]))
            return std::nullopt;
        packet.single = true;
        packet.commands.push_back(Body(data));
        return packet;
    }
    // A whole number of command packets keeps every p[] index below inside the vector; a packet
    // with no data is refused.
    if (dataWords == 0 || dataWords % L::CommandPacketWords != 0)
        return std::nullopt;
    for (std::size_t at = 0; at < dataWords; at += L::CommandPacketWords) {
        const std::uint32_t* p = data + at;
        const std::uint32_t* body = p + kVitaHeaderWords;
        if (p[0] != (kVitaWord0 | L::CommandPacketWords) || (p[1] >> 16) != 1 ||
            (p[1] & L::StreamIdFlag) == 0 || p[2] != 0 || p[3] != kVitaWord3 || p[4] != 0 ||
            p[5] != 0 || p[6] != 0 || p[11] != kVitaTrailer || !OnlyKnownBits(body[2]))
            return std::nullopt;
        Command c = Body(body);
        // For example, 0x00018005 has 1 in its upper half and the 0x8000 flag set, so it passes
        // and gives stream id 5.
        c.streamId = p[1] & 0x7FFF;
        packet.commands.push_back(c);
    }
    return packet;
}

bool PatternModeModel::Consume(const std::vector<std::uint32_t>& words)
{
    // Decoding needs no shared state, so it runs before the lock is taken.
    auto packet = Decode(words);
    std::lock_guard hold(m_lock);
    if (!packet) {
        ++m_rejected;
        return false;
    }
    m_received.push_back(std::move(*packet));
    return true;
}

std::vector<PatternModeModel::Packet> PatternModeModel::Received() const
{
    std::lock_guard hold(m_lock);
    return m_received;
}

std::uint32_t PatternModeModel::Rejected() const
{
    std::lock_guard hold(m_lock);
    return m_rejected;
}

} // namespace Sim
