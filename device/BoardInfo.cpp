/*
 * Holds one process-wide list of board records behind free functions. Every function takes the
 * table's lock for itself, and the getters return copies, so no reference into the vector leaves
 * the lock. Records are only appended, so an index keeps naming the same record while the table
 * lives.
 */
#include "device/BoardInfo.h"

#include "support/SingletonService.h"

#include <mutex>
#include <vector>

namespace Corvane::BoardInfoList {

namespace {

struct BoardInfo
{
    std::string boardName;
    std::string driverName;
    std::uint32_t vendor;
    std::uint32_t device;
    std::uint32_t subsystem;
    bool flag;
    // Compares all six fields, and a field added later joins in by itself. Add relies on this to
    // detect duplicates.
    bool operator==(const BoardInfo&) const = default;
};

class BoardInfoListSingleton : public Tether::SingletonService
{
public:
    std::mutex lock;
    std::vector<BoardInfo> records;
};

BoardInfoListSingleton& Table()
{
    // Built on the first call, so Add works from static initialisers in other files whatever order
    // they run in.
    static BoardInfoListSingleton* table = new BoardInfoListSingleton;
    return *table;
}

template <typename T, typename Field> T Get(std::uint32_t index, Field field)
{
    auto& t = Table();
    std::lock_guard hold(t.lock);
    // The range check and the copy share one lock because a concurrent Add may reallocate the
    // vector. With three records, index 3 gives T{}.
    return index < t.records.size() ? T(t.records[index].*field) : T{};
}

} // namespace

void Add(const std::string& boardName, const std::string& driverName, std::uint32_t vendor,
         std::uint32_t device, std::uint32_t subsystem, bool flag)
{
    const BoardInfo record{boardName, driverName, vendor, device, subsystem, flag};
    auto& t = Table();
    std::lock_guard hold(t.lock);
    for (const auto& r : t.records)
        if (r == record)
            return;
    t.records.push_back(record);
}

std::uint32_t Count()
{
    auto& t = Table();
    std::lock_guard hold(t.lock);
    return static_cast<std::uint32_t>(t.records.size());
}

std::string BoardName(std::uint32_t index)
{
    return Get<std::string>(index, &BoardInfo::boardName);
}

std::string DriverName(std::uint32_t index)
{
    return Get<std::string>(index, &BoardInfo::driverName);
}

std::uint32_t VendorId(std::uint32_t index)
{
    return Get<std::uint32_t>(index, &BoardInfo::vendor);
}

std::uint32_t DeviceId(std::uint32_t index)
{
    return Get<std::uint32_t>(index, &BoardInfo::device);
}

std::uint32_t SubsystemId(std::uint32_t index)
{
    return Get<std::uint32_t>(index, &BoardInfo::subsystem);
}

bool Flag(std::uint32_t index)
{
    return Get<bool>(index, &BoardInfo::flag);
}

std::uint32_t Find(const std::string& boardName)
{
    auto& t = Table();
    std::lock_guard hold(t.lock);
    // Add lets records share a name when another field differs; the lowest index wins.
    for (std::size_t i = 0; i < t.records.size(); ++i)
        if (t.records[i].boardName == boardName)
            return static_cast<std::uint32_t>(i);
    return NotFound;
}

} // namespace Corvane::BoardInfoList
