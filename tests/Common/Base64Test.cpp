/*
 * Tests Base64 encoding and decoding with tables of exact cases, with round trips against a plain
 * reference encoder, and by comparing the scalar path with the AVX2 path. Two helpers run the
 * converter on one chosen path into a buffer prefilled with '#', and return the success flag, the
 * reported length and the whole buffer, so a test also sees bytes written behind the result or
 * left by a failed call. Suites that take a path skip it where the processor cannot run it. The
 * tests of estimates, invalid arguments and containers call the public functions, which take no
 * path.
 */
#include "Common/Base64.h"
#include "Common/Base64Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using zb::base64::Base64Path;

// Bytes of the output buffer that the converter has not written.
constexpr char kUntouched = '#';

// What one call left behind. In the tables below a failed call has length 0, yet its buffer may
// hold the part of the output that fitted, so the three fields are compared separately.
struct Result {
    bool ok;
    size_t length;
    std::string buffer; // the whole capacity
};

// Exact-size heap buffers, so that AddressSanitizer sees any write beyond the capacity.
Result Encode(Base64Path path, const std::string& bytes, int lineLength, size_t capacity) {
    std::vector<char> buffer(capacity, kUntouched);
    // The length is passed in as the capacity and comes back as the number of characters written,
    // so it has to be set anew before each call.
    size_t length = capacity;
    const bool ok = zb::base64::Base64EncodeDataOnPath(
        path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), buffer.data(),
        &length, lineLength);
    return {ok, length, std::string(buffer.begin(), buffer.end())};
}

Result Decode(Base64Path path, const std::string& text, size_t capacity) {
    // The same '#' filling as for encoding. A successful decode is expected to overwrite what is
    // left of it with '.', so a surviving '#' shows a gap in that fill.
    std::vector<unsigned char> buffer(capacity, kUntouched);
    size_t length = capacity;
    const bool ok =
        zb::base64::Base64DecodeDataOnPath(path, text.data(), text.size(), buffer.data(), &length);
    return {ok, length, std::string(buffer.begin(), buffer.end())};
}

// Plain RFC 4648 Base64 without line breaks, six bits at a time.
std::string ReferenceEncode(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Holds the bits not yet written in its low end. Older bits run off the top of the 32-bit
    // value or are masked away by 0x3F, so it never needs clearing.
    uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = bits << 8 | static_cast<unsigned char>(c);
        // After three successive bytes 2, 4 and 0 bits remain, so the third byte gives two
        // characters: 4 + 8 = 12 bits.
        for (count += 8; count >= 6; count -= 6)
            text += alphabet[(bits >> (count - 6)) & 0x3F];
    }
    // The 2 or 4 bits left over are filled up with zero bits on the right. For "f" (0x66) the loop
    // writes 0x66 >> 2 = 25, 'Z', and this line writes (0x66 << 4) & 0x3F = 32, 'g'; two pads then
    // make "Zg==".
    if (count > 0)
        text += alphabet[(bits << (6 - count)) & 0x3F];
    while (text.size() % 4 != 0)
        text += '=';
    return text;
}

// Takes the generator by reference so that each call continues its sequence. The callers seed it
// with constants, so a failing round comes back on the next run.
std::string RandomBytes(std::mt19937& random, size_t length) {
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Becomes part of the GoogleTest names, so it may contain only letters, digits and underscores.
const char* PathName(Base64Path path) {
    return path == Base64Path::Scalar ? "Scalar" : "Avx2";
}

// Every behaviour below holds on each code path.
class Base64OnPath : public testing::TestWithParam<Base64Path> {
protected:
    // A skip in SetUp keeps the test body from running, so no instruction is tried that the
    // processor lacks.
    void SetUp() override {
        if (!zb::base64::Base64PathAvailable(GetParam()))
            GTEST_SKIP() << "this processor cannot run the path";
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, Base64OnPath, testing::Values(Base64Path::Scalar, Base64Path::Avx2),
                         [](const testing::TestParamInfo<Base64Path>& row) {
                             return std::string(PathName(row.param));
                         });

TEST_P(Base64OnPath, RoundTripsEveryLengthInLinesOfWholeGroups) {
    std::mt19937 random(5);
    // 5 and 7 are cut down to lines of 4, 1000 is longer than the 400 characters that 300 bytes
    // give, and 0, -8, 3 and 1 all mean lines of 64.
    for (int lineLength : {64, 76, 4, 5, 7, 1000, 0, -8, 3, 1}) {
        // Characters in a full line: 7 / 4 * 4 = 4, 76 stays 76, and anything below 4 becomes 64.
        const size_t lineChars = static_cast<size_t>(lineLength >= 4 ? lineLength : 64) / 4 * 4;
        for (size_t n = 0; n <= 300; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "line length " << lineLength << ", " << n << " bytes");
            const std::string bytes = RandomBytes(random, n);
            const size_t estimate = Base64EstimateEncodedDataSize(n, lineLength);
            const Result encoded = Encode(GetParam(), bytes, lineLength, estimate);
            ASSERT_TRUE(encoded.ok);
            // For lengths 1 to 3 the estimate counts lines of that length while the encoder writes
            // lines of 64, so it is only an upper bound. For the other lengths, 0 and negative
            // ones included, it must be exact.
            if (lineLength >= 1 && lineLength < 4)
                EXPECT_LE(encoded.length, estimate);
            else
                EXPECT_EQ(estimate, encoded.length);
            const std::string text = encoded.buffer.substr(0, encoded.length);

            // Every line, the last one included, ends in CR LF; all but the last are full.
            std::string joined;
            for (size_t start = 0; start < text.size();) {
                const size_t lineEnd = text.find("\r\n", start);
                ASSERT_NE(std::string::npos, lineEnd);
                const std::string line = text.substr(start, lineEnd - start);
                start = lineEnd + 2;
                ASSERT_FALSE(line.empty());
                // A line with text after it must have exactly lineChars characters. For the last
                // line the minimum equals its own size just when it is not too long, so a shorter
                // one passes.
                ASSERT_EQ(start < text.size() ? lineChars : std::min(lineChars, line.size()),
                          line.size());
                joined += line;
            }
            ASSERT_EQ(ReferenceEncode(bytes), joined);

            // The estimate is enough; a larger buffer gets 0x2E behind the bytes.
            const size_t capacity = Base64EstimateDecodedDataSize(text.size()) + n % 41;
            const Result decoded = Decode(GetParam(), text, capacity);
            ASSERT_TRUE(decoded.ok);
            // With 3 bytes and lines of 64 the text has 6 characters, the estimate is 6 and the
            // capacity 6 + 3 = 9, so "abc" is followed by six '.'. The subtraction cannot wrap
            // while the estimate covers at least n bytes.
            ASSERT_EQ(bytes + std::string(capacity - n, '.'), decoded.buffer);
        }
    }
}

// One call and its whole outcome. The expected buffer is exactly as long as the capacity, with '#'
// wherever nothing may be written.
struct EncodeCase {
    const char* name;
    std::string bytes;
    int lineLength;
    size_t capacity;
    bool ok;
    size_t length;
    std::string buffer; // expected contents of the whole buffer
};

// 48 zero bytes are 64 groups of six zero bits, each written as 'A'. The table below copies this
// string while it is initialised, so it must stay defined above it.
const std::string kFullLine = std::string(64, 'A') + "\r\n";

// 49 bytes in lines of 64 need 66 for the full line, 4 for the last group and 2 for its line end,
// 72 in all. With 71 the last line end is left out whole and one '#' remains; with 68 just two of
// the group's four characters fit.
const EncodeCase kEncodeCases[] = {
    {"ThreeBytesMakeOneLine", "abc", 64, 6, true, 6, "YWJj\r\n"},
    {"OneBytePadsTwice", "f", 64, 6, true, 6, "Zg==\r\n"},
    {"TwoBytesPadOnce", "fo", 64, 6, true, 6, "Zm8=\r\n"},
    {"FortyEightBytesFillOneLine", std::string(48, '\0'), 64, 66, true, 66, kFullLine},
    {"FortyNineBytesStartASecondLine", std::string(49, '\0'), 64, 72, true, 72,
     kFullLine + "AA==\r\n"},
    {"LineLengthZeroMeans64", std::string(49, '\0'), 0, 72, true, 72, kFullLine + "AA==\r\n"},
    {"NegativeLineLengthMeans64", std::string(49, '\0'), -1, 72, true, 72, kFullLine + "AA==\r\n"},
    {"LineLengthThreeMeans64", std::string(49, '\0'), 3, 72, true, 72, kFullLine + "AA==\r\n"},
    {"LinesHoldWholeGroups", "abcd", 6, 12, true, 12, "YWJj\r\nZA==\r\n"},
    {"EmptyInputWritesNothing", "", 64, 4, true, 0, "####"},
    {"LargerBufferKeepsItsTail", "abc", 64, 8, true, 6, "YWJj\r\n##"},
    {"NoRoomAtAll", "abc", 64, 0, false, 0, ""},
    {"OneByteShortOfTheLastLineEnd", "abc", 64, 5, false, 0, "YWJj#"},
    {"OneByteShortOfTheSecondLineEnd", std::string(49, '\0'), 64, 71, false, 0,
     kFullLine + "AA==#"},
    {"CharactersThatFitAreWritten", std::string(49, '\0'), 64, 68, false, 0, kFullLine + "AA"},
    // A line end that does not fit whole is left out; the next group still takes the byte.
    {"LineEndWithOneByteFree", std::string(49, '\0'), 64, 65, false, 0, std::string(65, 'A')},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the object.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Base64Encode : public testing::TestWithParam<std::tuple<Base64Path, EncodeCase>> {};

TEST_P(Base64Encode, WritesLinesAndFailsWhenTheBufferIsFull) {
    const auto& [path, c] = GetParam();
    // The path is one half of the parameter here, so it is checked in the body after unpacking.
    if (!zb::base64::Base64PathAvailable(path))
        GTEST_SKIP() << "this processor cannot run the path";
    const Result result = Encode(path, c.bytes, c.lineLength, c.capacity);
    EXPECT_EQ(c.ok, result.ok);
    EXPECT_EQ(c.length, result.length);
    // Comparing the whole buffer also pins what a failed call has already written and that a
    // successful one leaves the tail alone.
    EXPECT_EQ(c.buffer, result.buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64Encode,
                         testing::Combine(testing::Values(Base64Path::Scalar, Base64Path::Avx2),
                                          testing::ValuesIn(kEncodeCases)),
                         [](const testing::TestParamInfo<Base64Encode::ParamType>& row) {
                             // Gives names such as NoRoomAtAll_Avx2. GoogleTest stops on a
                             // duplicate name, so the names within the table must differ.
                             return std::string(std::get<1>(row.param).name) + "_" +
                                    PathName(std::get<0>(row.param));
                         });

// Unlike encoding, a successful decode fills the rest of the capacity with '.', which the expected
// buffer includes but the length does not.
struct DecodeCase {
    const char* name;
    std::string text;
    size_t capacity;
    bool ok;
    size_t length;
    std::string buffer; // expected contents of the whole buffer
};

// Characters carry six bits each and an incomplete last byte is dropped: six characters are 36
// bits, 4 bytes, and a fifth character alone adds nothing. Texts containing NUL pass their length,
// since the string would otherwise end there. In the joined texts "YQYW" gives 61 06 16 and "Jj"
// gives 26.
const DecodeCase kDecodeCases[] = {
    {"NoLineEndDecodesTheLastGroupFully", "YWJj", 3, true, 3, "abc"},
    {"LineEndsAreSkipped", "YWJj\r\nZA==\r\n", 6, true, 4, "abcd.."},
    {"SpacesAndStrayPadsAreSkipped", "Y W\r\nJ=j", 3, true, 3, "abc"},
    {"NonAsciiAndNulAreSkipped", std::string("Y\x80W\xff\0J\x7fj", 8), 3, true, 3, "abc"},
    {"BytesBesideTheAlphabetAreSkipped", "Y*,-.:;<W>?@[J\\]^_`j{|}~", 3, true, 3, "abc"},
    {"OnePadGivesTwoBytes", "YWI=", 3, true, 2, "ab."},
    {"TwoPadsGiveOneByte", "YQ==", 3, true, 1, "a.."},
    {"FinalSingleCharacterGivesNothing", "YWJjZ", 6, true, 3, "abc..."},
    {"SixCharactersGiveFourBytes", "YWJjZA", 6, true, 4, "abcd.."},
    {"SixCharactersWithLineEnd", "YWJjZA\r\n", 6, true, 4, "abcd.."},
    // The pad does not end the data: "YQ" and "YW" form one group of four.
    {"JoinedTextsDecodeAsOneStream", "YQ==\r\nYWJj\r\n", 6, true, 4, "\x61\x06\x16\x26.."},
    {"NoAlphabetCharacterGivesNothing", std::string("==\r\n \t\0", 7), 3, true, 0, "..."},
    {"EmptyTextFillsTheBuffer", "", 4, true, 0, "...."},
    {"TooSmallKeepsTheBytesThatFit", "YWJjZA", 3, false, 0, "abc"},
    {"TooSmallWithinAGroup", "YWJj", 2, false, 0, "ab"},
    {"NoRoomAtAll", "YQ", 0, false, 0, ""},
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Base64Decode : public testing::TestWithParam<std::tuple<Base64Path, DecodeCase>> {};

TEST_P(Base64Decode, SkipsBytesOutsideTheAlphabetAndFillsTheBuffer) {
    const auto& [path, c] = GetParam();
    if (!zb::base64::Base64PathAvailable(path))
        GTEST_SKIP() << "this processor cannot run the path";
    const Result result = Decode(path, c.text, c.capacity);
    EXPECT_EQ(c.ok, result.ok);
    EXPECT_EQ(c.length, result.length);
    EXPECT_EQ(c.buffer, result.buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64Decode,
                         testing::Combine(testing::Values(Base64Path::Scalar, Base64Path::Avx2),
                                          testing::ValuesIn(kDecodeCases)),
                         [](const testing::TestParamInfo<Base64Decode::ParamType>& row) {
                             return std::string(std::get<1>(row.param).name) + "_" +
                                    PathName(std::get<0>(row.param));
                         });

TEST(Base64Estimate, EncodedSizeCountsCharactersAndLineEnds) {
    // 49 bytes make 17 groups, 68 characters. Lines of 64 need two line ends, 68 + 4 = 72, while
    // one line of 76 holds them all, 68 + 2 = 70. In the last row the characters alone still fit
    // in size_t and the line ends push the sum over, so the result stays at SIZE_MAX.
    struct Case {
        size_t inputLength;
        int lineLength;
        size_t size;
    } cases[] = {
        {0, 64, 0},
        {3, 64, 6},
        {48, 64, 66},
        {49, 64, 72},
        {49, 76, 70},
        {1, 0, 6},                // 0 would divide by zero: counts as 64
        {49, -1, 72},             // so does every negative length
        {49, 6, 68 + 17 * 2},     // lines hold whole groups: 6 counts as 4
        {49, 3, 68 + 23 * 2},     // lines of 3 characters, more than the encoder writes
        {SIZE_MAX, 64, SIZE_MAX}, // too large for size_t
        {SIZE_MAX / 4 * 3, 64, SIZE_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, Base64EstimateEncodedDataSize(c.inputLength, c.lineLength))
            << c.inputLength << " bytes, line length " << c.lineLength;
}

TEST(Base64Estimate, DecodedSizeIsThreeBytesPerFourCharacters) {
    // A started group counts as a whole one, so 6 characters count as 8. For SIZE_MAX, adding 3
    // before the division would wrap to a tiny size, which the last pair would reveal.
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 3}, {4, 3},
                                               {6, 6}, {8, 6}, {SIZE_MAX, (SIZE_MAX / 4 + 1) * 3}};
    for (const auto& [textLength, size] : cases)
        EXPECT_EQ(size, Base64EstimateDecodedDataSize(textLength)) << textLength;
}

// Arguments that describe no usable buffer fail like a too small buffer, before anything is
// read or written.
TEST(Base64Arguments, InvalidOnesFailWithoutTouchingTheBuffers) {
    // One more than the largest value of ptrdiff_t, added as size_t because the signed sum would
    // overflow.
    constexpr size_t kHuge = size_t{PTRDIFF_MAX} + 1;
    const unsigned char bytes[3] = {'a', 'b', 'c'};
    const char text[4] = {'Y', 'W', 'J', 'j'};
    struct Case {
        const char* name;
        bool nullInput;
        size_t inputLength;
        bool nullOutput;
        size_t capacity;
        bool ok;
    } cases[] = {
        {"NullInput", true, 3, false, 8, false},
        {"NullOutput", false, 3, true, 8, false},
        {"HugeInputLength", false, kHuge, false, 8, false},
        {"HugeCapacity", false, 3, false, kHuge, false},
        {"NullEmptyInput", true, 0, false, 8, true},
        {"NullOutputWithoutCapacity", false, 0, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char encoded[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
        // The claimed capacity can be far larger than the 8 bytes really there, so the call has to
        // refuse it before it writes.
        size_t length = c.capacity;
        EXPECT_EQ(c.ok, Base64EncodeData(c.nullInput ? nullptr : bytes, c.inputLength,
                                         c.nullOutput ? nullptr : encoded, &length, 64));
        EXPECT_EQ(0u, length);
        // Holds for the successful rows too: their input is empty, and encoding nothing writes
        // nothing.
        EXPECT_EQ(std::string(8, '#'), std::string(encoded, 8));

        unsigned char decoded[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
        // The encoder call has set the length to 0, so the capacity is put back.
        length = c.capacity;
        EXPECT_EQ(c.ok, Base64DecodeData(c.nullInput ? nullptr : text, c.inputLength,
                                         c.nullOutput ? nullptr : decoded, &length));
        EXPECT_EQ(0u, length);
        // A successful decode of empty input still fills all 8 bytes with '.'. With a null output
        // this array was never passed, so it keeps its '#'.
        EXPECT_EQ(c.ok && !c.nullOutput ? std::string(8, '.') : std::string(8, '#'),
                  std::string(reinterpret_cast<char*>(decoded), 8));
    }
    char encoded[8];
    unsigned char decoded[8];
    // Without a length pointer the capacity is unknown, so both calls must fail even with valid
    // input.
    EXPECT_FALSE(Base64EncodeData(bytes, 3, encoded, nullptr, 64));
    EXPECT_FALSE(Base64DecodeData(text, 4, decoded, nullptr));
}

// The container forms give exactly what the buffer functions write, cut to its length, whatever
// the estimate allocated (lines of 1 to 3 characters are estimated larger than written).
TEST(Base64Containers, EncodeAndDecodeAsTheBufferFunctions) {
    // The length of 5 keeps the NUL bytes. 00 61 FF gives "AGH/" and 00 62 gives "AGI=", which
    // also covers a character from the end of the alphabet.
    const std::string withNuls("\0a\xFF\0b", 5);
    // A row with an empty text has no literal to compare with; its result is checked against the
    // buffer function and by decoding it back.
    struct Case {
        const char* name;
        std::string bytes;
        int lineLength;
        std::string text;
    } cases[] = {
        {"Empty", "", 64, ""},
        {"OneGroup", "abc", 64, "YWJj\r\n"},
        {"NulsAndHighBytes", withNuls, 64, "AGH/AGI=\r\n"},
        {"LinesOfWholeGroups", std::string(49, 'A'), 8, ""},
        {"EstimateLargerThanTheText", std::string(49, 'A'), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t length = Base64EstimateEncodedDataSize(c.bytes.size(), c.lineLength);
        std::vector<char> buffer(length);
        ASSERT_TRUE(Base64EncodeData(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                     c.bytes.size(), buffer.data(), &length, c.lineLength));
        // Cut to the reported length, because the buffer has the size of the estimate and may end
        // in characters that were never written.
        const std::string expected(buffer.data(), length);
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, expected);
        }

        const std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(expected, Base64EncodeToString(c.bytes, c.lineLength));
        EXPECT_EQ(expected, Base64EncodeToString(bytes, c.lineLength));
        // Compares sizes as well, so the '.' filling that the buffer decoder leaves behind the
        // data must not show up in the container.
        EXPECT_EQ(bytes, Base64DecodeToVector(expected));
        EXPECT_EQ(c.bytes, Base64DecodeToString(expected));
    }
    // Without a line length argument the text still ends in CR LF. The next check has a pad in the
    // middle of the data, which is skipped like the spaces and the line feed.
    EXPECT_EQ("YWJj\r\n", Base64EncodeToString("abc"));
    EXPECT_EQ("abc", Base64DecodeToString(" Y=W\nJj "));
}

// The vector path must give the scalar path's results, buffer contents included, on every input.
class Base64PathsAgree : public testing::Test {
protected:
    void SetUp() override {
        if (!zb::base64::Base64PathAvailable(Base64Path::Avx2))
            GTEST_SKIP() << "this processor has no vector path";
    }

    // A failed ASSERT leaves only this helper, so the caller's loop goes on; the caller's
    // SCOPED_TRACE tells which input failed.
    static void ExpectSameEncoding(const std::string& bytes, int lineLength, size_t capacity) {
        const Result scalar = Encode(Base64Path::Scalar, bytes, lineLength, capacity);
        const Result vector = Encode(Base64Path::Avx2, bytes, lineLength, capacity);
        ASSERT_EQ(scalar.ok, vector.ok);
        ASSERT_EQ(scalar.length, vector.length);
        ASSERT_EQ(scalar.buffer, vector.buffer);
    }

    static void ExpectSameDecoding(const std::string& text, size_t capacity) {
        const Result scalar = Decode(Base64Path::Scalar, text, capacity);
        const Result vector = Decode(Base64Path::Avx2, text, capacity);
        ASSERT_EQ(scalar.ok, vector.ok);
        ASSERT_EQ(scalar.length, vector.length);
        ASSERT_EQ(scalar.buffer, vector.buffer);
    }
};

TEST_F(Base64PathsAgree, OnRandomInputsLineLengthsAndCapacities) {
    std::mt19937 random(64);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const std::string bytes = RandomBytes(random, random() % 1500);
        // Two rounds of three take a length from -10 to 189, which includes negative ones, 0 and
        // those below one group.
        const int lineLength = round % 3 == 0 ? 64 : static_cast<int>(random() % 200) - 10;
        const size_t estimate = Base64EstimateEncodedDataSize(bytes.size(), lineLength);
        // Odd rounds take a capacity from 0 to estimate + 15, so failures at any point of the
        // output are compared too. Adding 16 also keeps the divisor above zero when the input is
        // empty.
        const size_t capacity = round % 2 == 0 ? estimate : random() % (estimate + 16);
        ExpectSameEncoding(bytes, lineLength, capacity);
    }
}

TEST_F(Base64PathsAgree, OnTextWithJunkBytes) {
    std::mt19937 random(32);
    // The NUL is built by count because the literal "\0" would give an empty string.
    const std::string junk[] = {"\r\n", "=", " ", "==", std::string(1, '\0')};
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const std::string bytes = RandomBytes(random, random() % 1500);
        const Result encoded =
            Encode(Base64Path::Scalar, bytes, 76, Base64EstimateEncodedDataSize(bytes.size(), 76));
        // Insert junk at a random density: none, rare or dense.
        const unsigned everyNth =
            std::vector<unsigned>{0, 200, 40, 3}[static_cast<size_t>(round % 4)];
        std::string text;
        for (size_t i = 0; i < encoded.length; ++i) {
            // Zero is tested first, as it would be a division by zero; those rounds keep the text
            // unchanged. Random junk can contain alphabet characters, which shift the groups
            // behind it.
            if (everyNth != 0 && random() % everyNth == 0)
                text += random() % 2 ? junk[random() % 5] : RandomBytes(random, 1 + random() % 3);
            text += encoded.buffer[i];
        }
        const size_t estimate = Base64EstimateDecodedDataSize(text.size());
        // Every third round draws a capacity from 0 to the estimate, so running out of room is
        // also tried amid junk.
        const size_t capacity = round % 3 == 0 ? random() % (estimate + 1) : estimate;
        ExpectSameDecoding(text, capacity);
    }
}

// Every byte value at every place of a block: the vector classification of the alphabet.
TEST_F(Base64PathsAgree, OnEveryByteValueAtEveryPlace) {
    std::string text;
    // 7 and 64 have no common factor, so the steps visit all 64 characters before repeating and
    // neighbours differ.
    for (int i = 0; i < 96; ++i)
        text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7) % 64];
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        for (size_t place = 0; place < 64; ++place) {
            SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << place);
            std::string changed = text;
            changed[place] = static_cast<char>(byte);
            // 96 characters decode to exactly 72 bytes. A byte outside the alphabet leaves 95
            // characters, 570 bits or 71 whole bytes, so the last byte must be the fill.
            ExpectSameDecoding(changed, 72);
        }
    }
}

} // namespace
