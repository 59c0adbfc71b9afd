#include <gtest/gtest.h>

#include "core/checked.h"

TEST(Placeholder, Builds) {
    EXPECT_EQ(np::RoundHalfEven(2.5), 2);
}
