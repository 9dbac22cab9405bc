// The report's files: GBK converted to UTF-8 a piece at a time, each code
// without a character as one mark, and a file that appears only when committed.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "charset.h"
#include "run.h"
#include "sink.h"

namespace {

sink s_sink; // large: kept out of the stack

// Writes bytes through a sink into dir/out (UTF-8 when utf8 is 1, with a
// byte-order mark when bom is 1), commits it and returns what the file holds.
std::string through(const TempDir &dir, const std::string &bytes, int utf8, int bom = 0)
{
    std::string path = dir.file("out");
    EXPECT_EQ(1, sinkOpen(&s_sink, path.c_str(), utf8, bom));
    sinkWrite(&s_sink, bytes.data(), bytes.size());
    EXPECT_EQ(1, sinkFinish(&s_sink));
    EXPECT_EQ(1, sinkCommit(&s_sink));
    return readFile(path);
}

TEST(Sink, ConvertsGbkToUtf8AndMarksEachCodeWithoutACharacterOnce)
{
    TempDir dir;
    const std::string R = "\xef\xbf\xbd"; // U+FFFD
    struct {
        const char *what;
        std::string gbk, utf8, asGbk; // written; the file in UTF-8; the file in GBK
    } cases[] = {
        // 中文 (D6D0 CEC4); a second byte in the ASCII range belongs to its
        // character (0x81 0x40 is 丂).
        {"characters", "A\xd6\xd0\xce\xc4" "D\x81\x40", "A\xe4\xb8\xad\xe6\x96\x87" "D\xe4\xb8\x82",
         "A\xd6\xd0\xce\xc4" "D\x81\x40"},
        // A lead byte before a byte that ends no code: a mark, then the space;
        // 0xFF alone; a lead byte before 0x7F; a lead byte cut off at the end.
        {"broken", "B\x81 C\xff" "D\x81\x7f" "E\x81", "B" + R + " C" + R + "D" + R + "\x7f" "E" + R,
         "B? C?D?\x7f" "E?"},
        // Well-formed codes without a character, each taking both its bytes:
        // the user-defined areas and codes some systems give private-use
        // characters; 星空 after them stays whole.
        {"no character", "\xaa\xa1\xd0\xc7\xbf\xd5|\xf8\xa1|\xa1\x40|\xfe\x51|\xa6\xd9|\xa8\xbc|\xfe\xfe",
         R + "\xe6\x98\x9f\xe7\xa9\xba|" + R + "|" + R + "|" + R + "|" + R + "|" + R + "|" + R,
         "?\xd0\xc7\xbf\xd5|?|?|?|?|?|?"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.utf8, through(dir, c.gbk, 1)) << c.what;
        EXPECT_EQ(c.asGbk, through(dir, c.gbk, 0)) << c.what;
    }
    EXPECT_EQ("\xef\xbb\xbf" "A", through(dir, "A", 1, 1));
}

TEST(Sink, ACharacterAcrossTwoPiecesIsConvertedWhole)
{
    TempDir dir;
    for (size_t before : {(size_t)SINK_PIECE - 1, (size_t)SINK_PIECE, (size_t)SINK_PIECE * 2 - 1}) {
        std::string gbk(before, 'x');
        gbk += "\xd6\xd0" "end";
        std::string utf8(before, 'x');
        utf8 += "\xe4\xb8\xad" "end";
        EXPECT_EQ(utf8, through(dir, gbk, 1)) << before;
    }
}

TEST(Sink, APieceThatGrowsThreefoldIsWrittenWhole)
{
    // A byte that stands alone for a character of three UTF-8 bytes (0x80 is
    // the euro sign in Windows' code page 936; elsewhere it is no GBK and a
    // mark): pieces of them come out whole, however much they grow.
    TempDir dir;
    const unsigned char euro = 0x80;
    unsigned char one[8];
    size_t used = 0;
    std::string unit((const char *)one, csGbkToUtf8(&euro, 1, 1, one, sizeof one, &used));
    ASSERT_EQ(used, 1u);
    std::string want;
    for (size_t i = 0; i < 3 * (size_t)SINK_PIECE; ++i)
        want += unit;
    EXPECT_EQ(want, through(dir, std::string(3 * (size_t)SINK_PIECE, '\x80'), 1));
}

TEST(Sink, NothingAppearsUntilTheCommitAndNothingIsLeftWhenGivenUp)
{
    TempDir dir;
    writeFile(dir.file("out"), "old");
    ASSERT_EQ(1, sinkOpen(&s_sink, dir.file("out").c_str(), 1, 1));
    sinkPuts(&s_sink, "new");
    ASSERT_EQ(1, sinkFinish(&s_sink));
    EXPECT_EQ("old", readFile(dir.file("out")));
    sinkAbandon(&s_sink);
    EXPECT_EQ("old", readFile(dir.file("out")));
    EXPECT_EQ(std::vector<std::string>{"out"}, dirEntries(dir.path));
    // A folder that is not there: nothing is made.
    EXPECT_EQ(0, sinkOpen(&s_sink, dir.file("none/out").c_str(), 1, 1));
    EXPECT_NE(nullptr, strstr(s_sink.file.why, "No such file"));
    EXPECT_EQ(std::vector<std::string>{"out"}, dirEntries(dir.path));
}

} // namespace
