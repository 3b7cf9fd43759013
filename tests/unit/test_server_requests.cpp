// Tests of how qvserver's handlers check their request items and fail a
// request: the item shapes a request may have, and the two failing replies
// (an error with its record, a malformed request that ends the session).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svsession.h"

using namespace qv;

namespace {

// A request whose items have the lengths given (the others 0).
Request withItems(const std::vector<u32>& lens) {
    Request rq{};
    for (std::size_t i = 0; i < lens.size(); i++) rq.head.itemLen[i] = lens[i];
    return rq;
}

TEST(RequestItems, ShapeIsExactAndTheRestEmpty) {
    EXPECT_TRUE(withItems({}).itemsAre({}));
    EXPECT_TRUE(withItems({}).itemsAre({0}));  // an empty item is no item
    EXPECT_TRUE(withItems({5}).itemsAre({5}));
    EXPECT_FALSE(withItems({5}).itemsAre({}));
    EXPECT_FALSE(withItems({5}).itemsAre({4}));
    EXPECT_TRUE(withItems({5, 8}).itemsAre({5, 8}));
    EXPECT_FALSE(withItems({5, 8}).itemsAre({5}));  // a further item
    EXPECT_FALSE(withItems({0, 8}).itemsAre({0}));  // a further item after an empty one
    EXPECT_TRUE(withItems({0, 0, 0, 0, 0, 0, 0, 3}).itemsAre({0, 0, 0, 0, 0, 0, 0, 3}));
    EXPECT_FALSE(withItems({0, 0, 0, 0, 0, 0, 0, 3}).itemsAre({}));
    EXPECT_FALSE(withItems({1}).itemsAre({1, 0, 0, 0, 0, 0, 0, 0, 0}));  // more than 8
}

TEST(Replies, FailAndMalformed) {
    Reply rp;
    rp.head.flags = 3;
    rp.blocks.push_back({{1, 2, 3}, nullptr});
    rp.fail(6205, 17, std::string(100, 'x'), 1, 2, 3);
    EXPECT_EQ(rp.head.status, 6205);
    EXPECT_EQ(rp.head.flags, 0);
    EXPECT_TRUE(rp.blocks.empty());
    EXPECT_EQ(rp.err.line, 17u);
    EXPECT_EQ(rp.err.detail[2], 3u);
    EXPECT_EQ(std::string(rp.err.text), std::string(79, 'x'));  // cut, terminated
    // The origin is the calling file's base name, blank-padded.
    EXPECT_EQ(std::string(rp.err.origin, 10), "test_serve");
    EXPECT_TRUE(rp.end.empty());

    Reply bad;
    bad.malformed(9, "bytes after the items", 8, 10);
    EXPECT_EQ(bad.head.status, kNetInvRb);
    EXPECT_STREQ(bad.err.text, "bytes after the items");
    EXPECT_EQ(bad.err.detail[0], 8u);
    EXPECT_EQ(bad.end, "bad request: bytes after the items (8, 10)");
}

}  // namespace
