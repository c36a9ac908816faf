#include "bulletin/header.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/memory_file_system.h"

namespace tallix {
namespace {

std::string Header() {
  MemoryFileSystem fs;
  BulletinWriter writer(fs);
  EXPECT_FALSE(writer.Create("NMB-TLIX.ANS"));
  EXPECT_FALSE(
      WriteHeader(writer, kBoardSubject, ListOf(kUploaders), ListOf(kDownloaders)));
  EXPECT_FALSE(writer.Close());
  return fs.Find("NMB-TLIX.ANS")->bytes;
}

TEST(HeaderTest, IsTwelveChunksEachWithALineEnd) {
  std::string expected;
  for (int i = 0; i < kHeaderChunks; ++i) {
    expected += HeaderChunk(i);
    expected += "\r\n";
  }
  std::string header = Header();
  EXPECT_EQ(header, expected);
  EXPECT_EQ(header, Header());  // the same on every run
  // Its bytes are pinned whole by the golden bulletins (tests/golden); here
  // their measure: 816 bytes of chunks and 24 of line ends.
  EXPECT_EQ(header.size(), 840u);
}

TEST(HeaderTest, ChunksKeepTheJointRule) {
  for (int i = 0; i < kHeaderChunks; ++i) {
    std::string chunk = HeaderChunk(i);
    EXPECT_LE(chunk.size(), 79u) << i;
    EXPECT_EQ(chunk.find_first_of("\r\n"), std::string_view::npos) << i;
    // Comparing two truth values tests both directions: chunk 0 must not restore a cursor nobody
    // saved, and every later chunk must. The next check does the same for the save, which the last
    // chunk must lack.
    EXPECT_EQ(chunk.substr(0, 3) == "\x1b[u", i > 0) << i;
    EXPECT_EQ(chunk.substr(chunk.size() - 3) == "\x1b[s", i < kHeaderChunks - 1) << i;
    // Every control sequence is whole within its chunk.
    for (size_t at = chunk.find('\x1b'); at != std::string_view::npos;
         at = chunk.find('\x1b', at + 1)) {
      ASSERT_LT(at + 1, chunk.size()) << i;
      EXPECT_EQ(chunk[at + 1], '[') << i;
      // The search stops at the sequence's final letter, so for "\x1b[?7h" the text checked below
      // is "?7". A new kind of sequence in the header needs its letter added here.
      size_t end = chunk.find_first_of("HJCmsuh", at + 2);
      ASSERT_NE(end, std::string_view::npos) << i;
      EXPECT_EQ(chunk.substr(at + 2, end - at - 2).find_first_not_of("0123456789;?"),
                std::string_view::npos)
          << i;
    }
  }
}

TEST(HeaderTest, OpensTheScreenAndEndsWithTheColumnTitlesAndRule) {
  EXPECT_EQ(HeaderChunk(0).substr(0, 20), "\x1b[?7h\x1b[40m\x1b[2J\x1b[1;1H");
  std::string tenth = HeaderChunk(9);
  const std::string_view kTail = "\x1b[8;1H  \x1b[37mNr  TOP UPLOAD\x1b[25C\x1b[s";
  EXPECT_EQ(tenth.substr(tenth.size() - kTail.size()), kTail);
  EXPECT_EQ(HeaderChunk(10),
            "\x1b[u\x1b[34m|  \x1b[37mTOP DOWNLOAD\x1b[9;1H \x1b[34m---.- -------- "
            "-------------- ------\x1b[s");
  EXPECT_EQ(HeaderChunk(11), "\x1b[u ---|- -------- -------------- ----- --- -\x1b[0m");
}

TEST(HeaderTest, PictureReachesRowsOnlyByPlacementAtColumnOne) {
  for (int i = 0; i < kHeaderChunks; ++i) {
    std::string chunk = HeaderChunk(i);
    for (size_t at = chunk.find("H"); at != std::string_view::npos;
         at = chunk.find("H", at + 1)) {
      size_t start = chunk.rfind('\x1b', at);
      if (start == std::string_view::npos || chunk[start + 1] != '[') continue;
      const std::string sequence = chunk.substr(start, at - start + 1);
      // An H in plain text has other characters between it and the preceding escape, so it is
      // passed over.
      if (sequence.find_first_not_of("\x1b[0123456789;H") != std::string::npos) continue;
      // The semicolon matters: column 11 would also end in "1H".
      EXPECT_EQ(sequence.substr(sequence.size() - 3), ";1H") << sequence;
    }
  }
}

TEST(HeaderTest, ASubjectKeepsTheVersionInColumnSeventyTwo) {
  // Row 6 is "  top uploaders & downloaders " (30 columns), the subject, then a
  // forward move to "v1.0": the move makes up for the subject's length.
  const std::string kRowStart = "\x1b[u\x1b[6;1H  \x1b[36mtop uploaders & downloaders ";
  for (size_t length : {size_t{1}, kBoardSubject.size(), size_t{39}, kMaxSubject}) {
    std::string subject(length, 'x');
    EXPECT_EQ(HeaderChunk(6, subject), kRowStart + subject + "\x1b[s") << length;
    std::string move = HeaderChunk(7, subject);
    ASSERT_EQ(move.substr(0, 5), "\x1b[u\x1b[") << length;
    size_t columns = std::stoul(move.substr(5));
    // Columns count from 1, hence the last 1: for "of the board", 30 + 12 + 29 + 1 = 72.
    EXPECT_EQ(30 + length + columns + 1, 72u) << length;
    EXPECT_GE(columns, 1u) << length;  // a move of 0 is a move of 1
    for (int i : {0, 5, 8, 11}) EXPECT_EQ(HeaderChunk(i, subject), HeaderChunk(i)) << i;
  }
  EXPECT_EQ(HeaderChunk(7),
            "\x1b[u\x1b[29C\x1b[35mv1.0   \x1b[34m|\x1b[7;1H-- ------- ---- \x1b[36m-=- "
            "\x1b[s");
}

TEST(HeaderTest, TheLongestSubjectInALineFillsItsSeventyNineBytes) {
  // The fixed part of this chunk is 47 bytes, 44 before the subject and 3 for the save, which
  // leaves 32.
  EXPECT_EQ(HeaderChunk(6, std::string(kMaxSubjectInLine, 'x')).size(), 79u);
  for (int i = 0; i < kHeaderChunks; ++i)
    EXPECT_LE(HeaderChunk(i, std::string(kMaxSubjectInLine, 'x')).size(), 79u) << i;
}

TEST(HeaderTest, CreateFailureWritesNothing) {
  MemoryFileSystem fs;
  fs.AddFile("NMB-TLIX.ANS", "old", /*writable=*/false);
  BulletinWriter writer(fs);
  EXPECT_EQ(writer.Create("NMB-TLIX.ANS").number, kAccessDenied);
  EXPECT_EQ(fs.Find("NMB-TLIX.ANS")->bytes, "old");
}

// A list's title stands over its half: the left one from column 7, the
// move after it ending at the middle bar of column 42; the right one after
// the bar.  The two lists of every bulletin so far give the bytes of old.
TEST(HeaderTest, TheListsTitlesStandOverTheirHalves) {
  EXPECT_EQ(HeaderChunk(9, kBoardSubject, "TOP UPLOAD", "TOP DOWNLOAD"), HeaderChunk(9));
  EXPECT_EQ(HeaderChunk(10, kBoardSubject, "TOP UPLOAD", "TOP DOWNLOAD"),
            HeaderChunk(10));
  EXPECT_NE(HeaderChunk(9).find("Nr  TOP UPLOAD\x1b[25C\x1b[s"), std::string::npos);
  for (const char* title : {"TOP CALLERS", "X", "TOP FILES UP"}) {
    std::string left = HeaderChunk(9, kBoardSubject, title, "TOP DOWNLOAD");
    std::string move = std::to_string(35 - std::string(title).size());
    EXPECT_NE(left.find(std::string("Nr  ") + title + "\x1b[" + move + "C\x1b[s"),
              std::string::npos)
        << title;
    std::string right = HeaderChunk(10, kBoardSubject, "TOP UPLOAD", title);
    EXPECT_NE(right.find(std::string("|  \x1b[37m") + title + "\x1b[9;1H"),
              std::string::npos)
        << title;
  }
}

}  // namespace
}  // namespace tallix
