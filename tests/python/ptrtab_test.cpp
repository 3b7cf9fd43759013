// ptrtab_test.cpp - pointer strings, the pointer type equivalence table with
// its cache, and the block registry of the module's core.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sqlblock.h"
#include "sqlconst.h"
#include "sqlptrtab.h"

using namespace qv::py;

namespace {

void registerModuleTable() {
    static bool done = false;
    if (done) return;
    for (std::size_t i = 0; i < kEquivalenceCount; i++)
        SqlRegisterMapping(kEquivalences[i].expected, kEquivalences[i].accepted, nullptr);
    done = true;
}

bool accepts(const std::string& expected, const std::string& given, std::uintptr_t* out) {
    const std::string text = "_1000" + given;
    return SqlGetPtr(text.c_str(), out, expected.c_str()) == nullptr;
}

bool accepts(const std::string& expected, const std::string& given) {
    std::uintptr_t out = 0;
    return accepts(expected, given, &out);
}

// The entry of the cache that holds (expected, given), or -1.
int cacheSlot(const std::string& expected, const std::string& given) {
    for (int i = 0; i < kSqlCacheSize; i++) {
        const SqlCacheEntry& e = sqlCacheEntry(i);
        if (e.stat != 0 && e.name == expected && e.mapped == given) return i;
    }
    return -1;
}

}  // namespace

TEST(PointerString, WritesAndReadsEveryWidthOfAddress) {
    EXPECT_EQ(SqlMakePtr(0, "_int_p"), "NULL");
    EXPECT_EQ(SqlMakePtr(0x1000, "_int_p"), "_1000_int_p");
    EXPECT_EQ(SqlMakePtr(0xf, ""), "_f");
    for (std::uintptr_t addr :
         {std::uintptr_t{1}, std::uintptr_t{0xffffffff}, std::uintptr_t{0x100000000},
          std::uintptr_t{0x7f12345678abcdef}, ~std::uintptr_t{0}}) {
        const std::string s = SqlMakePtr(addr, "_char_pp");
        std::uintptr_t back = 0;
        EXPECT_EQ(SqlGetPtr(s.c_str(), &back, "_char_pp"), nullptr) << s;
        EXPECT_EQ(back, addr) << s;
    }
    EXPECT_EQ(SqlMakePtr(~std::uintptr_t{0}, "_x"), "_ffffffffffffffff_x");
}

TEST(PointerString, ReaderRules) {
    std::uintptr_t out = 7;
    EXPECT_EQ(SqlGetPtr("NULL", &out, "_int_p"), nullptr);  // a null pointer of every type
    EXPECT_EQ(out, 0u);
    const char* bad = "nonsense";
    EXPECT_EQ(SqlGetPtr(bad, &out, nullptr), bad);  // neither NULL nor "_": the whole text
    EXPECT_EQ(out, 0u);
    // Upper-case letters end the number; the rest is the tag, which matches nothing.
    const char* upper = "_10A0_int_p";
    EXPECT_STREQ(SqlGetPtr(upper, &out, "_int_p"), "A0_int_p");
    EXPECT_EQ(out, 0x10u);
    EXPECT_EQ(SqlGetPtr("_12345678901234567_x", &out, nullptr), nullptr);  // modulo 2^64
    EXPECT_EQ(out, 0x2345678901234567u);
    EXPECT_EQ(SqlGetPtr("_ab", &out, nullptr), nullptr);  // an empty tag
    EXPECT_EQ(out, 0xabu);
}

TEST(PointerString, TypeTags) {
    EXPECT_EQ(SqlTypeTag("char *"), "_char_p");
    EXPECT_EQ(SqlTypeTag("char **"), "_char_pp");
    EXPECT_EQ(SqlTypeTag("unsigned long"), "_unsigned_long");
    EXPECT_EQ(SqlTypeTag("SQLINTEGER*"), "_SQLINTEGERp");
    EXPECT_EQ(SqlTypeTag("int\t&\n"), "_int_p_");
    EXPECT_EQ(SqlTypeTag("int"), "_int");
}

// Every expected tag of the module's table, with every tag of the families as
// the given one and three suffixes: accepted exactly when the tags are equal
// or the pair is registered.  Each pair is asked twice, the second time from
// the cache (or past it, once eight newer pairs have replaced it).
TEST(Equivalences, AcceptExactlyTheRegisteredPairs) {
    registerModuleTable();
    std::set<std::pair<std::string, std::string>> pairs;
    std::set<std::string> tags = {"_int_p", "_char", "_void", "_mytype", "_SQLINTEGERX"};
    for (std::size_t i = 0; i < kEquivalenceCount; i++) {
        pairs.emplace(kEquivalences[i].expected, kEquivalences[i].accepted);
        tags.insert(kEquivalences[i].expected);
        tags.insert(kEquivalences[i].accepted);
    }
    ASSERT_EQ(pairs.size(), 162u);
    int accepted = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (const char* suffix : {"", "_p", "_pp"}) {
            for (const auto& e : tags) {
                for (const auto& g : tags) {
                    const bool want = e == g || pairs.count({e, g}) == 1;
                    std::uintptr_t out = 0;
                    EXPECT_EQ(accepts(e + suffix, g + suffix, &out), want) << e << " <- " << g;
                    EXPECT_EQ(out, 0x1000u);
                    EXPECT_FALSE(accepts(e + suffix, g + suffix + "x") && e != g) << e << g;
                    if (want && e != g) accepted++;
                }
            }
        }
    }
    EXPECT_EQ(accepted, 2 * 3 * 162);
}

TEST(Equivalences, NamedCases) {
    registerModuleTable();
    EXPECT_TRUE(accepts("_SQLINTEGER_p", "_long_p"));
    EXPECT_TRUE(accepts("_long_p", "_SQLINTEGER_p"));
    EXPECT_FALSE(accepts("_int_p", "_long_p"));
    EXPECT_FALSE(accepts("_signed_long", "_SQLUINTEGER"));
    EXPECT_FALSE(accepts("_signed_long_p", "_SQLUINTEGER_p"));
    EXPECT_TRUE(accepts("_SQLUINTEGER_p", "_SQLINTEGER_p"));
    EXPECT_FALSE(accepts("_SQLINTEGER_p", "_long_pp"));  // the suffix must match too
}

TEST(Equivalences, CacheKeepsTheLastEightPairs) {
    registerModuleTable();
    SqlRegisterMapping("_cachetest", "_cachetest0", nullptr);  // re-sorts and empties the cache
    std::vector<std::pair<std::string, std::string>> nine;
    for (int i = 0; i < 9; i++) {
        const std::string given = "_cachetest" + std::to_string(i);
        SqlRegisterMapping("_cachetest", given.c_str(), nullptr);
        nine.emplace_back("_cachetest_p", given + "_p");
    }
    std::uintptr_t out = 0;
    ASSERT_EQ(SqlGetPtr("_1_SQLINTEGER_p", &out, "_long_p"), nullptr);  // sorts after the above
    for (int i = 0; i < 8; i++) ASSERT_TRUE(accepts(nine[i].first, nine[i].second));
    for (int i = 0; i < 8; i++) EXPECT_GE(cacheSlot(nine[i].first, nine[i].second), 0) << i;
    const int oldest = cacheSlot(nine[0].first, nine[0].second);
    ASSERT_TRUE(accepts(nine[8].first, nine[8].second));
    EXPECT_EQ(cacheSlot(nine[0].first, nine[0].second), -1);
    EXPECT_EQ(cacheSlot(nine[8].first, nine[8].second), oldest);
    // A hit counts in the entry's stat.
    const int second = cacheSlot(nine[1].first, nine[1].second);
    ASSERT_TRUE(accepts(nine[1].first, nine[1].second));
    EXPECT_EQ(sqlCacheEntry(second).stat, 2);
}

TEST(Equivalences, RegistrationIsIdempotentAndACastApplies) {
    SqlRegisterMapping("_casttest", "_castfrom", nullptr);
    SqlRegisterMapping("_casttest", "_castfrom", nullptr);
    std::uintptr_t out = 0;
    ASSERT_TRUE(accepts("_casttest", "_castfrom", &out));
    EXPECT_EQ(out, 0x1000u);
    SqlRegisterMapping("_casttest", "_castfrom", [](std::uintptr_t v) { return v + 1; });
    for (int i = 0; i < 2; i++) {  // from the table, then from the cache
        ASSERT_TRUE(accepts("_casttest", "_castfrom", &out));
        EXPECT_EQ(out, 0x1001u);
    }
    SqlRegisterMapping("_casttest", "_castfrom", nullptr);  // a null cast keeps the stored one
    ASSERT_TRUE(accepts("_casttest", "_castfrom", &out));
    EXPECT_EQ(out, 0x1001u);
}

TEST(Blocks, LookupByAnyByteAndByStart) {
    blockAdd(0x10000, 16, BlockKind::intKind);
    blockAdd(0x10010, 0, BlockKind::charKind);  // an empty block right after it
    blockAdd(0x20000, 8, BlockKind::longKind);
    EXPECT_EQ(blockAt(0xffff), nullptr);
    ASSERT_NE(blockAt(0x10000), nullptr);
    EXPECT_EQ(blockAt(0x1000f)->start, 0x10000u);
    EXPECT_EQ(blockAt(0x10010)->start, 0x10010u);
    EXPECT_EQ(blockAt(0x10011), nullptr);
    EXPECT_EQ(blockAt(0x20008), nullptr);
    EXPECT_EQ(blockStartingAt(0x10004), nullptr);
    ASSERT_NE(blockStartingAt(0x20000), nullptr);
    EXPECT_EQ(blockStartingAt(0x20000)->kind, BlockKind::longKind);
    EXPECT_TRUE(blockRemove(0x20000));
    EXPECT_FALSE(blockRemove(0x20000));
    EXPECT_EQ(blockAt(0x20004), nullptr);
    blockRemove(0x10000);
    blockRemove(0x10010);
}
