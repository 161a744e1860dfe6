/*
 * Checks that random identifiers carry the version and variant bits, survive a round trip through
 * text, and stay distinct when four threads draw them at once.
 */
#include "core/text/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace VelaCore;

TEST(UuidTest, RandomIsVersion4AndRoundTripsAsUpperCaseText) {
    Uuid u = Uuid::random();
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    // The top two bits must be binary 10, so byte 8 lies between 0x80 and 0xBF.
    EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
    std::string text = u.text();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Uuid::fromText(text), u);
    EXPECT_FALSE(Uuid::fromText("not-a-uuid").has_value());
    // Length and hyphens are right here; only the final G is not a hex digit.
    EXPECT_FALSE(Uuid::fromText("E621E1F8-C36C-495A-93FC-0C247A3E6E5G").has_value());
}

TEST(UuidTest, ThreadsNeverShareIdentities) {
    std::vector<std::vector<Uuid>> perThread(4);
    std::vector<std::thread> threads;
    for (auto &list : perThread)
        threads.emplace_back([&list] {
            for (int i = 0; i < 10000; ++i)
                list.push_back(Uuid::random());
        });
    for (auto &t : threads)
        t.join();
    std::set<Uuid> all;
    for (const auto &list : perThread)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 40000u);
}
