// Build smoke test: the runtime header compiles and its widths hold.
#include <gtest/gtest.h>

#include "utbase.h"

TEST(Skeleton, Widths) {
    EXPECT_EQ(sizeof(qv::u16), 2u);
    EXPECT_EQ(sizeof(qv::i32), 4u);
}
