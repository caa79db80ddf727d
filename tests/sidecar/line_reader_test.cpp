/*
 * Tests LineReader, read by calling next until it returns nothing, and trim_unicode_space.
 * read_lines writes the input into a real pipe from a writer thread in fixed-size pieces while
 * this thread reads, so each framing case is checked against several ways the bytes can arrive.
 * Further tests fix how invalid UTF-8 ends the reading, and cover lines much longer than the
 * buffer, a line cut at every buffer boundary, read errors and close.
 */
#include "sidecar/line_reader.hpp"

#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mekado::sidecar {
namespace {

using Lines = std::vector<std::string>;

struct Pipe {
  fw::UniqueFd read;
  fw::UniqueFd write;

  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

// write may take fewer bytes than asked, so the loop drops what was written and sends the rest; a
// failed ASSERT_GT returns from this helper only.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(wrote, 0);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// next returns no line at the end of the stream and after a read error alike, so either ends the
// loop.
Lines drain(LineReader& reader) {
  Lines lines;
  while (auto line = reader.next()) lines.emplace_back(*line);
  return lines;
}

// The engine's side is a writer thread handing the bytes over in pieces of `piece` bytes, so that the
// reader sees them arrive as a real pipe delivers them.
Lines read_lines(std::string_view input, std::size_t piece = 4096) {
  Pipe pipe;
  // The thread takes the write end by move, so it closes when the thread ends and the reader then
  // sees the end of the stream instead of waiting forever.
  std::thread writer([&input, piece, fd = std::move(pipe.write)] {
    for (std::size_t at = 0; at < input.size(); at += piece) write_all(fd.get(), input.substr(at, piece));
  });
  // Reading here while the writer runs keeps large inputs from filling the pipe and blocking the
  // writer.
  LineReader reader(std::move(pipe.read));
  Lines lines = drain(reader);
  writer.join();
  EXPECT_FALSE(reader.next()) << "the end is for good";
  return lines;
}

struct FramingCase {
  const char* name;
  std::string input;
  Lines lines;
};

// Cases print as their names in test listings.
void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, SplitsAsTheEngineWroteIt) {
  // Pieces of 1 and 3 bytes split CR LF pairs and multibyte characters across separate writes.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    EXPECT_EQ(read_lines(GetParam().input, piece), GetParam().lines)
        << "written " << piece << " bytes at a time";
  }
}

// A CR is dropped only right before LF, and only one; a last line without LF counts, a final CR
// without LF stays, and an empty tail after the last LF is no line, so "one\n" gives one line.
INSTANTIATE_TEST_SUITE_P(
    LineReader, Framing,
    ::testing::Values(FramingCase{"LineFeed", "one\ntwo\n", {"one", "two"}},
                      FramingCase{"CarriageReturnLineFeed", "one\r\ntwo\r\n", {"one", "two"}},
                      FramingCase{"LoneCarriageReturnStays", "a\rb\n\rc\n", {"a\rb", "\rc"}},
                      FramingCase{"OnlyOneCarriageReturnDropped", "a\r\r\n", {"a\r"}},
                      FramingCase{"BlankLinesAreLines", "\n\r\n  \nx\n", {"", "", "  ", "x"}},
                      FramingCase{"LastLineWithoutLineFeed", "one\ntwo", {"one", "two"}},
                      FramingCase{"CarriageReturnAtTheEndWithoutLineFeedStays", "one\r", {"one\r"}},
                      FramingCase{"EmptyTailIsNoLine", "one\n", {"one"}}, FramingCase{"EmptyStream", "", {}},
                      FramingCase{"MultiByteCharacters",
                                  "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n",
                                  {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}},
                      FramingCase{"NulBytesAreText", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    [](const auto& test) { return std::string(test.param.name); });

struct BadCase {
  const char* name;
  std::string bytes;
};

// Cases print as their names in test listings.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class InvalidUtf8 : public ::testing::TestWithParam<BadCase> {};

// The bad line and everything after it are dropped, even the valid line that follows.
TEST_P(InvalidUtf8, EndsTheReadingAfterTheLinesBeforeIt) {
  EXPECT_EQ(read_lines("before\r\n" + GetParam().bytes + "\nafter\n"), Lines{"before"});
}

// Without a line feed after it, the bad last line is dropped the same way.
TEST_P(InvalidUtf8, EndsTheReadingAsALastLineToo) {
  EXPECT_EQ(read_lines("before\n" + GetParam().bytes), Lines{"before"});
}

// The cases cover a continuation byte with no lead, a byte never valid in UTF-8, overlong and
// out-of-range forms, and sequences cut short, one of them after a long run of ASCII.
INSTANTIATE_TEST_SUITE_P(
    LineReader, InvalidUtf8,
    ::testing::Values(BadCase{"StrayContinuation", "a\x80"}, BadCase{"InvalidByte", "\xFF"},
                      BadCase{"OverlongTwoBytes", "\xC0\xAF"}, BadCase{"OverlongThreeBytes", "\xE0\x80\xAF"},
                      BadCase{"OverlongFourBytes", "\xF0\x80\x80\xAF"}, BadCase{"Surrogate", "\xED\xA0\x80"},
                      BadCase{"AboveLastCodePoint", "\xF4\x90\x80\x80"},
                      BadCase{"TruncatedSequence", "x\xE2\x82"},
                      BadCase{"MissingContinuation", "\xC3(abcdefgh"},
                      BadCase{"LongAsciiThenBadByte", std::string(100, 'a') + "\xC3"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LineReader, LinesLongerThanManyBuffers) {
  // A 1 MiB line, a line of 300000 multibyte bytes and a final line without line feed must each
  // come back whole.
  const std::string long_line(1 << 20, 'x');
  const std::string longer_multibyte = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "\xE2\x82\xAC";
    return text;
  }();
  EXPECT_EQ(read_lines(long_line + "\r\nshort\n" + longer_multibyte + "\n" + long_line),
            (Lines{long_line, "short", longer_multibyte, long_line}));
}

// A line whose every byte, carriage return and line feed included, takes a turn at being the last one of
// a buffer fill. The whole input is in the pipe before reading starts, so every fill is a full buffer.
TEST(LineReader, LineCutAtEveryBufferBoundary) {
  const std::string line = "\xC3\xA9{\"event\":\"ready\",\"url\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\"}\r\n";
  for (std::size_t cut = 0; cut <= line.size(); ++cut) {
    // Padding plus its line feed is buffer_size minus cut bytes, so the first full fill ends after
    // cut bytes of line: at 0 just before it, at line.size() right after its line feed.
    const std::string padding(LineReader::buffer_size - cut - 1, 'p');
    Pipe pipe;
    write_all(pipe.write.get(), padding + "\n" + line + "next");
    // With the write end closed first, the reader reaches the end of the stream right after next.
    pipe.write.reset();
    LineReader reader(std::move(pipe.read));
    EXPECT_EQ(drain(reader), (Lines{padding, line.substr(0, line.size() - 2), "next"})) << "cut at " << cut;
  }
}

TEST(LineReader, ReadErrorEndsTheReading) {
  // Reading a directory fails with EISDIR.
  LineReader reader(fw::UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  // A second call also returns nothing, so a failed read leaves the reader ended.
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.next());
}

TEST(LineReader, CloseEndsTheReadingAndClosesTheDescriptor) {
  int fds[2];
  // A socket pair lets send use MSG_NOSIGNAL, so writing to the closed peer returns EPIPE instead
  // of raising SIGPIPE.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  fw::UniqueFd engine_side(fds[1]);
  write_all(engine_side.get(), "one\ntwo\n");
  LineReader reader{fw::UniqueFd(fds[0])};
  EXPECT_EQ(reader.next(), "one");
  reader.close();
  EXPECT_FALSE(reader.next()) << "a line still in the buffer is gone with it";
  // EPIPE from send shows that close really closed the reader's descriptor.
  EXPECT_EQ(::send(engine_side.get(), "x", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
}

struct TrimCase {
  const char* name;
  std::string input;
  std::string trimmed;
};

// Cases print as their names in test listings.
void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_space(GetParam().input), GetParam().trimmed);
}

// Cases cover ASCII white space and Unicode space characters of two and three bytes at either end;
// zero-width space, byte order mark and characters next to space characters stay, as does inner
// space.
INSTANTIATE_TEST_SUITE_P(
    LineReader, Trim,
    ::testing::Values(
        TrimCase{"Nothing", "", ""}, TrimCase{"OnlySpaces", " \t\v\f\r\n ", ""},
        TrimCase{"AsciiBothEnds", "\t {\"event\":\"ready\"} \r", "{\"event\":\"ready\"}"},
        TrimCase{"InnerSpaceStays", " a \t b ", "a \t b"},
        TrimCase{"NextLineAndNoBreakSpace", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},
        TrimCase{"OghamSpaceMark", "\xE1\x9A\x80x\xE1\x9A\x80", "x"},
        TrimCase{"EnQuadToHairSpace", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x85", "x"},
        TrimCase{"LineAndParagraphSeparators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
        TrimCase{"NarrowAndMathematicalSpaces", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
        TrimCase{"IdeographicSpace", "\xE3\x80\x80x\xE3\x80\x80", "x"},
        TrimCase{"AllOfThemAtOnce", " \xE3\x80\x80\xC2\xA0\xE2\x80\x83\tx y\xE2\x80\xA8\xC2\x85\n", "x y"},
        TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        TrimCase{"ByteOrderMarkIsNotWhiteSpace", "\xEF\xBB\xBFx\xEF\xBB\xBF", "\xEF\xBB\xBFx\xEF\xBB\xBF"},
        TrimCase{"NeighboursOfSpacesStay", "\xC2\xA1\xE2\x80\x8C\xE2\x81\xA0x\xE2\x80\xB0\xE3\x80\x81",
                 "\xC2\xA1\xE2\x80\x8C\xE2\x81\xA0x\xE2\x80\xB0\xE3\x80\x81"},
        TrimCase{"FourByteCharacterAtTheEnd", " \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mekado::sidecar
