#include "streaming/BackgroundJobs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using Corvane::BackgroundJobs;

// Jobs run one by one in their order on a thread of their own, a failing one ends only itself,
// and the jobs still queued at the end run before it returns.
TEST(BackgroundJobs, RunInOrderOffThePostersThreadUntilTheLast)
{
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    {
        BackgroundJobs jobs;
        for (int i = 1; i <= 3; ++i) {
            jobs.Post([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
                if (i == 2)
                    throw std::runtime_error("job failed");
            });
        }
        jobs.Wait();
        EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
        for (int i = 4; i <= 6; ++i)
            jobs.Post([&, i] { ran.push_back(i); });
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (const std::thread::id& thread : threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}
