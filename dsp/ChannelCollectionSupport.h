#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Pieces of the channel collections that need no registers: the once-per-board walk, the
// frequency-schedule stepping and the framed stream size.
namespace Lumo {

// A board argument of the collections' per-board operations that means every board.
constexpr int AllBoards = -1;

// Whether a channel of board `channelBoard` is among those `board` selects.
constexpr bool OnBoard(int channelBoard, int board)
{
    return board == AllBoards || channelBoard == board;
}

// The position of the first channel of every distinct board, in the order the boards first
// occur. Boards without channels, or given out of order, are no obstacle: every board that
// occurs is found once.
template <class Channels, class BoardOf>
std::vector<std::size_t> FirstChannelOfEachBoard(const Channels& channels, BoardOf boardOf)
{
    std::vector<std::size_t> firsts;
    std::vector<decltype(boardOf(*std::begin(channels)))> seen;
    std::size_t position = 0;
    for (const auto& channel : channels) {
        const auto board = boardOf(channel);
        bool known = false;
        for (const auto& b : seen)
            known = known || b == board;
        if (!known) {
            seen.push_back(board);
            firsts.push_back(position);
        }
        ++position;
    }
    return firsts;
}

// Steps each DDC channel through its own list of tuning frequencies. List j belongs to channel
// j; a channel without a list, or with an empty one, is skipped. Positions start at 0 when the
// lists are set, so a step without a restart never reads an unset position.
class FrequencyScheduleStepper
{
public:
    void SetLists(std::vector<std::vector<double>> lists);
    const std::vector<std::vector<double>>& Lists() const { return m_lists; }
    bool Empty() const { return m_lists.empty(); }

    // Each enabled channel with a non-empty list gets its list's current frequency and moves on
    // (wrapping); the others get nothing and keep their position. No lists: nothing at all.
    std::vector<std::optional<double>> Step(std::span<const bool> enabled);
    // The positions of the channels marked return to 0; the others keep theirs.
    void Restart(std::span<const bool> channels);

private:
    std::vector<std::vector<double>> m_lists;
    std::vector<std::uint64_t> m_positions;
};

// Bytes of one frame of the framed stream: n enabled channels, each frame of `frameSize`
// units cut into packets of `packetSize` units, 8 of which are header and trailer. 0 without
// enabled channels, and for a packet size of 8 or less (no room for payload).
std::uint64_t FramedStreamBytes(std::uint32_t enabledChannels, std::uint32_t packetSize,
                                std::uint32_t frameSize);

} // namespace Lumo
