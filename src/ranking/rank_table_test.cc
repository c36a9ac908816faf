#include "ranking/rank_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testing/memory_file_system.h"

namespace tallix {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

RankTable TableOf(const std::vector<double>& keys) {
  RankTable table;
  for (size_t i = 0; i < keys.size(); ++i)
    table.entries().push_back({keys[i], static_cast<uint32_t>(i + 1)});
  return table;
}

std::vector<uint32_t> Positions(const RankTable& table) {
  std::vector<uint32_t> positions;
  for (const RankEntry& entry : table.entries()) positions.push_back(entry.position);
  return positions;
}

TEST(SortTableTest, Table) {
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
  };
  for (const auto& c : kCases) {
    RankTable table = TableOf(c.keys);
    EXPECT_FALSE(SortTable(&table)) << c.what;
    EXPECT_EQ(Positions(table), c.order) << c.what;
  }
}

TEST(SortTableTest, ANaNAnywhereIsAnInvalidComparison) {
  for (size_t at = 0; at < 4; ++at) {
    std::vector<double> keys = {1, 2, 3, 4};
    keys[at] = kNaN;
    RankTable table = TableOf(keys);
    Error error = SortTable(&table);
    EXPECT_EQ(error.number, kFloatInvalid) << at;
    EXPECT_EQ(error.where, 0x0008) << at;
  }
}

TEST(SortTableTest, MatchesAStableSortOnRandomKeys) {
  std::mt19937_64 random(42);
  for (int round = 0; round < 50; ++round) {
    std::vector<double> keys(1 + random() % 3000);
    for (double& key : keys) key = static_cast<double>(random() % 50);  // many ties
    RankTable table = TableOf(keys);
    std::vector<RankEntry> expected = table.entries();
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const RankEntry& a, const RankEntry& b) { return a.key > b.key; });
    ASSERT_FALSE(SortTable(&table));
    ASSERT_EQ(Positions(table), Positions(RankTable(table)));
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(table.entries()[i].position, expected[i].position) << i;
    }
  }
}

TEST(RankTableTest, EntriesPastTheFilledOnesAreZero) {
  RankTable table = TableOf({3});
  EXPECT_EQ(table.Key(1), 3);
  EXPECT_EQ(table.Position(1), 1u);
  EXPECT_EQ(table.Key(2), 0);
  EXPECT_EQ(table.Position(2), 0u);
  EXPECT_EQ(table.Position(0), 0u);
}

std::string Scratch(const std::vector<std::pair<double, double>>& bytes) {
  std::string file;
  for (const auto& [up, down] : bytes) {
    UserRecord record;
    record.SetDoubleAt(UserRecord::kUploadedBytes, up);
    record.SetDoubleAt(UserRecord::kDownloadedBytes, down);
    file.append(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
  }
  return file;
}

TEST(RankTest, TablesAreIndependentAndShareTheActiveCount) {
  MemoryFileSystem fs;
  fs.AddFile("TOP.TMP", Scratch({{1, 30}, {20, 10}, {3, 20}}) + "partial");
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  UserRecord buffer;
  RankTable upload, download;
  uint64_t active_count = 0;
  ASSERT_FALSE(RankUploads(scratch_file, "TOP.TMP", &buffer, &upload, &active_count));
  EXPECT_EQ(active_count, 3u);  // a partial record does not count
  ASSERT_FALSE(RankDownloads(scratch_file, "TOP.TMP", active_count, &buffer, &download));
  EXPECT_EQ(Positions(upload), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(Positions(download), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(fs.open_handles(), 1u);  // the second open closed the first
}

TEST(RankTest, EmptyScratchFileReadsNothing) {
  MemoryFileSystem fs;
  fs.AddFile("TOP.TMP", "");
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  UserRecord buffer;
  RankTable upload, download;
  uint64_t active_count = 7;
  ASSERT_FALSE(RankUploads(scratch_file, "TOP.TMP", &buffer, &upload, &active_count));
  ASSERT_FALSE(RankDownloads(scratch_file, "TOP.TMP", active_count, &buffer, &download));
  EXPECT_EQ(active_count, 0u);
  EXPECT_EQ(upload.size(), 0u);
  for (const auto& call : fs.faults().log()) EXPECT_NE(call.op, HostOp::kRead);
}

TEST(RankTest, NaNInDownloadsFailsOnlyTheDownloadRanking) {
  MemoryFileSystem fs;
  fs.AddFile("TOP.TMP", Scratch({{1, 2}, {3, kNaN}}));
  RecordFile scratch_file(fs, FileId::kScratchFile, Links::kRefuse);
  UserRecord buffer;
  RankTable upload, download;
  uint64_t active_count = 0;
  EXPECT_FALSE(RankUploads(scratch_file, "TOP.TMP", &buffer, &upload, &active_count));
  EXPECT_EQ(
      RankDownloads(scratch_file, "TOP.TMP", active_count, &buffer, &download).number,
      kFloatInvalid);
}

}  // namespace
}  // namespace tallix
