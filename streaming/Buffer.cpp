#include "streaming/Buffer.h"

#include "streaming/AlignedMemoryManager.h"
#include "streaming/BlockCopy.h"
#include "streaming/PacketHeaders.h"
#include "streaming/ThreadFreeCache.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace Corvane {

namespace {

// The arrays of one recycled buffer, each unshared.
struct Storage
{
    SharedWordArray data;
    SharedWordArray header;
    SharedWordArray trailer;
};

// Capacities of a recycled buffer's arrays.
struct Shape
{
    std::uint64_t data = 0;
    std::uint64_t header = 0;
    std::uint64_t trailer = 0;

    bool operator==(const Shape&) const = default;
    std::uint64_t Bytes() const { return (data + header + trailer) * 4; }
};

using StorageCache = ThreadFreeCache<Shape, Storage>;

std::size_t CacheLimit(const Shape& shape)
{
    return StorageCache::CacheLimit(shape.Bytes(), 4);
}

std::size_t BatchFor(const Shape& shape)
{
    return CacheLimit(shape) / 2;
}

// As many as a board's ring of 16 MiB holds: a user that lags holds that many at once, and the
// store then takes them all back without any going to the pool and coming out again.
std::size_t StoreLimit(const Shape& shape)
{
    return std::clamp<std::size_t>((std::size_t{16} << 20) / shape.Bytes(), 8, 4096);
}

// The store's lock is held for a few moves at a time: one who finds it held waits a little
// before it sleeps.
std::unique_lock<std::mutex> HoldBriefly(std::mutex& lock)
{
    for (int i = 0; i < 200; ++i) {
        if (lock.try_lock())
            return std::unique_lock<std::mutex>(lock, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return std::unique_lock<std::mutex>(lock);
}

// Storages between threads. Never destroyed: threads that end leave their own storages here.
class RecycleStore
{
public:
    // Moves up to `count` of the oldest storages of `from` into the store; with `trim`, those
    // beyond the store's limit are dropped (their blocks go back to the pool).
    void Give(const Shape& shape, std::vector<Storage>& from, std::size_t count, bool trim)
    {
        if (count == 0 || from.empty())
            return;
        std::vector<Storage> dropped;
        {
            const auto hold = HoldBriefly(m_lock);
            std::deque<Storage>& free = For(shape);
            GiveOldest(from, free, count);
            const std::size_t limit = StoreLimit(shape);
            // The oldest go from the front of a deque: the cost is that of the storages dropped.
            if (trim && free.size() > limit) {
                const auto end = free.begin() + static_cast<std::ptrdiff_t>(free.size() - limit);
                dropped.assign(std::make_move_iterator(free.begin()), std::make_move_iterator(end));
                free.erase(free.begin(), end);
            }
        }
    }

    // Moves up to `count` of the most recently given storages onto `into`.
    void Take(const Shape& shape, std::vector<Storage>& into, std::size_t count)
    {
        const auto hold = HoldBriefly(m_lock);
        TakeNewest(For(shape), into, count);
    }

private:
    std::deque<Storage>& For(const Shape& shape)
    {
        for (auto& [s, free] : m_shapes)
            if (s == shape)
                return free;
        m_shapes.emplace_back(shape, std::deque<Storage>{});
        return m_shapes.back().second;
    }

    std::mutex m_lock;
    std::deque<std::pair<Shape, std::deque<Storage>>> m_shapes;
};

RecycleStore& Store()
{
    static RecycleStore* store = new RecycleStore;
    return *store;
}

// 0 before the calling thread's cache is made, 1 while it lives, 2 once it has gone.
thread_local int t_recycleState = 0;

// The calling thread's own storages, by shape.
struct RecycleCache : StorageCache
{
    RecycleCache() { t_recycleState = 1; }
    RecycleCache(const RecycleCache&) = delete;
    RecycleCache& operator=(const RecycleCache&) = delete;
    ~RecycleCache()
    {
        t_recycleState = 2;
        // Nothing is dropped here: the pool's own cache for this thread may be gone already.
        for (Slot& slot : Slots())
            Store().Give(slot.key, slot.free, slot.free.size(), false);
    }
};

thread_local RecycleCache t_recycle;

Shape ShapeFor(std::uint64_t dataWords, std::uint64_t headerWords, std::uint64_t trailerWords)
{
    return {SharedWordArray::CapacityFor(dataWords), SharedWordArray::CapacityFor(headerWords),
            SharedWordArray::CapacityFor(trailerWords)};
}

} // namespace

Buffer Buffer::Recycled(std::uint64_t dataWords, std::uint64_t headerWords,
                        std::uint64_t trailerWords)
{
    if (dataWords > kRecycleLimitWords || t_recycleState == 2)
        return Buffer(dataWords, headerWords, trailerWords);
    Buffer buffer{NoStorage{}};
    const Shape shape = ShapeFor(dataWords, headerWords, trailerWords);
    RecycleCache::Slot& slot = t_recycle.For(shape);
    ++slot.taken;
    if (slot.free.empty())
        Store().Take(shape, slot.free, BatchFor(shape));
    if (slot.free.empty()) {
        buffer.m_data = SharedWordArray(dataWords);
        buffer.m_header = SharedWordArray(headerWords);
        buffer.m_trailer = SharedWordArray(trailerWords);
        buffer.MarkRecyclable();
        return buffer;
    }
    Storage& storage = slot.free.back();
    buffer.m_data.Swap(storage.data);
    buffer.m_header.Swap(storage.header);
    buffer.m_trailer.Swap(storage.trailer);
    slot.free.pop_back();
    // The next one's records, most likely last read by another thread, while this one fills.
    if (!slot.free.empty())
        __builtin_prefetch(slot.free.back().data.Words(), 1);
    buffer.m_data.Resize(dataWords);
    buffer.m_header.Resize(headerWords);
    buffer.m_trailer.Resize(trailerWords);
    return buffer;
}

void Buffer::PreparePool(std::uint64_t dataWords, std::uint64_t headerWords,
                         std::uint64_t trailerWords, std::uint64_t count)
{
    // Blocks of one size may serve several arrays of a buffer: their counts add up.
    std::vector<std::pair<std::size_t, std::uint64_t>> needs;
    auto need = [&](std::size_t bytes) {
        for (auto& [size, n] : needs)
            if (size == bytes) {
                n += count;
                return;
            }
        needs.emplace_back(bytes, count);
    };
    for (const std::uint64_t words : {dataWords, headerWords, trailerWords}) {
        const auto [record, block] = SharedWordArray::BlockBytes(words);
        need(record);
        need(block);
    }
    for (const auto& [bytes, n] : needs)
        AlignedMemoryManager::Prepare(bytes, n);
}

bool Buffer::Recycle() noexcept
{
    if (!m_data.Marked() || t_recycleState == 2 || !m_data.IsUnique() || !m_header.IsUnique() ||
        !m_trailer.IsUnique())
        return false;
    const Shape shape{m_data.Capacity(), m_header.Capacity(), m_trailer.Capacity()};
    if (shape.data > kRecycleLimitWords)
        return false;
    try {
        RecycleCache::Slot& slot = t_recycle.For(shape);
        slot.free.emplace_back();
        Storage& storage = slot.free.back();
        storage.data.Swap(m_data);
        storage.header.Swap(m_header);
        storage.trailer.Swap(m_trailer);
        ++slot.returned;
        if (const std::size_t give = StorageCache::ToGive(slot, CacheLimit(shape), BatchFor(shape)))
            Store().Give(shape, slot.free, give, true);
        return true;
    } catch (...) {
        // No room to keep it: the arrays go back to the pool as usual.
        return false;
    }
}

Buffer::Buffer() : m_header(2), m_trailer(0) {}

Buffer::Buffer(std::uint64_t dataWords) : Buffer(dataWords, 2, 0) {}

// Members are built in order; one that throws releases those before it.
Buffer::Buffer(std::uint64_t dataWords, std::uint64_t headerWords, std::uint64_t trailerWords)
    : m_data(dataWords), m_header(headerWords), m_trailer(trailerWords)
{
}

Buffer& Buffer::operator=(const Buffer& other)
{
    Buffer copy(other);
    Swap(copy);
    return *this;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    Buffer taken(std::move(other));
    Swap(taken);
    return *this;
}

Buffer::~Buffer()
{
    Recycle();
}

void Buffer::Swap(Buffer& other) noexcept
{
    m_data.Swap(other.m_data);
    m_header.Swap(other.m_header);
    m_trailer.Swap(other.m_trailer);
}

std::uint64_t Buffer::SizeInWords()
{
    return m_data.Size();
}

std::uint32_t* Buffer::Words()
{
    return m_data.Words();
}

bool Buffer::MakeUnique()
{
    return m_data.MakeUnique();
}

void Buffer::Resize(std::uint64_t words)
{
    m_data.Resize(words);
}

std::uint32_t Buffer::HeaderWord0()
{
    BufferHeaderDatagram view(*this);
    return view.WordCount() > 0 ? view.Words()[0] : 0;
}

std::uint32_t Buffer::PacketSizeFromHeader()
{
    return OvraHeaderLayout::Size.Get(HeaderWord0());
}

std::uint32_t Buffer::PayloadSizeFromHeader()
{
    return PacketSizeFromHeader() - static_cast<std::uint32_t>(HeaderSizeInWords()) -
           static_cast<std::uint32_t>(TrailerSizeInWords());
}

void Buffer::ClearHeader()
{
    BufferHeaderDatagram(*this).Clear();
}

void Buffer::ClearTrailer()
{
    BufferTrailerDatagram(*this).Clear();
}

namespace {

std::uint32_t TotalWords(const Buffer& buffer)
{
    return static_cast<std::uint32_t>(buffer.DataSizeInWords() + buffer.HeaderSizeInWords() +
                                      buffer.TrailerSizeInWords());
}

} // namespace

void PmcBuffer::UpdateHeaderSize()
{
    PmcHeaderDatagram(*this).SetPacketSize(TotalWords(*this));
}

void OvraBuffer::UpdateHeaderSize()
{
    OvraHeaderDatagram(*this).SetPacketSize(TotalWords(*this));
}

void OvraBuffer::NormalizeHeader()
{
    if (HeaderArray().Size() != OvraHeaderDatagram::kHeaderWords) {
        SharedWordArray header(OvraHeaderDatagram::kHeaderWords);
        std::fill_n(header.Words(), OvraHeaderDatagram::kHeaderWords, 0u);
        const std::uint64_t keep = std::min(HeaderArray().Size(), OvraHeaderDatagram::kHeaderWords);
        CopyWords(HeaderArray().Words(), header.Words(), keep);
        HeaderArray().Swap(header);
    }
    UpdateHeaderSize();
}

std::uint32_t VitaBuffer::PadBytes()
{
    return VitaTrailerDatagram(*this).UserIndicators();
}

std::uint32_t VitaBuffer::PacketSizeFromHeader()
{
    return HeaderWord0() & 0xFFFFu;
}

void VitaBuffer::InitHeader()
{
    VitaHeaderDatagram header(*this);
    header.SetPacketSize(TotalWords(*this));
    header.SetDefaultIndicators();
    header.SetTsi(3);
    header.SetTsf(3);
    header.SetPacketType(1);
    header.SetStreamIdHigh(1);
    header.SetInfoClassBit0(true);
    header.SetInfoClassBit1(true);
}

void VitaBuffer::InitTrailer()
{
    VitaTrailerDatagram trailer(*this);
    trailer.SetUserIndicators(0);
    trailer.EnableUserIndicators();
}

std::uint32_t McBuffer::PacketSizeFromHeader()
{
    return HeaderWord0() & 0xFFFFFFFu;
}

std::uint32_t McBuffer::PayloadSizeFromHeader()
{
    return PacketSizeFromHeader();
}

void McBuffer::InitHeader()
{
    McHeaderDatagram header(*this);
    header.SetSize(static_cast<std::uint32_t>(DataSizeInWords()));
    header.SetType(0);
}

} // namespace Corvane
