/*
 * Checks how site origins are read from the engine's binary origin files and from its file names,
 * and how they are turned back into text. One real file serves as the reference; other inputs are
 * built with originFileBytes or made by cutting and damaging that file. Since the parser reads
 * lengths from untrusted bytes, the tests cover both the value it returns and its staying within
 * the buffer, the latter only when run under ASan.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine_layout.h"
#include "storage/kiv_storage.h"

namespace kiv {
namespace {

using test::originFileBytes;

// A real profile's origin file for http://127.0.0.1:49597, byte for byte.
const std::string kRealOriginFile(
    "\x04\x00\x00\x00\x01http\x09\x00\x00\x00\x01"
    "127.0.0.1\x01\xbd\xc1"
    "\x04\x00\x00\x00\x01http\x09\x00\x00\x00\x01"
    "127.0.0.1\x01\xbd\xc1",
    52);

TEST(OriginFile, ReadsTheTopLevelOriginOfARealFile) {
    // The port is stored low byte first: bd c1 is 0xc1bd, which is 49597.
    auto origin = KivStorage::parseOrigin(kRealOriginFile);
    ASSERT_TRUE(origin);
    EXPECT_EQ(*origin, (Origin{"http", "127.0.0.1", 49597}));
}

// Port 0 in an Origin means that no port was stored. A port flag other than 1 is read the same
// way, while a length that does not fit the buffer gives no origin at all.
TEST(OriginFile, FieldsAndTheirDefects) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Origin> expected;
    };
    std::string noPort = originFileBytes("https", "books.example", std::nullopt);
    std::string otherFlag = originFileBytes("https", "books.example", 443);
    // The sum walks the fields: scheme length 4, flag 1, "https" 5, host length 4, flag 1,
    // "books.example" 13, so the port flag is at index 28.
    otherFlag[4 + 1 + 5 + 4 + 1 + 13] = '\x02';  // the port-present byte, neither 0 nor 1
    // The stored length counts the 4 raw bytes. The repaired host is 6 bytes long, because the bad
    // byte becomes the three-byte replacement character.
    std::string badUtf8 = originFileBytes("http", std::string("h\xff", 2) + "st", 80);
    std::string hugeLength = kRealOriginFile;
    // Index 3 is the top byte of the little-endian scheme length, which turns 4 into 0x7f000004.
    hugeLength[3] = '\x7f';
    std::string wrapLength = kRealOriginFile;
    // The host text would start at 14, and 14 + 0xffffffff wraps to 13 in 32 bits, which a naive
    // check against the 52-byte size would accept.
    wrapLength.replace(9, 4, "\xff\xff\xff\xff");  // the host length, where pos + length would overflow 32 bits
    const Case cases[] = {
        {"real", kRealOriginFile, Origin{"http", "127.0.0.1", 49597}},
        {"no port", noPort, Origin{"https", "books.example", 0}},
        {"port flag other than 1", otherFlag, Origin{"https", "books.example", 0}},
        {"invalid UTF-8 repaired", badUtf8, Origin{"http", "h\xef\xbf\xbdst", 80}},
        {"empty host", originFileBytes("file", "", std::nullopt), Origin{"file", "", 0}},
        {"scheme length past the end", hugeLength, std::nullopt},
        {"host length near 4 GiB", wrapLength, std::nullopt},
        {"seven bytes", std::string("\x00\x00\x00\x00\x01\x00\x00", 7), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivStorage::parseOrigin(c.bytes), c.expected);
    }
}

// Every cut before the end of the top-level origin leaves no origin; every longer one leaves it whole.
TEST(OriginFile, EveryTruncationOfARealFile) {
    // One origin takes 4 + 1 + 4 bytes for the scheme, 4 + 1 + 9 for the host and 1 + 2 for the
    // port, 26 in all; the second half of the file repeats it.
    const size_t topOriginEnd = 26;
    for (size_t cut = 0; cut < kRealOriginFile.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A heap copy of exactly that size, so a read past the cut is caught under ASan.
        std::string piece = kRealOriginFile.substr(0, cut);
        piece.shrink_to_fit();
        auto origin = KivStorage::parseOrigin(piece);
        if (cut < topOriginEnd) {
            EXPECT_FALSE(origin);
        } else {
            EXPECT_EQ(origin, (Origin{"http", "127.0.0.1", 49597}));
        }
    }
}

TEST(OriginFile, RandomBytesGiveNoOrigin) {
    // The fixed seed gives the same inputs on each run. An origin is very unlikely to appear by
    // chance: the first four bytes would have to form a length below 64.
    std::mt19937 random(1234);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        bytes.shrink_to_fit();
        EXPECT_FALSE(KivStorage::parseOrigin(bytes)) << round;
    }
}

// Damage anywhere, cuts anywhere: run under ASan this shows no read leaves the buffer, and damage
// past the top-level origin never changes it.
TEST(OriginFile, DamagedRealFiles) {
    const size_t topOriginEnd = 26;
    std::mt19937 random(99);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = kRealOriginFile;
        size_t damagedAt = random() % bytes.size();
        bytes[damagedAt] = static_cast<char>(random());
        // The new size runs from 0 to the full 52 bytes, so some rounds keep the whole file.
        bytes.resize(random() % (bytes.size() + 1));
        bytes.shrink_to_fit();
        auto origin = KivStorage::parseOrigin(bytes);
        // Damage within the first 26 bytes may give a different origin or none, so those rounds,
        // like the short cuts, check only that parsing survives.
        if (damagedAt >= topOriginEnd && bytes.size() >= topOriginEnd) {
            EXPECT_EQ(origin, (Origin{"http", "127.0.0.1", 49597})) << round;
        }
    }
}

TEST(OriginFile, ReadsTheFileInAFolderAndToleratesItsAbsence) {
    test::TempDir dir;
    dir.write("site/origin", kRealOriginFile);
    // The argument is the folder; the file name "origin" is added by the function.
    EXPECT_EQ(KivStorage::readOrigin(dir.file("site")), (Origin{"http", "127.0.0.1", 49597}));
    EXPECT_FALSE(KivStorage::readOrigin(dir.file("missing")));
    dir.write("folder/origin/inside", "x");  // "origin" is a folder here
    EXPECT_FALSE(KivStorage::readOrigin(dir.file("folder")));
}

// The scheme ends at the first underscore and the port starts after the last, so a host may
// contain underscores or be empty. Percent escapes in the host are decoded. The port must be all
// digits and at most 65535, and the scheme must not be empty.
TEST(OriginFile, FileNameForm) {
    struct Case {
        const char* identifier;
        std::optional<Origin> expected;
    };
    const Case cases[] = {
        {"http_127.0.0.1_49597", Origin{"http", "127.0.0.1", 49597}},
        {"https_books.example_0", Origin{"https", "books.example", 0}},
        {"file__0", Origin{"file", "", 0}},
        {"http_under_score.example_8080", Origin{"http", "under_score.example", 8080}},
        {"http_%5B%3A%3A1%5D_8000", Origin{"http", "[::1]", 8000}},
        {"http_127.0.0.1_65536", std::nullopt},
        {"http_127.0.0.1_", std::nullopt},
        {"http_127.0.0.1_80x", std::nullopt},
        {"_host_80", std::nullopt},
        {"6E317BCD6839E8877395411B47B2B89D", std::nullopt},
        {"salt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(KivStorage::originFromIdentifier(c.identifier), c.expected);
    }
}

// A port of 0 is left out of both forms. The label also drops the scheme, except when the host is
// empty and nothing else would remain to show.
TEST(OriginFile, TextAndLabel) {
    EXPECT_EQ(KivStorage::originText({"http", "127.0.0.1", 49597}), "http://127.0.0.1:49597");
    EXPECT_EQ(KivStorage::originText({"https", "books.example", 0}), "https://books.example");
    EXPECT_EQ(KivStorage::originLabel({"http", "127.0.0.1", 49597}), "127.0.0.1:49597");
    EXPECT_EQ(KivStorage::originLabel({"https", "books.example", 0}), "books.example");
    EXPECT_EQ(KivStorage::originLabel({"file", "", 0}), "file://");
}

}  // namespace
}  // namespace kiv
