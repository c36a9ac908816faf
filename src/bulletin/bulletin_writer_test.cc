/*
 * Runs the writer on a file system in memory and checks the bytes, the number of writes and what
 * is left after a failure. Until Close the new bytes are found under the temporary name,
 * afterwards under the bulletin's own. Tests that inject faults make a fresh file system and
 * writer for each case, because a fault is set by the number of the call.
 */
#include "bulletin/bulletin_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/names.h"
#include "testing/memory_file_system.h"

namespace tallix {
namespace {

const char kPath[] = "DATA/NMB-TLIX.ANS";
const std::string kPending = "DATA/" + TemporaryName(0);  // the new bulletin until Close

class BulletinWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { fs_.AddDirectory("DATA"); }
  // Find gives null for a missing entry, so File and Pending are only for entries that must exist;
  // a test for absence calls Find itself.
  std::string File() const { return fs_.Find(kPath)->bytes; }
  std::string Pending() const { return fs_.Find(kPending)->bytes; }

  MemoryFileSystem fs_;
  BulletinWriter writer_{fs_};
};

TEST_F(BulletinWriterTest, BytesPassUnchangedAndNothingIsAppended) {
  ASSERT_FALSE(writer_.Create(kPath));
  ASSERT_FALSE(writer_.WriteText(""));
  // The explicit length keeps the NUL and the byte after it, which a plain C string would lose.
  ASSERT_FALSE(writer_.WriteText(std::string("a\r\n\x1a\x1b[0m\0z", 10)));
  ASSERT_FALSE(writer_.WriteChar('\xdb'));
  ASSERT_FALSE(writer_.WriteInt(-42));
  ASSERT_FALSE(writer_.WriteBytes(2.5));
  ASSERT_FALSE(writer_.EndLine());
  ASSERT_FALSE(writer_.Close());
  // 10 bytes of text, 1 character, 3 for -42, 1 for 2.5 (written as 3) and 2 for the line end make
  // 17; a byte added at Close would break the match.
  EXPECT_EQ(File(), std::string("a\r\n\x1a\x1b[0m\0z\xdb-423\r\n", 17));
}

TEST_F(BulletinWriterTest, BufferReachesTheFileOnlyWhenFullAndAtClose) {
  fs_.AddFile(kPath, "yesterday");
  ASSERT_FALSE(writer_.Create(kPath));
  ASSERT_FALSE(writer_.WriteText(std::string(127, 'x')));
  // The CR is the 128th byte and fills the buffer; the LF is held for the next write.
  ASSERT_FALSE(writer_.EndLine());    // a line end does not flush
  EXPECT_EQ(Pending().size(), 128u);  // but the 128th byte does
  ASSERT_FALSE(writer_.WriteText(std::string(300, 'y')));
  // The held LF and 300 new bytes make 301: two more full blocks reach the file, and 45 bytes wait
  // for Close.
  EXPECT_EQ(Pending().size(), 384u);
  EXPECT_EQ(fs_.Find(kPending)->writes, 3u);  // one write per 128 bytes
  EXPECT_EQ(File(), "yesterday");             // callers still see the old one
  ASSERT_FALSE(writer_.Close());
  EXPECT_EQ(File().size(), 429u);
  // The fourth write is the 45-byte rest; the count is now found under the bulletin's path because
  // the pending file took its place.
  EXPECT_EQ(fs_.Find(kPath)->writes, 4u);
  EXPECT_EQ(fs_.Find(kPending), nullptr);
}

TEST_F(BulletinWriterTest, CloseAfterAFullBufferWritesNothingMore) {
  ASSERT_FALSE(writer_.Create(kPath));
  ASSERT_FALSE(writer_.WriteText(std::string(128, 'x')));
  ASSERT_FALSE(writer_.Close());
  // The full buffer was already written and the count is back at 0, so the flush in Close makes no
  // write call.
  EXPECT_EQ(fs_.Find(kPath)->writes, 1u);
}

TEST_F(BulletinWriterTest, ADiscardedBulletinLeavesTheOldOneAsItWas) {
  fs_.AddFile(kPath, "yesterday");
  ASSERT_FALSE(writer_.Create(kPath));
  ASSERT_FALSE(writer_.WriteText(std::string(300, 'x')));
  // Of the 300 bytes, 44 are still in the buffer; Discard drops them along with the pending file.
  EXPECT_EQ(Pending().size(), 256u);  // whole buffers only
  writer_.Discard();
  EXPECT_FALSE(writer_.is_open());
  EXPECT_EQ(File(), "yesterday");
  EXPECT_EQ(fs_.Paths(), (std::vector<std::string>{"DATA", kPath}));
  EXPECT_EQ(fs_.open_handles(), 0u);
}

TEST_F(BulletinWriterTest, CloseReplacesALongerFile) {
  fs_.AddFile(kPath, std::string(5000, 'o'));
  ASSERT_FALSE(writer_.Create(kPath));
  ASSERT_FALSE(writer_.WriteText("new"));
  ASSERT_FALSE(writer_.Close());
  EXPECT_EQ(File(), "new");
}

TEST_F(BulletinWriterTest, AnEntryThatCannotBeReplacedIsAccessDeniedAndKept) {
  fs_.AddFile("DATA/ELSEWHERE", "not ours");
  for (int kind = 0; kind < 3; ++kind) {
    if (kind == 0) fs_.AddFile(kPath, "old", /*writable=*/false);
    if (kind == 1) fs_.AddDirectory(kPath);
    if (kind == 2) fs_.AddLink(kPath, "DATA/ELSEWHERE");
    // The same writer serves all three rounds, since a refused Create leaves it closed.
    RunError error = writer_.Create(kPath);
    EXPECT_EQ(error.number, kAccessDenied) << kind;
    // The high byte names the file and the low byte the operation.
    EXPECT_EQ(error.where, 0x0302) << kind;  // bulletin, create
    EXPECT_FALSE(writer_.is_open());
    // For the link this shows that its target was not written through.
    EXPECT_EQ(fs_.Find("DATA/ELSEWHERE")->bytes, "not ours");
    EXPECT_EQ(fs_.Find(kPending), nullptr);
  }
}

TEST_F(BulletinWriterTest, NotOpenGives105And103) {
  EXPECT_EQ(writer_.WriteText("x").number, kFileNotOpenForOutput);
  EXPECT_EQ(writer_.EndLine().number, kFileNotOpenForOutput);
  EXPECT_EQ(writer_.Close().number, kFileNotOpen);
  ASSERT_FALSE(writer_.Create(kPath));
  ASSERT_FALSE(writer_.Close());
  // A closed writer gives the same errors as one never opened.
  EXPECT_EQ(writer_.WriteChar('x').number, kFileNotOpenForOutput);
  EXPECT_EQ(writer_.Close().number, kFileNotOpen);
}

TEST_F(BulletinWriterTest, WriteFailures) {
  const struct {
    const char* what;
    int err;  // errno of the failing write, or 0 for a short one
    DosError number;
  } kCases[] = {
      {"disk full", ENOSPC, kWriteShort},
      {"short write", 0, kWriteShort},
      {"I/O error", EIO, kWriteFault},
      {"bad handle", EBADF, kInvalidHandle},
  };
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    BulletinWriter writer(fs);
    ASSERT_FALSE(writer.Create("NMB-TLIX.ANS"));
    if (c.err != 0) {
      fs.faults().Fail(3, c.err);  // create, first write, second write
    } else {
      fs.faults().Short(3, 100);
    }
    // Exactly one full buffer, so this write is call 2 and the next full buffer is call 3, the one
    // set to fail.
    ASSERT_FALSE(writer.WriteText(std::string(128, 'a')));
    // The first 128 of these bytes trigger the failing write; WriteText returns at once and the
    // other 72 are never buffered.
    RunError error = writer.WriteText(std::string(200, 'b'));
    EXPECT_EQ(error.number, c.number) << c.what;
    EXPECT_EQ(error.where, 0x0304) << c.what;  // bulletin, write
    // A failed write adds nothing to the first 128 bytes. The short one falls 100 bytes short of
    // its 128, so 28 arrive and the size is 156. The file is still pending because the writer was
    // not closed.
    EXPECT_EQ(fs.Find("./" + TemporaryName(0))->bytes.size(), c.err != 0 ? 128u : 156u)
        << c.what;
  }
}

TEST_F(BulletinWriterTest, AFailedCloseKeepsTheOldBulletin) {
  const struct {
    uint64_t call;  // 2: the last write, 3: putting the new file in place
    int err;
    DosError number;
    uint16_t where;
  } kCases[] = {{2, ENOSPC, kWriteShort, 0x0304}, {3, EIO, kGeneralFailure, 0x0307}};
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    fs.AddFile("B", "yesterday");
    BulletinWriter writer(fs);
    ASSERT_FALSE(writer.Create("B"));
    // Four bytes stay in the buffer, so nothing is written before Close and the call numbers in
    // the table hold.
    ASSERT_FALSE(writer.WriteText("tail"));
    fs.faults().Fail(c.call, c.err);
    RunError error = writer.Close();
    EXPECT_EQ(error.number, c.number) << c.call;
    EXPECT_EQ(error.where, c.where) << c.call;
    EXPECT_FALSE(writer.is_open());  // closed whatever failed
    EXPECT_EQ(fs.open_handles(), 0u);
    // When the commit fails, Close makes no discard of its own, so this also checks that the
    // commit leaves no temporary behind.
    EXPECT_EQ(fs.Paths(), std::vector<std::string>{"B"});
    EXPECT_EQ(fs.Find("B")->bytes, "yesterday");
  }
}

TEST_F(BulletinWriterTest, PadTo) {
  const struct {
    int64_t width, length;
    size_t spaces;
  } kCases[] = {{9, 9, 0}, {20, 25, 0}, {20, 0, 20}, {9, 3, 6}, {1, -1, 2}};
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    BulletinWriter writer(fs);
    ASSERT_FALSE(writer.Create("B"));
    ASSERT_FALSE(writer.PadTo(c.width, c.length));
    ASSERT_FALSE(writer.Close());
    EXPECT_EQ(fs.Find("B")->bytes, std::string(c.spaces, ' '))
        << c.width << " " << c.length;
  }
}

}  // namespace
}  // namespace tallix
