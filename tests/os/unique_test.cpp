// The owner template: each value held is closed exactly once, and "none" never.
#include <gtest/gtest.h>

#include <vector>

#include "os/file_handle.h"
#include "os/unique.h"

namespace {

// A descriptor-like kind: 0 is a real value, -1 is none.
std::vector<int> closed;
struct CountingKind {
    using type = int;
    static int invalid() noexcept { return -1; }
    static void close(int v) noexcept { closed.push_back(v); }
};
using Owner = pi::os::Unique<CountingKind>;

class UniqueTest : public ::testing::Test {
  protected:
    void SetUp() override { closed.clear(); }
};

TEST_F(UniqueTest, ZeroIsAValueAndTheInvalidValueIsNeverClosed) {
    {
        Owner empty;
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.get(), -1);
        Owner zero(0);
        EXPECT_TRUE(zero);
    }
    EXPECT_EQ(closed, std::vector<int>{0});
}

TEST_F(UniqueTest, EachValueIsClosedOnceWhateverPathItTakes) {
    {
        Owner a(1), b(2), c(3);
        a = std::move(b); // 1 closed; 2 now in a
        EXPECT_FALSE(b);
        Owner d(std::move(c));
        EXPECT_FALSE(c);
        auto& self = d;
        d = std::move(self); // nothing closed
        d.reset(4);          // 3 closed
        EXPECT_EQ(a.release(), 2);
        EXPECT_FALSE(a);
        *a.put() = 5;
        *d.put() = 6; // 4 closed before the call fills it
        EXPECT_EQ(closed, (std::vector<int>{1, 3, 4}));
    }
    EXPECT_EQ(closed, (std::vector<int>{1, 3, 4, 6, 5}));
}

TEST(FileHandle, EmptyIsMinusOneOnEverySystem) {
    pi::os::FileHandle none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), -1);
}

} // namespace
