/*
 * Decodes host register accesses by word index. Each direction has a bank that starts at its
 * select word; a read that neither bank claims goes on to the alert and external-interrupt
 * registers, then to the word the board stores. Post calls fill the queues and register reads
 * drain them, so reading a queue word changes state. One mutex serializes the public methods apart
 * from Attach, and the private helpers rely on their caller holding it.
 */
#include "sim/McbmModel.h"

#include <algorithm>

namespace Sim {

namespace {

// A queue longer than the depth field can express reads as the field's largest value, not as a
// truncated count.
std::uint32_t Depth(std::size_t n)
{
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(n, McbmModel::Layout::Depth.Get(McbmModel::Layout::Depth.Mask())));
}

// The front word, taken from the queue; 0 when it is empty.
std::uint32_t TakeFront(std::deque<std::uint32_t>& queue)
{
    if (queue.empty())
        return 0;
    const std::uint32_t word = queue.front();
    queue.pop_front();
    return word;
}

// Indexed by Direction, so the order must match Incoming = 0, Outgoing = 1.
constexpr McbmModel::Layout::Word kSelect[2] = {McbmModel::Layout::IncomingSelect,
                                                McbmModel::Layout::OutgoingSelect};

} // namespace

// Takes no lock, so it has to finish before another thread uses the model; Read dereferences the
// board pointer, which starts null.
void McbmModel::Attach(SimulatedBoard& board, const Window& window)
{
    m_board = &board;
    m_window = window;
}

McbmModel::Channel& McbmModel::Selected(Direction direction)
{
    Side& side = m_sides[direction];
    // The mask keeps the index inside the eight channels: a selector of 9 would land on channel 1.
    return side.channels[side.selected & 7u];
}

// Offsets derived from the Incoming registers serve both directions. False means the offset is no
// channel register, and the caller tries the next bank.
bool McbmModel::ChannelWrite(Direction d, std::uint32_t offset, std::uint32_t value)
{
    Channel& channel = Selected(d);
    switch (offset) {
    case 0:
        m_sides[d].selected = Layout::SelectedChannel.Get(value);
        return true;
    case Layout::ChannelOffset(Layout::IncomingAddressLow):
        channel.addressLow = value;
        return true;
    case Layout::ChannelOffset(Layout::IncomingAddressHigh):
        channel.addressHigh = value;
        return true;
    case Layout::ChannelOffset(Layout::IncomingSizeBytes):
        channel.sizeBytes = value;
        return true;
    case Layout::ChannelOffset(Layout::IncomingNotifySize):
        channel.notifySize = value;
        return true;
    case Layout::ChannelOffset(Layout::IncomingCredit): {
        // Credit add: the channel is in the word, not the selector.
        auto& credits = m_sides[d].channels[Layout::CreditChannel.Get(value) & 7u].credits;
        // The sum passes through the field again, so a total too large for it wraps.
        credits = Layout::Credits.Get(credits + Layout::Credits.Get(value));
        return true;
    }
    default:
        return false;
    }
}

bool McbmModel::ChannelRead(Direction d, std::uint32_t offset, std::uint32_t& value)
{
    switch (offset) {
    case Layout::ChannelOffset(Layout::IncomingCredit): // read back for the selected channel
        value = Layout::CreditChannel.Put(m_sides[d].selected) |
                Layout::Credits.Get(Selected(d).credits);
        return true;
    case Layout::ChannelOffset(Layout::IncomingNotification):
        // An empty queue and a queued 0 read alike; only the depth tells them apart.
        value = TakeFront(m_sides[d].notifications);
        return true;
    case Layout::ChannelOffset(Layout::IncomingDepth):
        value = Depth(m_sides[d].notifications.size());
        return true;
    default:
        return false;
    }
}

// Words of the front alert in order; the alert leaves the queue after its last word.
std::uint32_t McbmModel::NextAlertWord()
{
    if (m_alerts.empty())
        return 0;
    const auto& front = m_alerts.front();
    // Copied out before the pop below, which destroys the alert that `front` refers to.
    const std::uint32_t word = m_alertWordsTaken < front.size() ? front[m_alertWordsTaken] : 0;
    if (++m_alertWordsTaken >= front.size()) {
        m_alerts.pop_front();
        m_alertWordsTaken = 0;
    }
    return word;
}

std::uint32_t McbmModel::Read(std::uint32_t index)
{
    std::lock_guard hold(m_lock);
    for (Direction d : {Incoming, Outgoing}) {
        std::uint32_t value = 0;
        // The comparison comes first because the unsigned subtraction would wrap for an index
        // below the bank.
        if (index >= kSelect[d] && ChannelRead(d, index - kSelect[d], value))
            return value;
    }
    switch (index) {
    case Layout::AlertWordCount:
        // The front alert's full length, even when some of its words were already taken.
        return m_alerts.empty() ? 0 : static_cast<std::uint32_t>(m_alerts.front().size());
    case Layout::AlertDepth:
        return Depth(m_alerts.size());
    case Layout::AlertWord:
        return NextAlertWord();
    case Layout::ExternalIntWord:
        return TakeFront(m_externalInts);
    case Layout::ExternalIntDepth:
        return Depth(m_externalInts.size());
    default:
        return m_board->Word(static_cast<SimulatedBoard::Region>(m_window.region),
                             m_window.first + index);
    }
}

void McbmModel::Write(std::uint32_t index, std::uint32_t value)
{
    std::lock_guard hold(m_lock);
    for (Direction d : {Incoming, Outgoing})
        if (index >= kSelect[d] && ChannelWrite(d, index - kSelect[d], value))
            return;
}

McbmModel::Channel McbmModel::ChannelState(Direction direction, int channel) const
{
    std::lock_guard hold(m_lock);
    // Returns a copy; at() throws for a channel outside 0 to 7, a negative one included.
    return m_sides[direction].channels.at(static_cast<std::size_t>(channel));
}

void McbmModel::ConsumeCredits(Direction direction, int channel, std::uint32_t words)
{
    std::lock_guard hold(m_lock);
    auto& credits = m_sides[direction].channels.at(static_cast<std::size_t>(channel)).credits;
    // Stops at zero: using 8 words of 5 credits leaves 0.
    credits -= std::min(credits, words);
}

void McbmModel::PostNotification(Direction direction, std::uint32_t word)
{
    std::lock_guard hold(m_lock);
    m_sides[direction].notifications.push_back(word);
}

void McbmModel::PostAlert(const std::vector<std::uint32_t>& words)
{
    std::lock_guard hold(m_lock);
    // An empty alert would add to the depth without having a word to read.
    if (!words.empty())
        m_alerts.push_back(words);
}

void McbmModel::PostExternalInterrupt(std::uint32_t word)
{
    std::lock_guard hold(m_lock);
    m_externalInts.push_back(word);
}

std::size_t McbmModel::QueuedNotifications(Direction direction) const
{
    std::lock_guard hold(m_lock);
    return m_sides[direction].notifications.size();
}

std::size_t McbmModel::QueuedAlertWords() const
{
    std::lock_guard hold(m_lock);
    std::size_t words = 0;
    for (const auto& alert : m_alerts)
        words += alert.size();
    // Only the front alert can be partly read: alerts of 3 and 2 words with 1 taken give 4.
    return words - m_alertWordsTaken;
}

} // namespace Sim
