// Memory pools: rounding, the large-request rule, marks, truncation, command
// pointers and whole release.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "utheap.h"
#include "utreg.h"

using namespace qv;

namespace {

struct HeapTest : ::testing::Test {
    Heap* heap = nullptr;
    void SetUp() override { ASSERT_EQ(utInitMem(&heap), 0); }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp failed, and heap is then still null.
        if (heap) {
            EXPECT_EQ(utDropMem(heap), 0);
        }
    }
    // Counts blocks from the newest back to the oldest; an empty pool gives 0.
    static int chainLength(const HeapBlock* b) {
        int n = 0;
        for (; b; b = b->next) n++;
        return n;
    }
};

TEST_F(HeapTest, ZeroByteRequestGivesNullAndSuccess) {
    // Starts as a non-null value so that the check below proves the call wrote the null itself.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(utAllocMem(heap, kHeapSession, 0, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(heap->sessNewest, nullptr);
}

TEST_F(HeapTest, RoundingAndBlockSizes) {
    struct Case {
        u32 size;
        u32 blockTotal;  // total of the block the request lands in
    } cases[] = {{1, 4096},    {8, 4096},    {4072, 4096},  {4073, 4100},
                 {4080, 4100}, {4081, 4108}, {10000, 10020}};
    // Sizes round up to a multiple of 8, and up to 4072 bytes fit the standard block of 4096.
    // Above that the block is the rounded size plus 20: 4073 and 4080 both give 4080 + 20 = 4100,
    // 4081 gives 4088 + 20 = 4108, and 10000 gives 10020.
    for (const auto& c : cases) {
        // A heap of its own for each case makes transNewest the block of this one request.
        Heap* h = nullptr;
        ASSERT_EQ(utInitMem(&h), 0);
        void* p = nullptr;
        ASSERT_EQ(utAllocMem(h, kHeapTransaction, c.size, &p), 0) << c.size;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << c.size;
        EXPECT_EQ(h->transNewest->total, c.blockTotal) << c.size;
        const u8* bytes = static_cast<const u8*>(p);
        // Callers may count on zeroed memory, so each requested byte is looked at.
        for (u32 i = 0; i < c.size; i++) ASSERT_EQ(bytes[i], 0) << c.size;
        EXPECT_EQ(utDropMem(h), 0);
    }
}

TEST_F(HeapTest, SmallRequestsShareABlockEightBytesApart) {
    void *a, *b, *c;
    ASSERT_EQ(utAllocMem(heap, kHeapSession, 1, &a), 0);
    ASSERT_EQ(utAllocMem(heap, kHeapSession, 8, &b), 0);
    ASSERT_EQ(utAllocMem(heap, kHeapSession, 9, &c), 0);
    // The 1-byte request takes up 8 bytes and the 8-byte request exactly 8, so the three addresses
    // lie at 0, 8 and 16 from the first.
    EXPECT_EQ(static_cast<u8*>(b) - static_cast<u8*>(a), 8);
    EXPECT_EQ(static_cast<u8*>(c) - static_cast<u8*>(b), 8);
    EXPECT_EQ(chainLength(heap->sessNewest), 1);
}

TEST_F(HeapTest, BadLevelsAndBadTag) {
    void* p;
    EXPECT_EQ(utAllocMem(heap, 4, 8, &p), kHeapNoLvl);
    EXPECT_EQ(utAllocMem(heap, 0, 8, &p), kHeapNoLvl);
    EXPECT_EQ(utMarkMem(heap, 5), kHeapNoLvl);
    EXPECT_EQ(utTrncMem(heap, 4), kHeapNoLvl);
    // Level 6 is used here because utFreeMem, unlike the allocating and truncating calls, accepts
    // level 4, which stands for all command pointers.
    EXPECT_EQ(utFreeMem(heap, 6), kHeapNoLvl);
    // A zeroed Heap carries no valid tag, so the drop must stop before it treats the block as a
    // real heap.
    Heap fake{};
    EXPECT_EQ(utDropMem(&fake), kHeapHeadPtr);
}

TEST_F(HeapTest, MarkThenTruncateFreesExactlyTheNewerBlocks) {
    CmdPtr* cp = nullptr;
    void* p;
    // 4000 of the 4072 usable bytes are taken, so the 16 bytes asked for after the mark would
    // still fit. Only the mark sends them to a new block, which lets truncation work on whole
    // blocks.
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 4000, &p, &cp), 0);
    HeapBlock* marked = cp->newest;
    ASSERT_EQ(utMarkMem(heap, kHeapCommand, cp), 0);
    // After the mark, allocations go to new blocks even though the marked
    // block has room left.
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 16, &p, &cp), 0);
    EXPECT_NE(cp->newest, marked);
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 16, &p, &cp), 0);
    EXPECT_EQ(chainLength(cp->newest), 2);  // the second one shares the new block
    // 5000 bytes do not fit a standard block and add a third one to the chain. The truncation then
    // has two blocks to release: this one and the one the two small requests share.
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 5000, &p, &cp), 0);
    EXPECT_EQ(chainLength(cp->newest), 3);
    EXPECT_EQ(utTrncMem(heap, kHeapCommand, cp), 0);
    EXPECT_EQ(cp->newest, marked);
    EXPECT_EQ(cp->mark, kMarkNone);
    // Truncating uses the mark up. A second call must report that and leave the older block in
    // place.
    EXPECT_EQ(utTrncMem(heap, kHeapCommand, cp), kHeapNoMark);
    EXPECT_EQ(cp->newest, marked);
    utFreeMem(heap, kHeapCommand, &cp);
    EXPECT_EQ(cp, nullptr);
}

TEST_F(HeapTest, MarkOnEmptyPoolTruncatesEverything) {
    ASSERT_EQ(utMarkMem(heap, kHeapSession), 0);
    // An empty pool has no block to remember, so the mark needs a value of its own. With kMarkNone
    // the truncation would fail with kHeapNoMark instead of releasing everything.
    EXPECT_EQ(heap->sessMark, kMarkEmpty);
    void* p;
    ASSERT_EQ(utAllocMem(heap, kHeapSession, 100, &p), 0);
    ASSERT_EQ(utAllocMem(heap, kHeapSession, 9000, &p), 0);
    EXPECT_EQ(utTrncMem(heap, kHeapSession), 0);
    EXPECT_EQ(heap->sessNewest, nullptr);
}

TEST_F(HeapTest, NinthCommandPointerComesFromASecondGroup) {
    CmdPtr* cps[9] = {};
    void* p;
    // The variables start as null, so each call hands out a new command pointer; passing a filled
    // one would allocate under that same pointer.
    for (auto& c : cps) ASSERT_EQ(utAllocMem(heap, kHeapCommand, 8, &p, &c), 0);
    EXPECT_EQ(heap->firstGroup.used, 8u);
    ASSERT_NE(heap->firstGroup.next, nullptr);
    EXPECT_EQ(cps[8]->group, heap->firstGroup.next);
    // The ninth pointer is the only one in the second group, so freeing it must release the group
    // as well. The first group is part of the heap and stays, with used going back to 0.
    utFreeMem(heap, kHeapCommand, &cps[8]);
    EXPECT_EQ(heap->firstGroup.next, nullptr);
    for (int i = 0; i < 8; i++) utFreeMem(heap, kHeapCommand, &cps[i]);
    EXPECT_EQ(heap->firstGroup.used, 0u);
}

TEST_F(HeapTest, ZeroByteCommandRequestKeepsItsSlotInUse) {
    CmdPtr* a = nullptr;
    CmdPtr* b = nullptr;
    void* p;
    // No block is made, so the slot's newest stays null. A free slot therefore cannot be
    // recognised by a null newest alone, or b would be given the slot that a still holds.
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 0, &p, &a), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 8, &p, &b), 0);
    EXPECT_NE(a, b);  // the empty slot is still a's
    utFreeMem(heap, kHeapCommand, &a);
    utFreeMem(heap, kHeapCommand, &b);
}

TEST_F(HeapTest, ReleasedBlocksForgetTheirRegisteredHandles) {
    CmdPtr* cp = nullptr;
    void* p;
    ASSERT_EQ(utAllocMem(heap, kHeapCommand, 64, &p, &cp), 0);
    ASSERT_TRUE(regAdd(p));
    EXPECT_TRUE(regLive(p));
    // Nobody calls regRemove for p. Releasing the block has to take the addresses inside it out of
    // the registry, or a stale handle would still count as live.
    utFreeMem(heap, kHeapCommand, &cp);
    EXPECT_FALSE(regLive(p));
}

TEST_F(HeapTest, LevelFourReleasesEveryCommandPointer) {
    CmdPtr* cps[10] = {};
    void* p;
    for (auto& c : cps) ASSERT_EQ(utAllocMem(heap, kHeapCommand, 8, &p, &c), 0);
    // No command pointer is passed, so the ten local variables keep their old values and must not
    // be used afterwards. Eight of them came from the first group and two from the second.
    ASSERT_EQ(utFreeMem(heap, kHeapAllCommands), 0);
    EXPECT_EQ(heap->firstGroup.used, 0u);
    EXPECT_EQ(heap->firstGroup.next, nullptr);
    for (const auto& s : heap->firstGroup.slots) EXPECT_EQ(s.newest, nullptr);
}

// A thread that found an address live remembers it; a removal by another
// thread, one by range, and a reuse of the address after its removal are each
// seen at once.
TEST(Registry, RemovalsAreSeenByThreadsThatFoundTheAddressLive) {
    alignas(8) static char blocks[64];
    void* a = &blocks[0];
    void* b = &blocks[8];
    ASSERT_TRUE(regAdd(a));
    ASSERT_TRUE(regAdd(b));
    // These lookups must come before the removals: they make this thread one that has found both
    // addresses live, which is the state under test.
    EXPECT_TRUE(regLive(a));
    EXPECT_TRUE(regLive(b));
    // The join ends the removal before the next lookup, so the expected answer does not depend on
    // timing.
    std::thread([&] { regRemove(a); }).join();
    EXPECT_FALSE(regLive(a));
    EXPECT_TRUE(regLive(b));
    std::thread([&] { regForgetRange(blocks, sizeof blocks); }).join();
    EXPECT_FALSE(regLive(b));
    ASSERT_TRUE(regAdd(a));  // the address reused
    EXPECT_TRUE(regLive(a));
    regRemove(a);
    EXPECT_FALSE(regLive(a));
}

// More live addresses than the lookup table holds, removals in every way,
// the rebuilds they cause and the reuse of addresses: the answers always
// follow the set.
TEST(Registry, AnswersFollowAddsAndRemovalsBeyondTheTable) {
    static std::vector<u64> blocks(12000);
    std::vector<bool> live(blocks.size(), false);
    auto check = [&] {
        for (size_t i = 0; i < blocks.size(); i++) ASSERT_EQ(regLive(&blocks[i]), live[i]) << i;
    };
    for (int round = 0; round < 3; round++) {
        for (size_t i = 0; i < blocks.size(); i++) {
            if (i % 3 != 0) continue;
            ASSERT_TRUE(regAdd(&blocks[i]));
            // The set keeps no count of adds, so the single regRemove further down must be enough.
            ASSERT_TRUE(regAdd(&blocks[i]));  // twice: still one address
            live[i] = true;
        }
        check();
        for (size_t i = 0; i < blocks.size(); i += 2) {
            // Even indexes include addresses that were not added, such as 2, so removing an absent
            // address must do no harm.
            regRemove(&blocks[i]);
            live[i] = false;
        }
        check();
        // The length is in bytes: 2000 elements of 8 bytes cover the indexes 1000 to 2999, the
        // same ones cleared in live.
        regForgetRange(&blocks[1000], 2000 * sizeof(u64));
        for (size_t i = 1000; i < 3000; i++) live[i] = false;
        check();
    }
    regForgetRange(blocks.data(), blocks.size() * sizeof(u64));
    live.assign(blocks.size(), false);
    check();
}

TEST(Meal, AllocatesFromTheProcessHeap) {
    void* p = nullptr;
    ASSERT_EQ(utMeal(32, &p), 0);
    ASSERT_NE(p, nullptr);
    // The memory belongs to no Heap, so it has to be given back by hand.
    _utFree(p);
}

}  // namespace
