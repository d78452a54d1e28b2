/*
 * Checks that an unconnected link answers through a null object, that hooks run while the partner
 * concerned is still the target, and that a packet crossing the end of a ring is described as two
 * pieces. SizedDevice gives a partner a recognisable number and RecordingLink writes it into a
 * log, so one comparison proves both the hook order and the partner each hook saw.
 */
#include "streaming/StreamLinks.h"
#include "streaming/NullStreamPartners.h"

#include "tests/common/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace {

// A device whose only trait is its incoming size, so calls show which partner answered.
class SizedDevice : public SafePacketStreamDeviceInternalsImpl
{
public:
    explicit SizedDevice(std::uint32_t size) : m_size(size) {}
    std::uint32_t IncomingSize() override { return m_size; }

private:
    std::uint32_t m_size;
};

// Records its hooks together with the partner that was the target when each ran.
class RecordingLink
    : public SafeLink<IPacketStreamDeviceInternals, SafePacketStreamDeviceInternalsImpl>
{
public:
    std::vector<std::string> hooks;
    void OnConnect() override { hooks.push_back("connect " + Size()); }
    void OnDisconnect() override { hooks.push_back("disconnect " + Size()); }
    void OnConnecting() override { hooks.push_back("connecting"); }
    void OnDisconnected() override { hooks.push_back("disconnected"); }

private:
    // Asks whichever partner is the target at that moment, so the number shows when the hook ran;
    // the null object reports 0.
    std::string Size() { return std::to_string(Target()->IncomingSize()); }
};

} // namespace

TEST(SafeLink, UnconnectedLinkAnswersThroughItsNullObject)
{
    TestSupport::TraceCapture capture(5);
    RecordingLink link;
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.Target(), &link.Null());
    EXPECT_FALSE(link->Accept(*std::make_unique<Buffer>(1)));
    EXPECT_EQ(capture.Bodies().size(), 1u);
}

TEST(SafeLink, ConnectingReplacesAnEarlierPartnerFirst)
{
    SizedDevice first(11), second(22);
    RecordingLink link;
    link.Connect(&first);
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link->IncomingSize(), 11u);
    link.Connect(&second);
    EXPECT_EQ(link->IncomingSize(), 22u);
    {
        TestSupport::TraceCapture capture(5);
        link.Disconnect();
        link.Disconnect(); // harmless when unconnected
        EXPECT_EQ(link.Target(), &link.Null());
        EXPECT_FALSE(link.IsConnected());
        // The second disconnect ran its hook against the null object.
        EXPECT_EQ(capture.Bodies().size(), 1u);
    }
    // The old partner's "disconnect 11" comes before "connect 22", and neither "connecting" nor
    // "disconnected" is logged by these calls.
    EXPECT_EQ(link.hooks, (std::vector<std::string>{"connect 11", "disconnect 11", "connect 22",
                                                    "disconnect 22", "disconnect 0"}));
}

TEST(RingSegment, PacketsThatWrapHaveASecondPiece)
{
    std::uint32_t ring[16];
    const struct
    {
        std::uint64_t index, size, firstCount, secondCount;
    } cases[] = {{12, 8, 4, 4}, {0, 16, 16, 0}, {4, 8, 8, 0}, {15, 3, 1, 2}, {8, 8, 8, 0}};
    for (const auto& c : cases) {
        // Index 12 with size 8 leaves 16 - 12 = 4 words before the end and 4 at the start. Index 8
        // with size 8 stops exactly at the end, so there is no second piece and its pointer is
        // null.
        RingSegment s = RingSegment::InRing(ring, 16, c.index, c.size);
        EXPECT_EQ(s.first, ring + c.index);
        EXPECT_EQ(s.firstCount, c.firstCount);
        EXPECT_EQ(s.second, c.secondCount ? ring : nullptr);
        EXPECT_EQ(s.secondCount, c.secondCount);
        EXPECT_EQ(s.Size(), c.size);
    }
}
