/*
 * Checks a table that keeps the ten highest keys, first against hand-written cases and then
 * against a full stable sort of random input. TableOf offers the keys and Positions reads back the
 * order, so a test can state what it expects as a plain list. The later tests write user records
 * into a memory file and rank them from there. Where both rankings run, RankUploads goes first,
 * because it gives the active count that RankDownloads takes.
 */
#include "ranking/rank_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/float_ops.h"
#include "testing/memory_file_system.h"

namespace tallix {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Offers the keys in order, with positions 1, 2, ...
RankTable TableOf(const std::vector<double>& keys) {
  RankTable table;
  for (size_t i = 0; i < keys.size(); ++i)
    table.Offer(keys[i], static_cast<uint32_t>(i + 1));
  return table;
}

std::vector<uint32_t> Positions(const RankTable& table) {
  std::vector<uint32_t> positions;
  for (uint64_t rank = 1; rank <= table.size(); ++rank)
    positions.push_back(table.Position(rank));
  return positions;
}

// Higher keys rank first and equal keys keep the order they were offered in, so {5, 7, 7, 3} gives
// 2, 3, 1, 4. With -inf and then ten zeros, -inf is among the first ten offered and drops out when
// position 11 comes.
TEST(RankTableTest, Table) {
  const struct {
    const char* what;
    std::vector<double> keys;
    std::vector<uint32_t> order;
  } kCases[] = {
      {"empty", {}, {}},
      {"one", {5}, {1}},
      {"ties keep file order", {5, 7, 7, 3}, {2, 3, 1, 4}},
      {"already descending", {9, 8, 7}, {1, 2, 3}},
      {"ascending is reversed", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
      {"negatives below zero", {-1, 0, -5, 2}, {4, 2, 1, 3}},
      {"-0.0 ties +0.0", {-0.0, 0.0, -0.0}, {1, 2, 3}},
      {"infinities at the ends", {1, -kInf, kInf, 0}, {3, 1, 4, 2}},
      {"subnormals by value", {5e-324, 1e-323, 0}, {2, 1, 3}},
      {"one NaN alone is never compared", {kNaN}, {1}},
      {"ten of twelve ascending",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
      {"a tie at the cut goes to the earlier",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
       {12, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"-inf is kept only while there is room",
       {-kInf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"+inf displaces everything",
       {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, kInf},
       {11, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : kCases) {
    RankTable table = TableOf(c.keys);
    EXPECT_FALSE(table.CompareFault()) << c.what;
    EXPECT_EQ(Positions(table), c.order) << c.what;
  }
}

TEST(RankTableTest, ANaNAnywhereAmongTwoOrMoreIsAnInvalidComparison) {
  // Ten keys just fill the table, 11 is the first count that pushes one out, and 25 also puts the
  // NaN where the table is long full. With the NaN at 0, nothing is wrong until a second key
  // arrives.
  for (size_t n : {2, 4, 10, 11, 25}) {
    for (size_t at = 0; at < n; ++at) {
      std::vector<double> keys(n);
      for (size_t i = 0; i < n; ++i) keys[i] = static_cast<double>(i);
      keys[at] = kNaN;
      RunError error = TableOf(keys).CompareFault();
      EXPECT_EQ(error.number, kFloatInvalid) << n << " " << at;
      EXPECT_EQ(error.where, 0x0008) << n << " " << at;
    }
  }
}

TEST(RankTableTest, RanksPastTheKeptOnesAreZero) {
  RankTable table = TableOf({3});
  EXPECT_EQ(table.Key(1), 3);
  EXPECT_EQ(table.Position(1), 1u);
  // Zero is also a valid key, so Key alone can't show an empty rank; Position can, since the
  // positions offered here start at 1.
  EXPECT_EQ(table.Key(2), 0);
  EXPECT_EQ(table.Position(2), 0u);
  EXPECT_EQ(table.Position(0), 0u);
  RankTable full = TableOf(std::vector<double>(30, 1.0));
  EXPECT_EQ(full.size(), RankTable::kKept);
  EXPECT_EQ(full.Position(10), 10u);
  EXPECT_EQ(full.Position(11), 0u);
}

// What a full stable sort by descending key gives: the first ten entries, or
// the fault when a NaN is among two or more.
struct Expected {
  bool fault = false;
  std::vector<std::pair<double, uint32_t>> best;
};

Expected ByStableSort(const std::vector<double>& keys) {
  Expected expected;
  expected.fault =
      keys.size() >= 2 &&
      std::any_of(keys.begin(), keys.end(), [](double k) { return std::isnan(k); });
  // A NaN must not reach the sort: with it the comparison is no strict weak ordering, which
  // std::stable_sort requires. `best` stays empty then. A lone NaN passes, as one element has
  // nothing to be compared with.
  if (expected.fault) return expected;
  std::vector<std::pair<double, uint32_t>> all;
  for (size_t i = 0; i < keys.size(); ++i)
    all.push_back({keys[i], static_cast<uint32_t>(i + 1)});
  // Strict > treats equal keys as equivalent, -0.0 and 0.0 among them, and stability then leaves
  // them in position order.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  all.resize(std::min(all.size(), RankTable::kKept));
  expected.best = all;
  return expected;
}

TEST(RankTableTest, MatchesAFullStableSortOnSeededRandomTables) {
  // Few distinct values, so that ties are many and cross the cut at ten.
  const double kPool[] = {0.0,    -0.0, 1.0,   2.0,    2.0,   -3.0, 1e300,
                          -1e300, kInf, -kInf, 5e-324, 7.5e9, 4e15};
  // A fixed seed, and plain % rather than a library distribution, give the same sequence of draws
  // on every run.
  std::mt19937_64 random(12);
  for (int round = 0; round < 4000; ++round) {
    size_t n = round % 4 == 0 ? random() % 3000 : random() % 40;
    std::vector<double> keys(n);
    for (double& key : keys) key = kPool[random() % std::size(kPool)];
    // With all keys alike the answer must be the first positions in order. The emptiness test
    // keeps keys[0] from being read in an empty vector.
    if (round % 7 == 0) std::fill(keys.begin(), keys.end(), keys.empty() ? 0.0 : keys[0]);
    // Planted after the fill, which would otherwise copy it over the whole table or wipe it out.
    // With n of 1 no fault is expected.
    if (round % 5 == 0 && n > 0) keys[random() % n] = kNaN;
    if (round % 11 == 0 && n > 0) std::sort(keys.begin(), keys.end());

    Expected expected = ByStableSort(keys);
    RankTable table = TableOf(keys);
    RunError error = table.CompareFault();
    ASSERT_EQ(error.number, expected.fault ? kFloatInvalid : kOk) << round;
    if (expected.fault) continue;
    ASSERT_EQ(table.size(), expected.best.size()) << round;
    for (size_t i = 0; i < expected.best.size(); ++i) {
      ASSERT_EQ(table.Position(i + 1), expected.best[i].second) << round << " " << i;
      // The key kept is the one offered, sign of zero and all.
      ASSERT_EQ(DoubleBits(table.Key(i + 1)), DoubleBits(expected.best[i].first))
          << round;
    }
  }
}

std::string Scratch(const std::vector<std::pair<double, double>>& bytes) {
  std::string file;
  // The n-th pair becomes the n-th record, hence position n in the tables.
  for (const auto& [up, down] : bytes) {
    UserRecord record;
    record.SetDoubleAt(UserRecord::kUploadedBytes, up);
    record.SetDoubleAt(UserRecord::kDownloadedBytes, down);
    file.append(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
  }
  return file;
}

// Counts host calls, not records: one read can move a block of several records.
size_t Reads(const MemoryFileSystem& fs) {
  const auto& log = fs.faults().log();
  return std::count_if(log.begin(), log.end(), [](const FaultPlan::Call& call) {
    return call.op == HostOp::kRead;
  });
}

TEST(RankTest, TablesAreIndependentAndShareTheActiveCount) {
  MemoryFileSystem fs;
  // Upload keys 1, 20, 3 rank as 2, 3, 1 and download keys 30, 10, 20 as 1, 3, 2, so swapped
  // fields would show.
  fs.AddFile("TOP.TMP", Scratch({{1, 30}, {20, 10}, {3, 20}}) + "partial");
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  RankTable upload, download;
  uint64_t active_count = 0;
  ASSERT_FALSE(RankUploads(scratch_file, "TOP.TMP", &upload, &active_count));
  EXPECT_EQ(active_count, 3u);  // a partial record does not count
  ASSERT_FALSE(RankDownloads(scratch_file, "TOP.TMP", active_count, &download));
  EXPECT_EQ(Positions(upload), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(Positions(download), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(fs.open_handles(), 1u);  // the second open closed the first
}

TEST(RankTest, EmptyScratchFileReadsNothing) {
  MemoryFileSystem fs;
  fs.AddFile("TOP.TMP", "");
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  RankTable upload, download;
  // Starts at 7 so that the 0 below must come from RankUploads.
  uint64_t active_count = 7;
  ASSERT_FALSE(RankUploads(scratch_file, "TOP.TMP", &upload, &active_count));
  ASSERT_FALSE(RankDownloads(scratch_file, "TOP.TMP", active_count, &download));
  EXPECT_EQ(active_count, 0u);
  EXPECT_EQ(upload.size(), 0u);
  EXPECT_EQ(Reads(fs), 0u);
}

TEST(RankTest, NaNInDownloadsFailsOnlyTheDownloadRankingAfterEveryRead) {
  MemoryFileSystem fs;
  fs.AddFile("TOP.TMP", Scratch({{1, 2}, {3, kNaN}, {5, 6}, {7, 8}}));
  // One record per call, so that the calls show which records were read.
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse, 1);
  RankTable upload, download;
  uint64_t active_count = 0;
  EXPECT_FALSE(RankUploads(scratch_file, "TOP.TMP", &upload, &active_count));
  EXPECT_EQ(Reads(fs), 4u);
  EXPECT_EQ(RankDownloads(scratch_file, "TOP.TMP", active_count, &download).number,
            kFloatInvalid);
  EXPECT_EQ(Reads(fs), 8u);  // the records after the NaN are read all the same
}

TEST(RankTest, AFailedReadAfterANaNWins) {
  MemoryFileSystem fs;
  // Two keys with a NaN would by themselves give kFloatInvalid; the count of 3 adds a failing
  // read, whose error must be the one returned.
  fs.AddFile("TOP.TMP", Scratch({{1, kNaN}, {3, 4}}));
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  RankTable download;
  // One record more than the file holds: the last read comes up short.
  RunError error = RankDownloads(scratch_file, "TOP.TMP", 3, &download);
  EXPECT_EQ(error.number, kReadShort);
  EXPECT_EQ(error.where, 0x0203);
}

}  // namespace
}  // namespace tallix
