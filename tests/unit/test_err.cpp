// test_err.cpp - driver codes, the message catalogue, the message file
// "qverr.msg" and its search, and the default directory.
#include <gtest/gtest.h>
#include <sql.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "utdefdir.h"
#include "uterr.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Index of the first row with the code; kErrMapRows when there is none.
std::size_t rowIndex(i32 code) {
    for (std::size_t i = 0; i < kErrMapRows; i++) {
        if (err_map[i].code == code) return i;
    }
    return kErrMapRows;
}

// The text the test's message files give row i.
std::string fileText(std::size_t i) {
    return "file " + std::to_string(i);
}

// The message-file line that gives row i the text.
std::string msgLine(std::size_t i, const std::string& text) {
    return std::string(err_map[i].name) + ":\"" + text + "\"\n";
}

// Message-file lines for rows [0, n) with their fileText.
std::string msgLines(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; i++) out += msgLine(i, fileText(i));
    return out;
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

using qvtest::TempDir;

// Every test starts in an empty current directory, without TAVRUNE, without a
// default directory and with the catalogue not loaded; all is restored after.
class ErrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(cwd_.path().empty());
        sandbox_.emplace(cwd_.path());
        utErrResetForTest();
    }
    void TearDown() override {
        sandbox_.reset();
        utErrResetForTest();
    }
    static void enter(const fs::path& dir) { fs::current_path(dir); }
    // The text utRetCode gives code, loading the catalogue afresh.
    static std::string freshText(i32 code) {
        utErrResetForTest();
        return utRetCode(code);
    }

    TempDir cwd_{"qverr-"};

  private:
    std::optional<qvtest::ConfigSandbox> sandbox_;
};

TEST_F(ErrTest, CodeClassesAndLookups) {
    struct Case {
        i32 code;
        i32 retClass;       // utRetType's class
        DrvCode rc;         // utRetErr's result
        const char* state;  // SQLSTATE reported
        i32 native;         // reported code
        u16 redirected;
        u16 argFlag;
    };
    const Case cases[] = {
        {0, SQL_SUCCESS, 0, "00000", 0, 0, 0},
        {42, SQL_SUCCESS_WITH_INFO, 0, "01000", 42, 0, 0},  // a warning from the rules
        {45, SQL_SUCCESS_WITH_INFO, 0, "01000", 45, 0, 1},
        {63, SQL_SUCCESS_WITH_INFO, 0, "01004", 63, 0, 0},
        {64, SQL_SUCCESS_WITH_INFO, 0, "01004", 64, 0, 0},
        {96, SQL_SUCCESS_WITH_INFO, 0, "01S02", 96, 0, 0},
        {41, SQL_NO_DATA, 0, "01000", 41, 0, 0},
        {62, SQL_NO_DATA, 0, "01000", 62, 0, 0},
        {1, SQL_ERROR, 0, "HY000", 6187, 1, 0},  // server-internal: through 6187
        {4, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {21, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {22, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {28, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {33, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {10027, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {27, SQL_ERROR, kUtInternal, "", 27, 0, 0},  // no row
        {5001, SQL_ERROR, 0, "HY001", 5001, 0, 0},
        {10105, SQL_ERROR, 0, "HY001", 10105, 0, 0},
        {20912, SQL_ERROR, 0, "HY000", 20912, 0, 1},
        {6561, SQL_ERROR, 0, "s1000", 6561, 0, 0},
        {3001, SQL_SUCCESS_WITH_INFO, 0, "01010", 3001, 0, 0},
        {8328, SQL_SUCCESS_WITH_INFO, 0, "01004", 8328, 0, 0},
        {5316, SQL_NEED_DATA, 0, "00000", 5316, 0, 0},
        {5102, SQL_INVALID_HANDLE, 0, "HY000", 5102, 0, 0},
        {5103, SQL_INVALID_HANDLE, 0, "HY000", 5103, 0, 0},
        {5104, SQL_INVALID_HANDLE, 0, "HY000", 5104, 0, 0},
        {5115, SQL_INVALID_HANDLE, 0, "HY000", 5115, 0, 0},
        {5116, SQL_INVALID_HANDLE, 0, "HY000", 5116, 0, 0},
        {21521, SQL_ERROR, 0, "08S01", 25350, 1, 0},
        {21522, SQL_ERROR, 0, "08S01", 25350, 1, 0},
        {21527, SQL_ERROR, 0, "08S01", 25350, 1, 0},
        {814, SQL_ERROR, 0, "HY000", 6149, 1, 0},
        {11205, SQL_ERROR, 0, "HY000", 6187, 1, 0},  // the target's flag, not the row's 1
        {30015, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {18036, SQL_ERROR, 0, "HY000", 6187, 1, 0},
        {12345, SQL_ERROR, kUtInternal, "", 12345, 0, 0},
        {kEndRowCode, SQL_ERROR, kUtInternal, "", kEndRowCode, 0, 0},
        {9000, SQL_ERROR, 0, "S1000", 9000, 0, 0},  // system calls: no row
        {9017, SQL_ERROR, 0, "S1000", 9017, 0, 0},
        {9100, SQL_ERROR, 0, "S1000", 9100, 0, 0},
        {8999, SQL_ERROR, kUtInternal, "", 8999, 0, 0},
        {9101, SQL_ERROR, kUtInternal, "", 9101, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        i32 cls = 12345;
        EXPECT_EQ(utRetType(c.code, &cls), kOk);
        EXPECT_EQ(cls, c.retClass);
        ErrInfo info;
        EXPECT_EQ(utRetErr(c.code, &info), c.rc);
        EXPECT_STREQ(info.sqlState, c.state);
        EXPECT_EQ(info.native, c.native);
        EXPECT_EQ(info.redirected, c.redirected);
        EXPECT_EQ(info.argFlag, c.argFlag);
        ASSERT_NE(info.message, nullptr);
        if (c.rc == kOk && c.code < kSysCallFirst) {
            EXPECT_STREQ(info.message, err_map[rowIndex(c.native)].message);
        }
    }

    ErrInfo info;
    ASSERT_EQ(utRetErr(21522, &info), kOk);
    EXPECT_STREQ(info.message,
                 "connection already broken, database may already be shutdown or network may "
                 "have failed");
    ASSERT_EQ(utRetErr(9017, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 17");
    ASSERT_EQ(utRetErr(9100, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 100");
    ASSERT_EQ(utRetErr(9000, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 0");

    EXPECT_STREQ(utRetCode(5104), "invalid statement handle");
    EXPECT_STREQ(utRetCode(1), "Buffer clean, it has been written out");  // no redirect
    EXPECT_STREQ(utRetCode(12345), "No such error code !!!!");
}

// Code of every row, in catalogue order (the line order of a message file).
constexpr i32 kCatalogueOrder[] = {
    0,     1,     2,     3,     4,     21,    22,    23,    24,    25,    26,    10027, 28,
    29,    30,    31,    32,    33,    41,    42,    43,    44,    45,    46,    47,    48,
    49,    50,    51,    52,    53,    54,    55,    56,    57,    58,    59,    60,    61,
    62,    63,    64,    66,    67,    68,    69,    70,    71,    72,    73,    74,    75,
    76,    77,    78,    79,    80,    81,    82,    83,    84,    85,    86,    87,    88,
    89,    90,    91,    92,    93,    94,    95,    96,    97,    101,   102,   103,   104,
    10105, 10106, 301,   302,   303,   304,   305,   306,   307,   308,   309,   310,   311,
    312,   313,   315,   316,   317,   318,   319,   320,   321,   322,   323,   20324, 325,
    326,   327,   328,   10329, 330,   331,   332,   333,   401,   402,   403,   404,   405,
    406,   407,   408,   409,   410,   10431, 10432, 10433, 601,   602,   603,   604,   605,
    606,   607,   608,   609,   610,   10611, 701,   702,   703,   704,   705,   706,   707,
    708,   801,   802,   803,   804,   805,   806,   807,   808,   809,   810,   811,   812,
    813,   814,   815,   816,   817,   818,   819,   820,   821,   822,   10851, 852,   853,
    854,   855,   856,   857,   858,   859,   860,   20901, 902,   903,   20904, 905,   20906,
    907,   908,   909,   910,   20911, 20912, 913,   20919, 923,   951,   952,   953,   954,
    955,   956,   957,   958,   959,   960,   961,   962,   963,   964,   965,   966,   1001,
    1002,  21003, 1004,  11005, 11006, 11007, 1008,  1009,  1010,  11011, 21012, 1014,  1015,
    11016, 1017,  1018,  1019,  1020,  1021,  1022,  1023,  1024,  1025,  1026,  1027,  1028,
    1029,  1101,  1102,  1103,  1104,  1105,  11107, 11108, 11109, 1110,  1111,  1112,  1113,
    1114,  1115,  1116,  1117,  1118,  1201,  1202,  1203,  1204,  1205,  1205,  11205, 11206,
    11207, 11208, 11209, 11210, 11211, 11212, 11213, 11214, 11215, 21216, 2201,  2202,  2203,
    2204,  2205,  2206,  2207,  2208,  2209,  2210,  2212,  1301,  1302,  1303,  1304,  1305,
    1306,  1307,  1308,  1309,  1310,  11311, 11312, 11313, 11314, 11315, 1316,  1317,  1318,
    1319,  1320,  1321,  1322,  1401,  11421, 11422, 11423, 1501,  1502,  1503,  1504,  1505,
    1506,  1507,  1508,  1509,  21521, 21522, 21523, 21524, 21525, 21526, 21527, 21528, 21529,
    1529,  1601,  11602, 11603, 11604, 11605, 1701,  1702,  1703,  1704,  1705,  1801,  1802,
    1803,  1804,  11821, 11822, 11823, 1901,  1902,  1903,  1904,  1905,  2001,  2101,  2102,
    12103, 12104, 12105, 12106, 22107, 2301,  2302,  2303,  2304,  30001, 30002, 30003, 30004,
    30005, 30006, 30007, 30008, 30009, 30010, 30011, 30012, 30013, 30014, 30015, 30016, 30017,
    3001,  3002,  3003,  3004,  3005,  3006,  13007, 3101,  3102,  3103,  3104,  3105,  3106,
    3107,  3108,  3109,  3110,  3111,  3112,  3113,  3114,  3115,  3116,  3117,  3118,  3119,
    3120,  3121,  3122,  3123,  3124,  3125,  3126,  3151,  3152,  3153,  3154,  3155,  3156,
    3157,  3158,  3159,  3160,  3171,  3172,  3173,  3174,  3175,  3176,  3177,  3178,  3179,
    3191,  3192,  3193,  3194,  3195,  3196,  3197,  3198,  3199,  3200,  3201,  3202,  3203,
    3204,  3205,  3206,  3211,  3212,  3213,  3214,  3215,  3216,  3217,  3218,  3219,  3220,
    3221,  3222,  3223,  3224,  3225,  3226,  3401,  3402,  3403,  3601,  3602,  3603,  3604,
    3605,  3606,  3607,  3608,  3609,  3701,  3702,  3703,  3801,  3802,  3803,  3804,  3805,
    3807,  3808,  3809,  3810,  3811,  3812,  3813,  3814,  3815,  3816,  3817,  3818,  3819,
    3820,  3821,  3822,  3823,  3824,  3825,  3901,  3902,  3903,  3904,  3905,  3906,  3907,
    3908,  3909,  4001,  4002,  4003,  4004,  4005,  4006,  4007,  4008,  4009,  4010,  4011,
    4012,  4013,  4014,  4015,  5001,  5002,  5003,  5101,  5102,  5103,  5104,  5105,  5106,
    5107,  5108,  5109,  5110,  5111,  5112,  5113,  5114,  5115,  5116,  5301,  5302,  5303,
    5304,  5305,  5306,  5307,  5308,  5309,  5310,  5311,  5312,  5313,  5314,  5315,  5316,
    5317,  5318,  5319,  5320,  5321,  5322,  5323,  5324,  5325,  5326,  5327,  5328,  5329,
    5330,  5331,  5332,  5333,  5334,  5335,  5336,  5337,  5338,  5339,  5340,  5341,  5342,
    5343,  5344,  5345,  5346,  5347,  5348,  5349,  25350, 5351,  5352,  5353,  5354,  5355,
    5356,  5357,  5358,  5359,  5360,  5361,  5362,  5363,  5364,  5365,  5366,  5367,  5368,
    5369,  5370,  5371,  5372,  5373,  5374,  5375,  5376,  5377,  5378,  5379,  5380,  6001,
    6002,  6003,  6004,  6005,  6006,  6007,  6008,  6009,  6010,  6011,  6012,  6013,  6014,
    6015,  6101,  6102,  6103,  6104,  6105,  6106,  6107,  6108,  6109,  6110,  6111,  6112,
    6113,  6114,  6115,  6116,  6117,  6118,  6119,  6120,  6121,  6122,  6123,  6124,  6125,
    6126,  6127,  6128,  6129,  6130,  6131,  6132,  6133,  6134,  6135,  6136,  6137,  6138,
    6139,  6140,  6141,  6142,  6143,  6144,  6145,  6146,  6147,  6148,  6149,  6150,  6151,
    6152,  6153,  6154,  6155,  6156,  6157,  6158,  6159,  6161,  6163,  6164,  6165,  6166,
    6167,  6168,  6169,  6170,  6171,  6172,  6173,  6174,  6175,  6176,  6177,  6178,  6179,
    6180,  6181,  6182,  6183,  6184,  6185,  6186,  6187,  6188,  6189,  6190,  6191,  6192,
    6193,  6194,  6195,  6196,  6197,  6198,  6199,  6200,  6201,  6202,  6203,  6204,  6205,
    6206,  6207,  6208,  16209, 6210,  6211,  6212,  6213,  6214,  6215,  6216,  6217,  6218,
    6219,  6220,  6221,  6222,  6223,  6224,  6225,  6226,  6227,  6228,  6229,  6230,  6231,
    6232,  6233,  6234,  6235,  6236,  6237,  6238,  6239,  6240,  6241,  6242,  6243,  6244,
    6245,  6246,  6247,  6248,  6249,  6250,  6251,  6252,  6253,  6254,  6255,  6256,  6257,
    6258,  6259,  6260,  6261,  6262,  6263,  6264,  6265,  6266,  6267,  6268,  6269,  6270,
    6271,  6272,  6274,  6275,  6276,  6277,  6278,  6279,  6280,  6281,  6282,  6283,  6284,
    6283,  6284,  6285,  6286,  6287,  6288,  6289,  6501,  6502,  6503,  6504,  6505,  6506,
    6507,  6508,  6509,  6510,  6511,  6512,  6513,  6514,  6515,  6516,  6517,  6518,  6519,
    6520,  6521,  6522,  6523,  6524,  6525,  6526,  6527,  6528,  6529,  6530,  6531,  6532,
    6533,  6534,  6535,  6536,  6537,  6538,  6539,  6541,  6542,  6543,  6544,  6545,  6546,
    6547,  6548,  6549,  6550,  6551,  6552,  6553,  6554,  6555,  6556,  6557,  6558,  6559,
    6560,  6561,  6562,  6563,  6564,  6565,  6566,  6567,  6568,  6569,  6570,  6571,  6572,
    6573,  6574,  6575,  6576,  6577,  6578,  6579,  6580,  6581,  6582,  6583,  6584,  6585,
    6586,  6587,  6588,  6589,  6590,  6591,  6592,  6593,  6594,  6595,  6596,  6597,  6598,
    6599,  6600,  6601,  6602,  6603,  6801,  6802,  6803,  6804,  6805,  6806,  6807,  6808,
    6809,  6810,  6811,  6813,  6814,  6815,  6816,  6817,  6818,  6819,  6820,  6821,  6822,
    6823,  6824,  6825,  6826,  6827,  6828,  6829,  6830,  6831,  6832,  6833,  6834,  6835,
    6839,  6840,  6841,  6842,  6843,  6844,  6845,  6846,  6847,  6848,  6849,  6850,  6851,
    6853,  6854,  6855,  6856,  6857,  6858,  6859,  6860,  6861,  6862,  6863,  6864,  6865,
    6866,  7101,  7102,  7103,  7104,  7105,  7106,  7107,  7108,  7109,  7110,  7111,  7112,
    7113,  7114,  7115,  7116,  7117,  7118,  7119,  7120,  7121,  7122,  7301,  7302,  7303,
    7304,  7305,  7306,  7307,  7308,  7309,  7310,  7311,  7312,  7313,  7314,  7501,  7502,
    7503,  7504,  7505,  7506,  7507,  7508,  7509,  7510,  7511,  7512,  7513,  7514,  7515,
    7516,  7517,  7518,  7519,  7520,  7521,  7522,  7523,  7524,  7525,  7526,  7527,  7528,
    7529,  7530,  7531,  7532,  7533,  7534,  7535,  7536,  7537,  7538,  7539,  7540,  7541,
    7542,  7543,  7544,  7545,  7546,  7547,  7548,  7549,  7550,  7551,  7552,  7553,  7554,
    7555,  7701,  7702,  7703,  7704,  7705,  7706,  7707,  7708,  7709,  7710,  7711,  7712,
    7713,  7714,  7715,  7716,  8001,  8002,  8003,  8004,  8005,  8006,  8007,  8008,  8009,
    8010,  8011,  8012,  8014,  8030,  8031,  8032,  18033, 18034, 18035, 18036, 18037, 18038,
    18039, 8040,  8050,  8051,  8052,  8053,  8054,  8055,  8056,  8057,  8058,  8059,  8060,
    8061,  8062,  8063,  8064,  8301,  8302,  8303,  8304,  8305,  8306,  8307,  8308,  8309,
    8310,  8311,  8312,  8313,  8314,  8315,  8316,  8317,  8318,  8319,  8320,  8321,  8322,
    8323,  8324,  8325,  8326,  8327,  8328,  8329,  8330,  8331,  8332,  8333,  8334,  8335,
    8336,  8337,  8338,  8339,  8340,  8341,  8342,  8343,  8344,  8345,  8500,  8501,  8502,
    8503,  8504,  8505,  8600,  8601,  8602,  8603,  8604,  8700,  8701,  8702,  8800,  8801,
    8802,  8803,  -999};

TEST(ErrMap, RowsInCatalogueOrder) {
    ASSERT_EQ(kErrMapRows, std::size(kCatalogueOrder));
    for (std::size_t i = 0; i < kErrMapRows; i++) {
        ASSERT_EQ(err_map[i].code, kCatalogueOrder[i]) << "row " << i;
    }
    const ErrRow& end = err_map[kErrMapRows - 1];
    EXPECT_EQ(end.code, -999);
    EXPECT_STREQ(end.name, "ERR_NO_SUCH_ERROR");
    EXPECT_STREQ(end.message, "No such error code !!!!");
    EXPECT_EQ(end.retClass, -999);
    EXPECT_STREQ(end.sqlState, "xxxxx");
    EXPECT_EQ(end.redirect, kNoRedirect);
    EXPECT_EQ(end.argFlag, 0);

    // The duplicated codes keep both rows, side by side or one apart.
    for (i32 code : {1205, 6283, 6284}) {
        const std::size_t first = rowIndex(code);
        std::size_t second = first + 1;
        while (second < kErrMapRows && err_map[second].code != code) second++;
        ASSERT_LT(second, first + 3) << code;
        EXPECT_STREQ(err_map[first].name, err_map[second].name);
    }
}

TEST(ErrMap, FullyListedRows) {
    struct Row {
        std::size_t index;
        i32 code;
        const char* name;
        i32 retClass;
        const char* state;
        u16 redirect;
        u16 argFlag;
        const char* message;
    };
    const Row rows[] = {
        {0, 0, "RTN_OK", 0, "00000", kNoRedirect, 0, "Free of errors"},
        {1, 1, "ERR_BUF_CLEAN", -101, "00000", 6187, 0, "Buffer clean, it has been written out"},
        {2, 2, "ERR_SYS_CRASHED", -101, "00000", 6187, 0, "System crashed in last running"},
        {3, 3, "ERR_SKIP_REC", -101, "00000", 6187, 0,
         "Skip record while dirty read get deleted record"},
        {4, 4, "ERR_MAP_SHM", -101, "00000", 6187, 0, "Unable to mapping share memory"},
        {5, 21, "ERR_REC_BUF_OVFL", -102, "00000", 6187, 0, "Tuple buffer overflow"},
        {6, 22, "ERR_SQL_BUF_OVFL", -1, "00000", 6187, 0,
         "when insert temp buffer overflow, change inline BLOB to indirect BLOB"},
        {7, 23, "ERR_RBUF_EMPTY", -102, "00000", 6187, 0, "result buffer empty"},
        {8, 24, "ERR_RBUF_FULL", -102, "00000", 6187, 0, "result buffer full fill"},
        {9, 25, "ERR_NULL_HOST", -102, "00000", 6187, 0, "NULL rbuf's host value"},
        {10, 26, "ERR_NO_INLINE_BLOB", -102, "00000", 6187, 0, "no inline BLOB detected"},
        {11, 10027, "ERR_USER_ABORT_TRN", -102, "00000", 6187, 0,
         "user rollback to specific savepoint"},
        {12, 28, "ERR_DBA_CHECK_FAIL", -102, "00000", 6187, 0,
         "internal check the user if he has DBA privilege"},
        {13, 29, "ERR_TAB_OWNER_CHECK_FAIL", -102, "00000", 6187, 0,
         "internal check the user if he is the table owner"},
        {14, 30, "ERR_PD_AGG_FILTER_FALSE", -102, "00000", 6187, 0,
         "aggregate filter run false result"},
        {15, 31, "ERR_ERRQ_FULL", -102, "00000", 6187, 0, "error message queue is full"},
        {16, 32, "ERR_CAN_CVT_TO_BLOB", -102, "00000", 6187, 0,
         "the sdt type can convert to long varchar or long varbinary column type"},
        {17, 33, "ERR_CAN_NOT_CVT_TO_BLOB", -102, "00000", 6187, 0,
         "the sdt type cannot convert to long varchar or long varbinary column type"},
        {18, 41, "ERR_NO_MORE_REC", 100, "01000", kNoRedirect, 0, "no more tuples"},
        {39, 62, "ERR_NO_MORE_DATA", 100, "01000", kNoRedirect, 0,
         "cannot get any more data from the column"},
        {40, 63, "ERR_DATA_CVT_TRUNCATED", 1, "01004", kNoRedirect, 0,
         "data truncated when converting"},
        {41, 64, "ERR_DATA_TRUNCATED", 1, "01004", kNoRedirect, 0,
         "buffer not large enough, data truncated"},
        {55, 79, "ERR_CONN_OPT_SET_FAIL", 1, "01000", kNoRedirect, 0,
         "invalid value in configuration file"},
        {64, 88, "ERR_READ_COMMIT", 1, "01000", kNoRedirect, 0,
         "transaction commit directly since no update in transaction"},
        {72, 96, "ERR_OPT_VAL_CHG", 1, "01S02", kNoRedirect, 0,
         "warning : value of option not supported"},
        {78, 10105, "ERR_OUT_OF_MEM", -1, "HY001", kNoRedirect, 0,
         "out of memory, transaction aborted"},
        {103, 325, "ERR_FILENAME_END_WITH_SLASH", -1, "HY000", kNoRedirect, 0,
         "invalid filename, (filename ends with a slash)"},
        {177, 902, "ERR_ENG_NOT_STR", -1, "HY000", kNoRedirect, 0,
         "database terminated or not started yet"},
        {178, 903, "ERR_ENG_START", -1, "HY000", kNoRedirect, 0, "database already started"},
        {187, 20912, "ERR_VER_NOT_COMP", -1, "HY000", kNoRedirect, 1,
         "incompatible version between application program and database server"},
        {226, 1021, "ERR_PRECMT_SEQ", -1, "HY000", kNoRedirect, 0,
         "function sequence error during prepare commit state"},
        {307, 1501, "ERR_CANT_CR_SOC", -1, "08001", kNoRedirect, 0, "cannot create socket"},
        {308, 1502, "ERR_HNM_NOT_FND", -1, "08001", kNoRedirect, 0,
         "cannot translate from hostname to IP address"},
        {309, 1503, "ERR_CANT_CON_SRV", -1, "08001", kNoRedirect, 0, "cannot connect to server"},
        {312, 1506, "ERR_CON_TIMEOUT", -1, "08001", kNoRedirect, 0,
         "time-out when connecting to server"},
        {316, 21521, "ERR_CANT_SND_SRV", -1, "08S01", 25350, 0, "cannot send data to server"},
        {317, 21522, "ERR_CANT_RD_SRV", -1, "08S01", 25350, 0, "cannot read data from server"},
        {323, 21528, "ERR_CANT_FK_SRV", -1, "HY000", kNoRedirect, 0, "server cannot fork process"},
        {374, 30015, "ERR_ENG_INTNL", -1, "HY000", 6187, 0,
         "Unexpected Database internal error, shutdown database"},
        {377, 3001, "ERR_OUT_MSG_BUF", 1, "01010", kNoRedirect, 0, "too many errors were found"},
        {524, 5001, "ERR_OUT_OF_MEMORY", -1, "HY001", kNoRedirect, 0, "out of memory"},
        {525, 5002, "ERR_DATA_CVT_OVERFLOW", -1, "HY019", kNoRedirect, 0,
         "data conversion overflow"},
        {526, 5003, "ERR_CANNOT_CVT_DATA", -1, "22018", kNoRedirect, 0,
         "Error in assignment (types are compatible, but data cannot be converted to target type)"},
        {527, 5101, "ERR_NO_AVAILABLE_DCB", -1, "HY000", kNoRedirect, 1,
         "number of allocated connection handles exceeds maximum value"},
        {528, 5102, "ERR_INV_ENV_HANDLE", -2, "HY000", kNoRedirect, 0,
         "invalid environment handle"},
        {529, 5103, "ERR_INV_DCB_HANDLE", -2, "HY000", kNoRedirect, 0, "invalid connection handle"},
        {530, 5104, "ERR_INV_CMD_HANDLE", -2, "HY000", kNoRedirect, 0, "invalid statement handle"},
        {531, 5105, "ERR_INV_TRANX_OPTION", -1, "HY012", kNoRedirect, 0,
         "invalid transaction operation code"},
        {532, 5106, "ERR_CONN_FAILURE", -1, "08003", kNoRedirect, 0, "connection not open"},
        {533, 5107, "ERR_CONN_FAIL_IN_TRANX", -1, "08007", kNoRedirect, 0,
         "connection failure during transaction"},
        {534, 5108, "ERR_CANNOT_CONN_TWICE", -1, "HY000", kNoRedirect, 0,
         "cannot connect to the same db twice in a single AP using different user name"},
        {536, 5110, "ERR_INFO_TYPE_OUT_OF_RANGE", -1, "HY096", kNoRedirect, 0,
         "type of information out of range"},
        {539, 5113, "ERR_FUN_TYPE_OUT_OF_RANGE", -1, "HY095", kNoRedirect, 0,
         "function type out of range"},
        {540, 5114, "ERR_DUMP_PLAN", -1, "HY000", kNoRedirect, 0,
         "cannot dump plan, please set dump plan ON first"},
        {541, 5115, "ERR_INV_DESC_HANDLE", -2, "HY000", kNoRedirect, 0,
         "invalid descriptor handle"},
        {542, 5116, "ERR_INV_HANDLE_TYPE", -2, "HY000", kNoRedirect, 0, "invalid handle type"},
        {543, 5301, "ERR_API_INTERNAL", -1, "HY000", kNoRedirect, 0, "api internal error"},
        {544, 5302, "ERR_COL_OUT_OF_RANGE", -1, "07009", kNoRedirect, 1,
         "bound column number exceeds valid column number range"},
        {545, 5303, "ERR_PARM_OUT_OF_RANGE", -1, "07009", kNoRedirect, 1,
         "parameter number not in valid parameter number range"},
        {546, 5304, "ERR_SESSION_EXISTED", -1, "08002", kNoRedirect, 0, "connection in use"},
        {547, 5305, "ERR_SESSION_UNCONNECTED", -1, "08003", kNoRedirect, 0, "connection not open"},
        {548, 5306, "ERR_CURSOR_NOT_FOUND", -1, "34000", kNoRedirect, 0,
         "invalid cursor name, cannot find cursor"},
        {549, 5307, "ERR_INV_CURSOR_STATE", -1, "24000", kNoRedirect, 1, "invalid cursor state"},
        {550, 5308, "ERR_INV_ARG_VAL", -1, "HY024", kNoRedirect, 0, "invalid argument value"},
        {551, 5309, "ERR_TOO_FEW_PARAM_NUM", -1, "07002", kNoRedirect, 1,
         "not enough parameters have been bound for execution or ParamValuePtr is NULL, IndPtr is "
         "not SQL_NULL_DATA or SQL_DATA_AT_EXEC and InputOutputType is not SQL_PARAM_OUTPUT"},
        {552, 5310, "ERR_FREE_DCB_BEFORE_DISCON", -1, "HY010", kNoRedirect, 0,
         "function sequence error (connection handle should not be freed before disconnect)"},
        {553, 5311, "ERR_INV_CURSORNAME", -1, "34000", kNoRedirect, 1,
         "length of cursor name exceeds maximum length"},
        {554, 5312, "ERR_OPTION_OUT_OF_RANGE", -1, "HY092", kNoRedirect, 0,
         "option type out of range"},
        {555, 5313, "ERR_FUNC_SEQUENCE", -1, "HY010", kNoRedirect, 1, "function sequence error"},
        {556, 5314, "ERR_DATA_ALIGN", -1, "HY000", kNoRedirect, 0,
         "user data address alignment error"},
        {557, 5315, "ERR_TYPE_INCOMPATIBLE", -1, "07006", kNoRedirect, 0,
         "restricted data type attribute violation (cannot convert between SQL and C data type)"},
        {558, 5316, "ERR_API_NEED_DATA", 99, "00000", kNoRedirect, 0, "parameter need data"},
        {559, 5317, "ERR_INV_C_TYPE", -1, "HY003", kNoRedirect, 0, "program type out of range"},
        {560, 5318, "ERR_INV_SQL_TYPE", -1, "HY004", kNoRedirect, 0, "SQL data type out of range"},
        {561, 5319, "ERR_INV_PREC_VAL", -1, "HY104", kNoRedirect, 0,
         "invalid value specified for precision"},
        {562, 5320, "ERR_STMT_TOO_LONG", -1, "HY000", kNoRedirect, 1,
         "SQL statement exceeds maximum statement length"},
        {563, 5321, "ERR_INV_COL_TYPE", -1, "HY097", kNoRedirect, 0, "column type out of range"},
        {564, 5322, "ERR_INV_SCOPE_TYPE", -1, "HY098", kNoRedirect, 0, "scope type out of range"},
        {565, 5323, "ERR_INV_NULLABLE_TYPE", -1, "HY099", kNoRedirect, 0,
         "NULLABLE type out of range"},
        {566, 5324, "ERR_INV_UNI_TYPE", -1, "HY100", kNoRedirect, 0,
         "uniqueness option type out of range"},
        {567, 5325, "ERR_INV_ACC_TYPE", -1, "HY101", kNoRedirect, 0,
         "accuracy option type out of range"},
        {569, 5327, "ERR_INV_BUFFER_LEN", -1, "HY090", kNoRedirect, 0,
         "invalid string or buffer length"},
        {570, 5328, "ERR_DRV_CONV_NOT_CAPABLE", -1, "HYC00", kNoRedirect, 0,
         "the driver not capable of doing conversion"},
        {571, 5329, "ERR_INV_PARM_TYPE", -1, "HY105", kNoRedirect, 0,
         "the value specified for the argument fParamType is invalid"},
        {572, 5330, "ERR_DRV_NOT_CAPABLE", -1, "HYC00", kNoRedirect, 0, "driver not capable"},
        {573, 5331, "ERR_FREE_ENV_BEFORE_DISCON", -1, "HY010", kNoRedirect, 0,
         "function sequence error (environment handle should not be freed before disconnecting)"},
        {574, 5332, "ERR_FREE_ENV_BEFORE_FREE_CONN", -1, "HY010", kNoRedirect, 0,
         "function sequence error (environment handle should not be freed before freeing "
         "connection handle)"},
        {575, 5333, "ERR_OPT_INV_AT_TIME", -1, "HY011", kNoRedirect, 0,
         "Operation invalid at this time"},
        {576, 5334, "ERR_EXCEED_MAX_DBNAME", -1, "HY000", kNoRedirect, 0,
         "length of database name exceeds system limitation"},
        {577, 5335, "ERR_EXCEED_MAX_USRNAME", -1, "HY000", kNoRedirect, 0,
         "length of user name exceeds system limitation"},
        {578, 5336, "ERR_EXCEED_MAX_PWD", -1, "HY000", kNoRedirect, 0,
         "length of password exceeds system limitation"},
        {579, 5337, "ERR_INV_DBNAME", -1, "HY000", kNoRedirect, 0, "invalid database name"},
        {580, 5338, "ERR_EXCEED_BUF", -1, "HY000", kNoRedirect, 1,
         "get BKUP_ID statement option specified buffer size less than required"},
        {581, 5339, "ERR_OPERATION_CANCEL", -1, "HY008", kNoRedirect, 0,
         "operation has been canceled"},
        {582, 5340, "ERR_INV_SCALE_VAL", -1, "HY104", kNoRedirect, 0, "invalid scale value"},
        {583, 5341, "ERR_COLUMN_BINDED", -1, "07009", kNoRedirect, 0,
         "the column you tried to bind has already been bound"},
        {584, 5342, "ERR_NO_CURSOR_FOR_DELUPD", -1, "HY000", kNoRedirect, 0,
         "cannot find valid cursor for update/delete current"},
        {585, 5343, "ERR_PUT_NUMERIC_MORE_THAN_ONCE", -1, "HY019", kNoRedirect, 0,
         "numeric data cannot be put more than once"},
        {586, 5344, "ERR_PUT_MORE_THAN_ONCE", -1, "HY000", kNoRedirect, 0,
         "this type of data cannot be put more than once"},
        {587, 5345, "ERR_REST_DATA_LEN_OVERFLOW", -1, "HY019", kNoRedirect, 0,
         "when retrieve data, the number of bytes available return to the user buffer is greater "
         "than boundary of sign long"},
        {588, 5346, "ERR_FNAME_TOO_LONG", -1, "HY000", kNoRedirect, 1,
         "file name exceeds 80 bytes (including null terminator)"},
        {589, 5347, "ERR_OPEN_CLIENT_FILE", -1, "HY000", kNoRedirect, 1,
         "cannot open a client file"},
        {590, 5348, "ERR_READ_CLIENT_FILE", -1, "HY000", kNoRedirect, 1,
         "error reading client file"},
        {591, 5349, "ERR_WRITE_CLIENT_FILE", -1, "HY000", kNoRedirect, 1,
         "error writing client file error"},
        {592, 25350, "ERR_NET_OR_SERVER_FAILED", -1, "08S01", kNoRedirect, 0,
         "connection already broken, database may already be shutdown or network may have failed"},
        {593, 5351, "ERR_CLIENT_FILE_NOT_EXIST", -1, "HY000", kNoRedirect, 1,
         "the client file does not exist"},
        {594, 5352, "ERR_CLIENT_FILE_IS_DIR", -1, "HY000", kNoRedirect, 1,
         "the client file is a directory, it should be a file"},
        {595, 5353, "ERR_INV_PARM_VAL_OR_LEN", -1, "22023", kNoRedirect, 0,
         "invalid input parameter value or input parameter buffer length cause conversion error"},
        {596, 5354, "ERR_OVER_MAX_PARM_BUF_SIZE", -1, "HY000", kNoRedirect, 0,
         "total data size of input parameters is too large"},
        {597, 5355, "ERR_EXTNAME_TOO_LONG", -1, "HY000", kNoRedirect, 1,
         "file extension name exceeds 7 character"},
        {599, 5357, "ERR_ROW_VAL_OUT_OF_RANGE", -1, "HY107", kNoRedirect, 0,
         "row value out of range"},
        {600, 5358, "ERR_RS_NOT_MODIFIABLE", -1, "HY000", kNoRedirect, 0,
         "The result set from SQLExtendedFetch() is not modifiable"},
        {602, 5360, "ERR_RS_NUM_FOR_PUTDATA", -1, "HY000", kNoRedirect, 0,
         "Rowset size must be 1 if call SQLSetPos and SQLPutData modifying blob fields"},
        {603, 5361, "ERR_PUT_NULL_MORE_THAN_ONCE", -1, "HY000", kNoRedirect, 0,
         "NULL or DEFAULT data cannot be put more than once"},
        {604, 5362, "ERR_PUT_NULL_AFTER_NORMAL_PUT", -1, "HY000", kNoRedirect, 0,
         "NULL or DEFAULT data cannot be put after putting general data"},
        {605, 5363, "ERR_INV_CURSOR_POS", -1, "HY109", kNoRedirect, 0, "invalid cursor position"},
        {606, 5364, "ERR_INV_FILE_TYPE", -1, "HY000", kNoRedirect, 0, "invalid input file type"},
        {607, 5365, "ERR_INV_USE_IMP_DESC", -1, "HY017", kNoRedirect, 0,
         "invalid use of an automatically allocated descriptor handle"},
        {608, 5366, "ERR_INV_ATTR_ID", -1, "HY092", kNoRedirect, 0,
         "invalid attribute/option identifier; this attribute is read-only; or value in value "
         "buffer is invalid for the descriptor field"},
        {609, 5367, "ERR_CANNOT_MOD_IRD", -1, "HY016", kNoRedirect, 0,
         "cannot modify an implementation row descriptor"},
        {610, 5368, "ERR_INCONSISTENT_DESC_INFO", -1, "HY021", kNoRedirect, 0,
         "type, concise type and interval code are not consistent, or date/time data type with "
         "ODBC version is inconsistent"},
        {611, 5369, "ERR_INV_DESC_FIELD", -1, "HY091", kNoRedirect, 0,
         "field is invalid or read-only"},
        {612, 5370, "ERR_INV_DESC_INDEX", -1, "07009", kNoRedirect, 0, "invalid record number"},
        {613, 5371, "ERR_INV_USE_NULL_POINTER", -1, "HY009", kNoRedirect, 0,
         "invalid use of null pointer"},
        {614, 5372, "ERR_FREE_AUTO_DESC", -1, "HY017", kNoRedirect, 0,
         "free an automatically allocated descriptor handle"},
        {615, 5373, "ERR_SET_INV_TYPE", -1, "HY000", kNoRedirect, 0,
         "set wrong type in SQL_DESC_TYPE field"},
        {619, 5377, "ERR_INV_FETCH_TYPE", -1, "HY106", kNoRedirect, 0,
         "fetch type is out of range or SQL_ATTR_CURSOR_TYPE = "
         "SQL_CURSOR_FORWARD_ONLY/SQL_ATTR_CURSOR_SCROLLABLE = SQL_NONSCROLLABLE but fetch type is "
         "not SQL_FETCH_NEXT"},
        {620, 5378, "ERR_INDICATOR_NOT_SUPPLIED", -1, "22002", kNoRedirect, 0,
         "null data fetched into a column whose SQL_DESC_INDICATOR_PTR was a null pointer"},
        {621, 5379, "ERR_OPT_FTR_NOT_IMP", -1, "HYC00", kNoRedirect, 0,
         "optional feature not implemented"},
        {622, 5380, "ERR_INV_BIND_OFFSET_VAL", -1, "HY024", kNoRedirect, 0,
         "the value in bind offset pointer is invalid"},
        {623, 6001, "ERR_LX_INTERNAL", -1, "HY000", kNoRedirect, 0, "lx internal error"},
        {624, 6002, "ERR_SYNTAX_ERROR", -1, "42000", kNoRedirect, 1, "syntax error near or at"},
        {634, 6012, "ERR_QUOTE_NO_HEX", -1, "42000", kNoRedirect, 0,
         "expected hexadecimal data between the quotes"},
        {635, 6013, "ERR_ODD_NUM_HEX", -1, "22018", kNoRedirect, 0,
         "even number of digits required in hexadecimal constant"},
        {641, 6104, "ERR_SQL_INTERNAL", -1, "HY000", kNoRedirect, 0, "SQL internal error"},
        {686, 6149, "ERR_CONN_HAS_NONEXISTED", -1, "HY000", kNoRedirect, 0,
         "the connection does not exist"},
        {687, 6150, "ERR_TYPE_MISMATCH", -1, "22018", kNoRedirect, 0,
         "insert/update value type is incompatible with column data type or compare/operand value "
         "is incompatible with column data type in expression/predicate"},
        {698, 6163, "ERR_PARSER_STACK_OVERFLOW", -1, "HY000", kNoRedirect, 0,
         "SQL parser stack overflow"},
        {722, 6187, "ERR_SYSTEM_INTERNAL", -1, "HY000", kNoRedirect, 0, "system internal error"},
        {746, 6211, "ERR_ON_REMOTE", -1, "HY000", kNoRedirect, 1, "remote error occurred"},
        {766, 6231, "ERR_IN_TRIG_EXEC", -1, "HY000", kNoRedirect, 1, "trigger execution error"},
        {845, 6520, "ERR_DUPLICATE_TABLE", -1, "42S01", kNoRedirect, 0,
         "base table or view already exists"},
        {911, 6587, "ERR_PROC_SOURCE", -1, "HY000", kNoRedirect, 0, "source file transmit error"},
        {922, 6598, "ERR_PROC_OUT_NO_BUFFER", -1, "HY000", kNoRedirect, 0,
         "no buffer bind for output parameter"},
        {928, 6801, "ERR_SEC_INTERNAL", -1, "HY000", kNoRedirect, 0, "internal security error"},
        {931, 6804, "ERR_CONN_INV_PWD", -1, "28000", kNoRedirect, 0,
         "invalid authorization specification (invalid password when connecting)"},
        {989, 7101, "ERR_STS_INTERNAL", -1, "HY000", kNoRedirect, 0, "internal statistics error"},
        {1011, 7301, "ERR_IPL_INTERNAL", -1, "HY000", kNoRedirect, 0, "inplan internal error"},
        {1096, 8001, "ERR_NO_CFG_TYP", -1, "HY000", kNoRedirect, 0,
         "configuration value type not support"},
        {1097, 8002, "ERR_NO_DEF_CFG", -1, "HY000", kNoRedirect, 1,
         "keyword entry is required in configuration file"},
        {1098, 8003, "ERR_CFG_TOO_LONG", -1, "HY000", kNoRedirect, 1, "config value too long"},
        {1099, 8004, "ERR_CFG_LEN_INC", -1, "HY000", kNoRedirect, 0,
         "caller try to get int value which length is incorrect"},
        {1100, 8005, "ERR_INV_KEYWRD", -1, "HY000", kNoRedirect, 1,
         "configuration file entry format error or config keyword too long"},
        {1101, 8006, "ERR_CFG_INT_TYP", -1, "HY000", kNoRedirect, 1,
         "config value is not a integer"},
        {1102, 8007, "ERR_CFG_NO_SEC", -1, "HY000", kNoRedirect, 0,
         "cannot find the specified database section in the configuration file"},
        {1103, 8008, "ERR_CFG_CREATE_SEC", -1, "HY000", kNoRedirect, 0,
         "cannot create database section in configuration file"},
        {1104, 8009, "ERR_NO_CFG_FL", -1, "HY000", kNoRedirect, 0,
         "configuration file does not exist"},
        {1105, 8010, "ERR_CFG_CLOSE", -1, "HY000", kNoRedirect, 0,
         "configuration file close failed"},
        {1106, 8011, "ERR_CFG_WRITE", -1, "HY000", kNoRedirect, 0,
         "I/O error writing configuration file"},
        {1107, 8012, "ERR_CUR_PATH_LONG", -1, "HY000", kNoRedirect, 0,
         "cannot set DB_DBDIR to current directory, directory length may be too long"},
        {1108, 8014, "ERR_NO_DEF_DIR", -1, "HY000", kNoRedirect, 0,
         "no default directory for default user tavrune"},
        {1111, 8032, "ERR_UT_INV_HEX", -1, "22018", kNoRedirect, 0, "invalid hex format"},
        {1115, 18036, "ERR_HEAP_HEAD_PTR", -1, "HY000", 6187, 0, "heap head pointer error"},
        {1116, 18037, "ERR_HEAP_NO_LVL", -1, "HY000", 6187, 0, "no such heap level"},
        {1118, 18039, "ERR_HEAP_NO_MARK", -1, "HY000", 6187, 0,
         "cannot find mark when trying to truncate"},
        {1120, 8050, "ERR_INVALID_DATE_FORMAT", -1, "22007", kNoRedirect, 0,
         "invalid datetime format"},
        {1122, 8052, "ERR_INVALID_DATE", -1, "22007", kNoRedirect, 0,
         "datetime field overflow (invalid the date value)"},
        {1123, 8053, "ERR_INVALID_DATE_INTEGER", -1, "22007", kNoRedirect, 0,
         "datetime field overflow (invalid the date integer)"},
        {1124, 8054, "ERR_INVALID_TIME_FORMAT", -1, "22007", kNoRedirect, 0,
         "invalid datetime format"},
        {1126, 8056, "ERR_INVALID_TIME", -1, "22007", kNoRedirect, 0,
         "datetime field overflow (invalid time value)"},
        {1127, 8057, "ERR_INVALID_TIME_INTEGER", -1, "HY000", kNoRedirect, 0,
         "invalid time integer"},
        {1128, 8058, "ERR_INVALID_TIMESTAMP_FORMAT", -1, "22007", kNoRedirect, 0,
         "invalid datetime format"},
        {1132, 8062, "ERR_UT_INTERNAL", -1, "HY000", kNoRedirect, 0, "ut internal error"},
        {1133, 8063, "ERR_INVALID_FORMAT", -1, "HY000", kNoRedirect, 0, "invalid format"},
        {1134, 8064, "ERR_UNMATCHED_DOUBLE_QUOTES", -1, "HY000", kNoRedirect, 1,
         "keyword value unmatched double quotes"},
        {1162, 8328, "ERR_PD_DATA_TRUNC", 1, "01004", kNoRedirect, 0,
         "result data truncated during evaluation"},
        {1198, -999, "ERR_NO_SUCH_ERROR", -999, "xxxxx", kNoRedirect, 0, "No such error code !!!!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ASSERT_LT(r.index, kErrMapRows);
        const ErrRow& row = err_map[r.index];
        EXPECT_EQ(row.code, r.code);
        EXPECT_STREQ(row.name, r.name);
        EXPECT_EQ(row.retClass, r.retClass);
        EXPECT_STREQ(row.sqlState, r.state);
        EXPECT_EQ(row.redirect, r.redirect);
        EXPECT_EQ(row.argFlag, r.argFlag);
        EXPECT_STREQ(row.message, r.message);
    }
}

TEST(ErrMap, RowsFromTheRules) {
    struct Row {
        i32 code;
        i32 retClass;
        const char* state;
        u16 redirect;
        u16 argFlag;
    };
    const Row rows[] = {
        {42, 1, "01000", kNoRedirect, 0},    {66, 1, "01001", kNoRedirect, 0},
        {69, 1, "01006", kNoRedirect, 1},    {93, 1, "01S01", kNoRedirect, 0},
        {101, -1, "HY000", kNoRedirect, 1},  {102, -1, "HY000", 6187, 0},
        {814, -1, "HY000", 6149, 0},         {905, -1, "HY000", 6149, 0},
        {1102, -1, "HY000", kNoRedirect, 0}, {6003, -1, "HY019", kNoRedirect, 1},
        {6561, -1, "s1000", kNoRedirect, 0}, {8602, -1, "HY000", 6187, 0},
        {11205, -1, "HY000", 6187, 1},       {11421, -1, "40001", kNoRedirect, 0},
        {21523, -1, "HY000", 25350, 0},      {21527, -1, "HY000", 25350, 0},
        {7710, -1, "HY000", kNoRedirect, 1}, {8803, -1, "HY000", kNoRedirect, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const std::size_t i = rowIndex(r.code);
        ASSERT_LT(i, kErrMapRows);
        EXPECT_EQ(err_map[i].retClass, r.retClass);
        EXPECT_STREQ(err_map[i].sqlState, r.state);
        EXPECT_EQ(err_map[i].redirect, r.redirect);
        EXPECT_EQ(err_map[i].argFlag, r.argFlag);
    }

    // Every redirect lands on a row that does not redirect again.
    for (std::size_t i = 0; i < kErrMapRows; i++) {
        if (err_map[i].redirect == kNoRedirect) continue;
        SCOPED_TRACE(err_map[i].code);
        const std::size_t t = rowIndex(err_map[i].redirect);
        ASSERT_LT(t, kErrMapRows);
        EXPECT_EQ(err_map[t].redirect, kNoRedirect);
    }
}

TEST_F(ErrTest, MessageFileReplacesTexts) {
    writeFile(cwd_.path() / "qverr.msg", msgLines(kErrMapRows));
    ErrInfo info;
    ASSERT_EQ(utRetErr(5104, &info), kOk);
    EXPECT_EQ(info.message, fileText(rowIndex(5104)));
    EXPECT_STREQ(info.sqlState, "HY000");
    ASSERT_EQ(utRetErr(1, &info), kOk);  // the target's text
    EXPECT_EQ(info.message, fileText(rowIndex(6187)));
    EXPECT_EQ(info.native, 6187);
    ASSERT_EQ(utRetErr(9017, &info), kOk);
    EXPECT_STREQ(info.message, "Error happens during system call, errno is 17");
    EXPECT_EQ(utRetCode(1), fileText(1));
    EXPECT_EQ(utRetCode(12345), fileText(kErrMapRows - 1));  // the end row's line
    i32 cls = 0;
    ASSERT_EQ(utRetType(5316, &cls), kOk);
    EXPECT_EQ(cls, SQL_NEED_DATA);
}

TEST_F(ErrTest, MessageFileStopsAtFirstBadLine) {
    // Rows 0 to 4 are codes 0 to 4; the line for row 2 (ERR_SYS_CRASHED) varies.
    struct Case {
        const char* what;
        const char* line2;  // null: the file ends after row 1
        const char* text2;  // row 2's text; null: the built-in one
        bool more;          // lines after row 2 (rows 3, 4) are read
    };
    const Case cases[] = {
        {"prefix name", "ERR_SYS:\"short\"\n", "short", true},
        {"empty name", ":\"any\"\n", "any", true},
        {"empty text", "ERR_SYS_CRASHED:\"\"\n", "", true},
        {"colon in text", "ERR_SYS_CRASHED:\"a: b\" rest\n", "a: b", true},
        {"other row's name", "ERR_SKIP_REC:\"x\"\n", nullptr, false},
        {"longer name", "ERR_SYS_CRASHEDX:\"x\"\n", nullptr, false},
        {"no colon", "ERR_SYS_CRASHED \"x\"\n", nullptr, false},
        {"no closing quote", "ERR_SYS_CRASHED:\"x\n", nullptr, false},
        {"blank before quote", "ERR_SYS_CRASHED: \"x\"\n", nullptr, false},
        {"line ends after NAME:", "ERR_SYS_CRASHED:\n", nullptr, false},
        {"file ends after NAME:", "ERR_SYS_CRASHED:", nullptr, false},
        {"file ends", nullptr, nullptr, false},
    };
    const std::string builtin2 = err_map[2].message;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content = msgLines(2);
        if (c.line2 != nullptr) {
            content += c.line2;
            if (content.back() == '\n')
                content += msgLine(3, fileText(3)) + msgLine(4, fileText(4));
        }
        writeFile(cwd_.path() / "qverr.msg", content);
        EXPECT_EQ(freshText(0), fileText(0));
        EXPECT_EQ(utRetCode(1), fileText(1));
        EXPECT_EQ(utRetCode(2), c.text2 != nullptr ? std::string(c.text2) : builtin2);
        EXPECT_EQ(utRetCode(3), c.more ? fileText(3) : std::string(err_map[3].message));
        EXPECT_EQ(utRetCode(4), c.more ? fileText(4) : std::string(err_map[4].message));
        EXPECT_STREQ(utRetCode(41), "no more tuples");  // past the file's end
    }
}

TEST_F(ErrTest, MessageFileMatchesDuplicatedRowsLineByLine) {
    const std::size_t first = rowIndex(1205);  // the second 1205 row follows it
    const std::size_t after = first + 2;       // 11205
    ASSERT_EQ(err_map[after].code, 11205);

    // One line per row: the first 1205 row's text is found, 11205 gets its own.
    writeFile(cwd_.path() / "qverr.msg", msgLines(after + 1));
    EXPECT_EQ(freshText(1205), fileText(first));
    EXPECT_EQ(utRetCode(11205), fileText(after));

    // The duplicate's line left out: the 11205 line meets the second 1205 row.
    std::string content = msgLines(first + 1) + msgLine(after, fileText(after));
    writeFile(cwd_.path() / "qverr.msg", content);
    EXPECT_EQ(freshText(1205), fileText(first));
    EXPECT_STREQ(utRetCode(11205), err_map[after].message);
}

TEST_F(ErrTest, MessageFileTextsFillSeveralChunks) {
    // 60 texts of about 200 bytes need three 4096-byte chunks.
    constexpr std::size_t kRows = 60;
    std::vector<std::string> texts;
    std::string content;
    for (std::size_t i = 0; i < kRows; i++) {
        texts.push_back(std::string(195 + i % 7, static_cast<char>('a' + i % 26)) +
                        std::to_string(i));
        content += msgLine(i, texts.back());
    }
    writeFile(cwd_.path() / "qverr.msg", content);
    utErrResetForTest();
    for (std::size_t i = 0; i < kRows; i++) {
        ASSERT_EQ(rowIndex(err_map[i].code), i);
        EXPECT_EQ(utRetCode(err_map[i].code), texts[i]) << "row " << i;
    }
    EXPECT_STREQ(utRetCode(err_map[kRows].code), err_map[kRows].message);
}

TEST_F(ErrTest, MessageFileSearchOrder) {
    struct Case {
        const char* what;
        bool inCwd, inTavrune, inDefault;  // where a message file lies
        bool tavruneSet;                   // TAVRUNE names the second directory
        bool userExists;                   // the default directory exists
        const char* text;                  // row 0's text; null: the built-in one
    };
    const Case cases[] = {
        {"current directory first", true, true, true, true, true, "cwd"},
        {"then TAVRUNE", false, true, true, true, true, "tavrune"},
        {"then the default directory", false, false, true, true, true, "default"},
        {"default directory without TAVRUNE", false, false, true, false, true, "default"},
        {"TAVRUNE unset: its file is not seen", false, true, false, false, true, nullptr},
        {"no user: no default directory", false, false, true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cwd, tav, home;
        if (c.inCwd) writeFile(cwd.path() / "qverr.msg", msgLine(0, "cwd"));
        if (c.inTavrune) writeFile(tav.path() / "qverr.msg", msgLine(0, "tavrune"));
        if (c.inDefault) writeFile(home.path() / "data" / "qverr.msg", msgLine(0, "default"));
        if (c.tavruneSet) {
            setenv("TAVRUNE", tav.path().c_str(), 1);
        } else {
            unsetenv("TAVRUNE");
        }
        utSetDefDirSeam(c.userExists ? home.path().c_str() : nullptr);
        enter(cwd.path());
        EXPECT_EQ(freshText(0), c.text != nullptr ? c.text : err_map[0].message);
        enter(cwd_.path());
    }
}

TEST_F(ErrTest, CandidatePathsThatDoNotFitAreSkipped) {
    // A path of 80 characters or more is skipped, never cut: cut to 79 it
    // would end in "qverr.ms", a file that the test lays there as a trap.
    struct Case {
        const char* what;
        bool viaTavrune;  // else via the default directory
        std::size_t dirLen;
        bool loads;
    };
    const std::size_t viaTavruneFits = 79 - std::strlen("/qverr.msg");  // TAVRUNE "/" name
    const std::size_t homeFits = 79 - std::strlen("/data/qverr.msg");   // home "/data/" name
    const Case cases[] = {
        {"TAVRUNE path of 79", true, viaTavruneFits, true},
        {"TAVRUNE path of 80", true, viaTavruneFits + 1, false},
        {"default path of 79", false, homeFits, true},
        {"default path of 80", false, homeFits + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir base;
        const fs::path dir = base.subdirOfLength(c.dirLen);
        if (dir.empty()) GTEST_SKIP() << "temporary directory path too long";
        const fs::path fileDir = c.viaTavrune ? dir : dir / "data";
        writeFile(fileDir / "qverr.msg", msgLine(0, "whole path"));
        writeFile(fileDir / "qverr.ms", msgLine(0, "cut path"));
        if (c.viaTavrune) {
            setenv("TAVRUNE", dir.c_str(), 1);
            utSetDefDirSeam(nullptr);
        } else {
            unsetenv("TAVRUNE");
            utSetDefDirSeam(dir.c_str());
        }
        EXPECT_EQ(freshText(0), c.loads ? "whole path" : err_map[0].message);
    }
}

TEST(DefDir, HomeOfTheUserAndData) {
    struct Case {
        const char* home;  // null: no such user
        std::size_t size;
        DrvCode rc;
        const char* dir;
    };
    const Case cases[] = {
        {"/home/tavrune", 80, kOk, "/home/tavrune/data/"},
        {"", 80, kOk, "/data/"},
        {"/h", 9, kOk, "/h/data/"},  // exactly fits
        {"/h", 8, kNoDefDir, ""},    // one short
        {nullptr, 80, kNoDefDir, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home != nullptr ? c.home : "(no user)");
        utSetDefDirSeam(c.home);
        char out[80] = "junk";
        EXPECT_EQ(utDefDir(out, c.size), c.rc);
        EXPECT_STREQ(out, c.dir);
    }
    utClearDefDirSeam();
}

}  // namespace
}  // namespace qv
