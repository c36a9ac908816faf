// Micro-benchmarks: the number texts, the filling of one ranking table and
// the record digest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bulletin/number_text.h"
#include "ranking/rank_table.h"
#include "userdata/record_digest.h"

namespace {

using tallix::RankTable;

// Byte counts as boards hold them, with a few odd values among them.
std::vector<double> ByteCountMix() {
  std::mt19937_64 random(1);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    switch (i % 8) {
      case 0:
        values.push_back(0);
        break;
      case 1:
        values.push_back(static_cast<double>(random() % 1000000));
        break;
      case 2:
        values.push_back(static_cast<double>(random() % 4000000000ull));
        break;
      case 3:
        values.push_back(static_cast<double>(random() >> 10));
        break;  // up to 10^16
      case 4:
        values.push_back(static_cast<double>(random() % 100000) + 0.5);
        break;
      case 5:
        values.push_back(1e30 * static_cast<double>(random() % 1000));
        break;
      case 6:
        values.push_back(-static_cast<double>(random() % 100000));
        break;
      default: {
        uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
      }
    }
  }
  return values;
}

void BM_BytesText(benchmark::State& state) {
  std::vector<double> values = ByteCountMix();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tallix::BytesText(values[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BytesText);

void BM_IntText(benchmark::State& state) {
  std::mt19937_64 random(2);
  std::vector<int64_t> values(4096);
  for (int64_t& v : values) v = static_cast<int32_t>(random());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tallix::IntText(values[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntText);

enum Order { kRandom, kSorted, kReversed, kEqual };

// Offering every key of a board to one table: what a ranking pass does
// besides its reads.  Ascending keys are the worst case, each one going to
// the top.
void BM_RankTable(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  Order order = static_cast<Order>(state.range(1));
  std::mt19937_64 random(3);
  std::vector<double> keys(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = order == kRandom     ? static_cast<double>(random() % 1000000000)
              : order == kSorted   ? static_cast<double>(n - i)
              : order == kReversed ? static_cast<double>(i)
                                   : 42.0;
  }
  for (auto _ : state) {
    RankTable table;
    for (size_t i = 0; i < n; ++i) table.Offer(keys[i], static_cast<uint32_t>(i + 1));
    benchmark::DoNotOptimize(table.CompareFault());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_RankTable)
    ->ArgsProduct({{10000, 100000, 1000000}, {kRandom, kSorted, kReversed, kEqual}})
    ->ArgNames({"keys", "order"})
    ->Unit(benchmark::kMillisecond);

// The digest of a block of records already in the cache, each way the
// processor has: what each pass over USERS.DAT adds to its reads.
void BM_RecordDigest(benchmark::State& state) {
  using Way = tallix::RecordDigest::Way;
  Way way = static_cast<Way>(state.range(0));
  if (!tallix::RecordDigest::Has(way)) {
    state.SkipWithError("not on this processor");
    return;
  }
  std::vector<tallix::UserRecord> records(static_cast<size_t>(state.range(1)));
  std::mt19937_64 random(5);
  for (tallix::UserRecord& record : records)
    for (unsigned char& byte : record.bytes) byte = static_cast<unsigned char>(random());
  tallix::RecordDigest digest;
  for (auto _ : state) {
    digest.AddBy(way, records.data(), records.size());
    benchmark::DoNotOptimize(digest.value());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(records.size() * tallix::kRecordSize));
}
BENCHMARK(BM_RecordDigest)
    ->ArgsProduct({{static_cast<int>(tallix::RecordDigest::Way::kWordByWord),
                    static_cast<int>(tallix::RecordDigest::Way::kSse2),
                    static_cast<int>(tallix::RecordDigest::Way::kAvx2)},
                   {32, 1000}})
    ->ArgNames({"way", "records"});

}  // namespace

BENCHMARK_MAIN();
