/*
 * Follows the use count of a CountedPtr through copying, assignment, self-assignment and return,
 * and counts deletions with a Probe held as its base type.
 */
#include "settings/CountedPtr.h"

#include <gtest/gtest.h>

using Corvane::CountedPtr;

namespace {

struct Counted
{
    virtual ~Counted() = default;
};

struct Probe : Counted
{
    // Keeps a reference, so the counter must outlive the probe.
    explicit Probe(int& deleted) : deleted(deleted) {}
    ~Probe() override { ++deleted; }
    int& deleted;
};

CountedPtr<Counted> Share(const CountedPtr<Counted>& from, long& seen)
{
    CountedPtr<Counted> copy(from);
    CountedPtr<Counted> assigned;
    assigned = copy;
    const auto& self = assigned; // assignment to itself, through a second name
    assigned = self;
    // The owners now are the caller's pointer, copy and assigned, hence 3; self is only a
    // reference.
    seen = from.UseCount();
    return assigned;
}

} // namespace

TEST(CountedPtr, LastOwnerDeletesThroughTheVirtualDestructor)
{
    int deleted = 0;
    long seen = 0;
    {
        CountedPtr<Counted> a(new Probe(deleted));
        {
            CountedPtr<Counted> b = Share(a, seen);
            EXPECT_EQ(seen, 3);
            // Share's locals are gone, which leaves a and b.
            EXPECT_EQ(a.UseCount(), 2);
            EXPECT_EQ(b.Get(), a.Get());
        }
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(a.UseCount(), 1);
    }
    EXPECT_EQ(deleted, 1);
    CountedPtr<Counted> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.UseCount(), 0);
}
