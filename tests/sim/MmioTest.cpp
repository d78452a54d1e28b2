/*
 * Checks where 32-bit register accesses go: inside a registered region to its handler, as a byte
 * offset from the region's start, and elsewhere straight to memory. The regions lie over plain
 * local arrays, so an access that slipped past the handler would show in the array. Regions are
 * unregistered before their arrays and handlers go out of scope.
 */
#include "platform/Mmio.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct RecordingHandler : Platform::Mmio::IHandler
{
    struct Access
    {
        std::size_t offset;
        std::uint32_t value;
        bool write;
        // Lets a whole list of accesses be compared at once, order included.
        bool operator==(const Access&) const = default;
    };
    std::vector<Access> accesses;
    std::uint32_t answer = 0;

    std::uint32_t Read32(std::size_t offset) override
    {
        accesses.push_back({offset, answer, false});
        return answer;
    }
    void Write32(std::size_t offset, std::uint32_t value) override
    {
        accesses.push_back({offset, value, true});
    }
};

} // namespace

TEST(Mmio, WithoutHandlerAccessesMemoryDirectly)
{
    std::uint32_t words[4] = {1, 2, 3, 4};
    Platform::Mmio::Write32(&words[2], 0xABCD);
    EXPECT_EQ(0xABCDu, words[2]);
    EXPECT_EQ(4u, Platform::Mmio::Read32(&words[3]));
}

TEST(Mmio, HandlerSeesEveryAccessInOrderAndMemoryStaysUntouched)
{
    std::uint32_t words[8] = {};
    std::uint32_t outside = 7;
    RecordingHandler handler;
    // Differs from the zeros in `words`, so a read returning it came from the handler.
    handler.answer = 0x55;
    const auto id = Platform::Mmio::RegisterRegion(words, sizeof words, &handler);

    Platform::Mmio::Write32(&words[1], 10);
    EXPECT_EQ(0x55u, Platform::Mmio::Read32(&words[7]));
    Platform::Mmio::Write32(&words[0], 11);
    Platform::Mmio::Write32(&outside, 8); // not in the region: goes to memory

    using A = RecordingHandler::Access;
    // Offsets are in bytes: word 1 is at 4 and word 7 at 28.
    EXPECT_EQ((std::vector<A>{{4, 10, true}, {28, 0x55, false}, {0, 11, true}}), handler.accesses);
    EXPECT_EQ(0u, words[1]);
    EXPECT_EQ(8u, outside);

    Platform::Mmio::UnregisterRegion(id);
    Platform::Mmio::Write32(&words[1], 12);
    EXPECT_EQ(12u, words[1]);
    EXPECT_EQ(3u, handler.accesses.size());
}

TEST(Mmio, RejectsOverlappingAndEmptyRegions)
{
    std::uint32_t words[8] = {};
    RecordingHandler a, b;
    // Covers words 2 to 5, so the two-word region tried next collides on word 5.
    const auto id = Platform::Mmio::RegisterRegion(&words[2], 4 * sizeof(std::uint32_t), &a);
    EXPECT_THROW(Platform::Mmio::RegisterRegion(&words[5], 8, &b), std::invalid_argument);
    EXPECT_THROW(Platform::Mmio::RegisterRegion(words, 0, &b), std::invalid_argument);
    // Adjacent regions are fine.
    const auto below = Platform::Mmio::RegisterRegion(words, 2 * sizeof(std::uint32_t), &b);
    // The last word of one region and the first of the other: one access each shows that the
    // border is exact.
    Platform::Mmio::Write32(&words[1], 1);
    Platform::Mmio::Write32(&words[2], 2);
    EXPECT_EQ(1u, a.accesses.size());
    EXPECT_EQ(1u, b.accesses.size());
    Platform::Mmio::UnregisterRegion(below);
    Platform::Mmio::UnregisterRegion(id);
}
