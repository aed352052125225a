// The owner template: each value held is closed exactly once, and "none" never.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "os/unique.h"

namespace {

// A descriptor-like kind: 0 is a real value, -1 is none.
std::vector<int> closed;
void count_close(int v) noexcept { closed.push_back(v); }
using Owner = pi::os::Unique<pi::os::Kind<int, count_close, -1>>;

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

// A null pointer is "none" unless the kind names another value.
TEST_F(UniqueTest, APointerKindIsEmptyWhenNull) {
    static int freed = 0;
    using Block = pi::os::Unique<pi::os::Kind<int*, [](int* p) { freed += *p; }>>;
    int value = 7;
    {
        Block none;
        EXPECT_FALSE(none);
        EXPECT_EQ(none.get(), nullptr);
        Block held(&value);
        EXPECT_TRUE(held);
    }
    EXPECT_EQ(freed, 7);
}

// "None" is what the system's open calls return on failure: -1, INVALID_HANDLE_VALUE on Windows.
TEST(FileHandle, EmptyIsTheFailedOpensValue) {
    pi::os::FileHandle none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), pi::os::FileHandle::type(std::intptr_t{-1}));
}

} // namespace
