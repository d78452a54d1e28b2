/*
 * Models the registers of a multi-channel board by hooking single words of a simulated board's
 * first region, so plain loads and stores drive a small state machine. Stores select a channel,
 * fill in its fields and add credits; loads report credits and queue depths and drain the queues.
 * Tests work from the other side: they post notifications, alerts and external words, use up
 * credits and look at what is left. Both sides meet in one shared state behind one mutex. Posting
 * only queues words and raises no interrupt, so a test that needs one posts it through the board
 * itself.
 */
#include "sim/SimulatedMcbmBoard.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace Sim {

namespace {

// Largest depth a depth register reports; 600 queued words read as 511.
constexpr std::uint32_t DepthMask = 0x1FF;
// The low 28 bits hold credits, which leaves bits 28-31 of the same word for the channel number.
constexpr std::uint32_t CreditMask = 0x0FFFFFFF;

} // namespace

struct SimulatedMcbmBoard::State
{
    struct Side
    {
        // Keeps four bits as written, though only the low three pick a channel.
        std::uint32_t selected = 0;
        std::array<Channel, 8> channels{};
        std::deque<std::uint32_t> notifications;
    };

    // Not recursive: the helpers below leave locking to their callers, which already hold it.
    mutable std::mutex lock;
    Side sides[2];
    std::deque<std::vector<std::uint32_t>> alerts;
    // Words already read from the front alert; 0 whenever no alert is queued.
    std::size_t alertWordsTaken = 0;
    std::deque<std::uint32_t> externalInts;

    // Selector 9 lands on channel 1, so the index stays within the eight channels.
    Channel& Selected(Direction direction)
    {
        Side& side = sides[direction];
        return side.channels[side.selected & 7u];
    }

    static std::uint32_t Depth(std::size_t n)
    {
        return static_cast<std::uint32_t>(std::min<std::size_t>(n, DepthMask));
    }

    // The front word, taken from the queue; 0 when it is empty.
    static std::uint32_t TakeFront(std::deque<std::uint32_t>& queue)
    {
        if (queue.empty())
            return 0;
        const std::uint32_t word = queue.front();
        queue.pop_front();
        return word;
    }
};

SimulatedMcbmBoard::SimulatedMcbmBoard(const SimulatedBoard::Config& config)
    : m_board(config), m_state(std::make_shared<State>())
{
    // Word offsets of the incoming block; the outgoing block lies 16 words further.
    struct Layout
    {
        Direction direction;
        std::uint32_t base;
    };
    const Layout layouts[] = {{Incoming, 16}, {Outgoing, 32}};
    // The hooks live in m_board, which is destroyed after m_state, so they hold the state weakly
    // and may outlast it.
    const std::weak_ptr<State> weak = m_state;
    const auto region = SimulatedBoard::First;
    // Handlers work on the state under its lock; once the model is gone reads give 0 and
    // writes do nothing.
    auto onRead = [&](std::uint32_t word, auto read) {
        // Captures by value, because the hook runs long after the constructor's locals are gone.
        m_board.OnRead(region, word, [weak, read]() -> std::uint32_t {
            auto s = weak.lock();
            if (!s)
                return 0;
            // Declared after the shared pointer, so the mutex is released before the state can be
            // freed.
            std::lock_guard hold(s->lock);
            return read(*s);
        });
    };
    auto onWrite = [&](std::uint32_t word, auto write) {
        m_board.OnWrite(region, word, [weak, write](std::uint32_t v) {
            if (auto s = weak.lock()) {
                std::lock_guard hold(s->lock);
                write(*s, v);
            }
        });
    };

    for (const auto& layout : layouts) {
        const Direction d = layout.direction;
        const std::uint32_t base = layout.base;
        onWrite(base, [d](State& s, std::uint32_t v) { s.sides[d].selected = v & 0xFu; });
        auto onChannel = [&](std::uint32_t offset, std::uint32_t Channel::*field) {
            onWrite(base + offset,
                    [d, field](State& s, std::uint32_t v) { s.Selected(d).*field = v; });
        };
        onChannel(1, &Channel::addressLow);
        onChannel(2, &Channel::addressHigh);
        onChannel(3, &Channel::sizeBytes);
        onChannel(4, &Channel::notifySize);
        // Credit add: channel in bits 28-31, credits below; read back for the selected channel.
        onWrite(base + 5, [d](State& s, std::uint32_t v) {
            auto& credits = s.sides[d].channels[(v >> 28) & 7u].credits;
            credits = (credits + (v & CreditMask)) & CreditMask;
        });
        onRead(base + 5, [d](State& s) {
            // Selector 3 with 0x40 credits reads as 0x30000040.
            return s.sides[d].selected << 28 | (s.Selected(d).credits & CreditMask);
        });
        // Next notification word, and the queue depth.
        onRead(base + 6, [d](State& s) { return State::TakeFront(s.sides[d].notifications); });
        onRead(base + 7, [d](State& s) { return State::Depth(s.sides[d].notifications.size()); });
    }

    // Gives the full length of the front alert, even when some of its words have been read.
    onRead(48, [](State& s) {
        return s.alerts.empty() ? 0 : static_cast<std::uint32_t>(s.alerts.front().size());
    });
    // Counts alerts, not words.
    onRead(49, [](State& s) { return State::Depth(s.alerts.size()); });
    // Words of the front alert in order; the alert leaves the queue after its last word.
    onRead(50, [](State& s) {
        if (s.alerts.empty())
            return 0u;
        const auto& front = s.alerts.front();
        const std::uint32_t word = s.alertWordsTaken < front.size() ? front[s.alertWordsTaken] : 0;
        // With alerts {A, B} and {C} queued, four loads give A, B, C and 0.
        if (++s.alertWordsTaken >= front.size()) {
            s.alerts.pop_front();
            s.alertWordsTaken = 0;
        }
        return word;
    });
    onRead(51, [](State& s) { return State::TakeFront(s.externalInts); });
    onRead(52, [](State& s) { return State::Depth(s.externalInts.size()); });
}

SimulatedMcbmBoard::~SimulatedMcbmBoard() = default;

SimulatedMcbmBoard::Channel SimulatedMcbmBoard::ChannelState(Direction direction, int channel) const
{
    std::lock_guard hold(m_state->lock);
    // Returns a copy, so later stores don't change it. A channel outside 0-7 throws
    // std::out_of_range; a negative one becomes a huge index and throws too.
    return m_state->sides[direction].channels.at(static_cast<std::size_t>(channel));
}

void SimulatedMcbmBoard::ConsumeCredits(Direction direction, int channel, std::uint32_t words)
{
    std::lock_guard hold(m_state->lock);
    auto& credits =
        m_state->sides[direction].channels.at(static_cast<std::size_t>(channel)).credits;
    // Stops at zero instead of wrapping: using 8 of 5 credits leaves 0.
    credits -= std::min(credits, words);
}

void SimulatedMcbmBoard::PostNotification(Direction direction, std::uint32_t word)
{
    std::lock_guard hold(m_state->lock);
    m_state->sides[direction].notifications.push_back(word);
}

void SimulatedMcbmBoard::PostAlert(const std::vector<std::uint32_t>& words)
{
    std::lock_guard hold(m_state->lock);
    // An empty alert would add to the alert count while its length reads 0, as if none were
    // queued.
    if (!words.empty())
        m_state->alerts.push_back(words);
}

void SimulatedMcbmBoard::PostExternalInterrupt(std::uint32_t word)
{
    std::lock_guard hold(m_state->lock);
    m_state->externalInts.push_back(word);
}

std::size_t SimulatedMcbmBoard::QueuedNotifications(Direction direction) const
{
    std::lock_guard hold(m_state->lock);
    return m_state->sides[direction].notifications.size();
}

std::size_t SimulatedMcbmBoard::QueuedAlertWords() const
{
    std::lock_guard hold(m_state->lock);
    std::size_t words = 0;
    for (const auto& alert : m_state->alerts)
        words += alert.size();
    // Two alerts of 3 and 2 words with one word read give 4.
    return words - m_state->alertWordsTaken;
}

} // namespace Sim
