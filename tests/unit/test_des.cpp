// Tests of the DES block cipher: the standard's validation vectors, agreement
// with libcrypto's single DES over random keys and blocks, the properties the
// transport relies on (Ddes equals des, parity bits ignored, in place), and
// the many-block form against both.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "netdes.h"

using namespace qv;

namespace {

using Block = std::array<u8, 8>;
using Schedule = std::array<u32, kDesKeyWords>;

Block fromHex(const char* hex) {
    Block b{};
    for (int i = 0; i < 8; i++)
        b[i] = static_cast<u8>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

Schedule schedule(const Block& key, int mode) {
    Schedule s{};
    deskey(key.data(), mode, s.data());
    return s;
}

Block run(const Block& in, const Schedule& s) {
    Block out{};
    des(in.data(), out.data(), s.data());
    return out;
}

// libcrypto's single DES on one block.
Block reference(const Block& key, const Block& in, bool encrypt) {
    DES_cblock k;
    std::memcpy(k, key.data(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    DES_cblock src, dst;
    std::memcpy(src, in.data(), 8);
    DES_ecb_encrypt(&src, &dst, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    Block out;
    std::memcpy(out.data(), dst, 8);
    return out;
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Known-answer vectors: the classic worked examples and entries of the
// standard's validation set (initial permutation, expansion, key permutation,
// data permutation and substitution tests).
const Vector kVectors[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
};

TEST(Des, ValidationVectors) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.key);
        Block key = fromHex(v.key);
        Block plain = fromHex(v.plain);
        Block cipher = fromHex(v.cipher);
        EXPECT_EQ(run(plain, schedule(key, kDesEncrypt)), cipher);
        EXPECT_EQ(run(cipher, schedule(key, kDesDecrypt)), plain);
    }
}

TEST(Des, AgreesWithLibcryptoOnRandomKeysAndBlocks) {
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 2000; i++) {
        Block key, block;
        u64 k = rng(), b = rng();
        std::memcpy(key.data(), &k, 8);
        std::memcpy(block.data(), &b, 8);
        Schedule enc = schedule(key, kDesEncrypt);
        Schedule dec = schedule(key, kDesDecrypt);
        Block cipher = run(block, enc);
        ASSERT_EQ(cipher, reference(key, block, true)) << "round " << i;
        ASSERT_EQ(run(block, dec), reference(key, block, false)) << "round " << i;
        ASSERT_EQ(run(cipher, dec), block) << "round " << i;

        Block twice{};
        Ddes(block.data(), twice.data(), dec.data());
        ASSERT_EQ(twice, run(block, dec)) << "round " << i;
    }
}

TEST(Des, WeakKeyHasTheAllZeroSchedule) {
    Schedule s = schedule(fromHex("0101010101010101"), kDesEncrypt);
    EXPECT_EQ(std::memcmp(s.data(), gbKnR, sizeof gbKnR), 0);
    // Under the all-zero schedule DES is its own inverse.
    Block x = fromHex("0123456789ABCDEF");
    Schedule zero{};
    EXPECT_EQ(run(run(x, zero), zero), x);
}

TEST(Des, ParityBitsAreIgnored) {
    Block key = fromHex("133457799BBCDFF1");
    Block flipped = key;
    for (u8& b : flipped) b ^= 1;
    for (int mode : {kDesEncrypt, kDesDecrypt}) {
        EXPECT_EQ(schedule(key, mode), schedule(flipped, mode));
    }
}

TEST(Des, WorksInPlace) {
    Block key = fromHex("0123456789ABCDEF");
    Block buf = fromHex("4E6F772069732074");
    Schedule enc = schedule(key, kDesEncrypt);
    des(buf.data(), buf.data(), enc.data());
    EXPECT_EQ(buf, fromHex("3FA40E8A984D4815"));
    Schedule dec = schedule(key, kDesDecrypt);
    Ddes(buf.data(), buf.data(), dec.data());
    EXPECT_EQ(buf, fromHex("4E6F772069732074"));
}

// desEcb over messages of every batch shape (below the bitsliced threshold,
// exact batches, one block more or less, several batches) on random keys:
// each block equals des and libcrypto's DES, in place and into another
// buffer, and decrypting returns the message.
TEST(Des, ManyBlocksEqualDesAndLibcrypto) {
    std::mt19937_64 rng(77);
    const size_t counts[] = {0, 1, 7, 23, 24, 25, 63, 64, 65, 127, 128, 129, 255, 256, 257, 777};
    for (size_t n : counts) {
        SCOPED_TRACE(n);
        for (int trial = 0; trial < 3; trial++) {
            Block key;
            u64 k = rng();
            std::memcpy(key.data(), &k, 8);
            Schedule enc = schedule(key, kDesEncrypt);
            Schedule dec = schedule(key, kDesDecrypt);
            std::vector<u8> plain(8 * n);
            for (u8& b : plain) b = static_cast<u8>(rng());

            std::vector<u8> cipher(8 * n + 8, 0xA5);  // one guard block behind
            desEcb(plain.data(), cipher.data(), n, enc.data());
            for (size_t b = 0; b < n; b++) {
                Block in, got;
                std::memcpy(in.data(), &plain[8 * b], 8);
                std::memcpy(got.data(), &cipher[8 * b], 8);
                ASSERT_EQ(got, run(in, enc)) << "block " << b;
                ASSERT_EQ(got, reference(key, in, true)) << "block " << b;
            }
            for (size_t i = 8 * n; i < cipher.size(); i++) ASSERT_EQ(cipher[i], 0xA5);

            std::vector<u8> back(cipher.begin(), cipher.begin() + 8 * n);
            desEcb(back.data(), back.data(), n, dec.data());
            ASSERT_EQ(back, plain);
        }
    }
}

TEST(Des, HalvesAreBigEndian) {
    Block in = fromHex("0123456789ABCDEF");
    u32 halves[2];
    scrunch(in.data(), halves);
    EXPECT_EQ(halves[0], 0x01234567u);
    EXPECT_EQ(halves[1], 0x89ABCDEFu);
    Block back{};
    unscrun(halves, back.data());
    EXPECT_EQ(back, in);
}

}  // namespace
