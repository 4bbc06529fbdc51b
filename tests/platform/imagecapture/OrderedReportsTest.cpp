/*
 * Tests that OrderedReports passes each reserved number's callback on in the order the numbers
 * were reserved, whatever order and thread they are reported from.
 */
#include "platform/imagecapture/OrderedReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using platform::imagecapture::OrderedReports;

namespace {

// Reports finished in any order, on any thread, are passed on in the order
// they were numbered, each once.
TEST(OrderedReports, PassOnInNumberOrderWhateverOrderTheyFinishIn)
{
    constexpr int kReports = 200;
    OrderedReports reports;
    std::vector<int> numbers(kReports);
    for (int &number : numbers)
        number = reports.reserve();
    // A fixed seed gives the same shuffled report order on every run.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(48));
    std::vector<int> passed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each of the four threads reports every fourth shuffled number; passed has no lock of
            // its own, so the expected result needs the callbacks run one at a time.
            for (int i = t; i < kReports; i += 4)
                reports.report(numbers[i], [&passed, number = numbers[i]] { passed.push_back(number); });
        });
    for (std::thread &thread : threads)
        thread.join();
    std::vector<int> expected(kReports);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(passed, expected);
}

TEST(OrderedReports, ALaterReportWaitsForAnEarlierOne)
{
    OrderedReports reports;
    const int first = reports.reserve();
    const int second = reports.reserve();
    std::vector<int> passed;
    // The second callback is held until the first number is reported; reporting the first then
    // runs both, in order, before report returns.
    reports.report(second, [&passed] { passed.push_back(2); });
    EXPECT_TRUE(passed.empty());
    reports.report(first, [&passed] { passed.push_back(1); });
    EXPECT_EQ(passed, (std::vector<int> {1, 2}));
}

} // namespace
