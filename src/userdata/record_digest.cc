#include "userdata/record_digest.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// AVX2 is chosen as the run starts, where the processor has it: the build
// itself stays for every x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define TALLIX_DIGEST_AVX2 1
#include <immintrin.h>
#endif

namespace tallix {
namespace {

using Way = RecordDigest::Way;

constexpr uint64_t kPrime = 0x100000001b3;  // the 64-bit FNV prime
constexpr uint32_t kFold = 0x9e3779b1;      // odd, of 32 bits
constexpr size_t kLanes = RecordDigest::kLanes;
constexpr size_t kStripe = RecordDigest::kStripeWords;
constexpr size_t kWords = kRecordSize / 4;                              // 250
constexpr size_t kFullStripes = kWords / kStripe;                       // 15
constexpr size_t kPadded = (kWords + kStripe - 1) / kStripe * kStripe;  // 256 words
static_assert(kPadded == 256 && kWords - kFullStripes * kStripe == 10,
              "15 whole stripes, then 8 words and 2");

// A word into the digest's value: the rotation carries the high bits of the
// product down, so that no change of a byte can cancel another one's.
inline uint64_t Mix(uint64_t lane, uint64_t word) {
  uint64_t product = (lane ^ word) * kPrime;
  return product << 23 | product >> 41;
}

// A key for each 16-bit half of a record's words (splitmix64), so that no
// two places of a record are taken alike: the same change in two places, or
// two words swapped, changes the products.  Word w's halves have keys 2w
// (low) and 2w + 1, as they lie in memory on a little-endian processor.
constexpr size_t kHalves = 2 * kPadded;
constexpr std::array<uint16_t, kHalves> MakeKeys() {
  std::array<uint16_t, kHalves> keys{};
  uint64_t state = 0x9e3779b97f4a7c15;
  for (uint16_t& key : keys) {
    uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    key = static_cast<uint16_t>(z ^ (z >> 31));
  }
  return keys;
}
alignas(32) constexpr std::array<uint16_t, kHalves> kKeys = MakeKeys();

// The product of two keyed halves, as the processor makes it: the halves
// added to their keys in 16 bits, then multiplied as signed numbers.
inline uint32_t HalfProduct(uint32_t a, size_t key_a, uint32_t b, size_t key_b) {
  auto keyed = [](uint32_t half, size_t key) {
    return static_cast<int16_t>(static_cast<uint16_t>(half + kKeys[key]));
  };
  return static_cast<uint32_t>(int32_t{keyed(a, key_a)} * int32_t{keyed(b, key_b)});
}

// The products of the halves of words `a` (word `at_a` of the record) and `b`.
inline uint32_t PairProduct(uint32_t a, size_t at_a, uint32_t b, size_t at_b) {
  return HalfProduct(a & 0xffff, 2 * at_a, b & 0xffff, 2 * at_b) +
         HalfProduct(a >> 16, 2 * at_a + 1, b >> 16, 2 * at_b + 1);
}

// A record's lane into the digest's: the low half of lane and value, taken
// together, multiplied by an odd number, plus their halves swapped.  No two
// values that differ in one half give the same lane; it is made of what the
// processor does for two lanes at once (32 by 32 bits, an addition).
inline uint64_t Fold(uint64_t lane, uint64_t value) {
  uint64_t both = lane ^ value;
  return (both & 0xffffffff) * kFold + (both << 32 | both >> 32);
}

// Each lane sums its words of the stripes' first halves (low) and of their
// second halves (high), which sees any change of one word, and adds the
// products of the keyed halves of each pair, which differ where changes of
// two words would cancel in a sum.
//
// The words are taken from a copy of the record with its zeros after it, in
// loops that a compiler makes into the processor's own wider operations
// where it knows them (NEON, say).
void RecordOneByOne(const unsigned char* bytes, uint64_t lanes[kLanes]) {
  uint32_t words[kPadded] = {};
  std::memcpy(words, bytes, kRecordSize);
  uint32_t low[kLanes] = {}, high[kLanes] = {}, products[kLanes] = {};
  for (size_t at = 0; at < kPadded; at += kStripe) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      size_t at_a = at + lane, at_b = at + lane + kLanes;
      uint32_t a = words[at_a], b = words[at_b];
      low[lane] += a;
      high[lane] += b;
      products[lane] += PairProduct(a, at_a, b, at_b);
    }
  }
  for (size_t lane = 0; lane < kLanes; ++lane) {
    uint64_t sum = uint64_t{low[lane]} << 32 | high[lane];
    lanes[lane] = Fold(Fold(lanes[lane], sum), products[lane]);
  }
}

void WordByWord(const UserRecord* records, size_t count, uint64_t lanes[kLanes]) {
  for (size_t r = 0; r < count; ++r) RecordOneByOne(records[r].bytes.data(), lanes);
}

#ifdef __SSE2__
// The same, half a stripe at once: lanes 0-3, then 4-7, each half of the
// digest's lanes in two registers.
void HalfStripes(const UserRecord* records, size_t count, uint64_t lanes[kLanes]) {
  auto load = [](const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
  };
  const __m128i zero = _mm_setzero_si128(), fold = _mm_set1_epi64x(kFold);
  auto fold_in = [&](__m128i lane, __m128i value) {
    __m128i both = _mm_xor_si128(lane, value);
    return _mm_add_epi64(_mm_mul_epu32(both, fold),
                         _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
  };
  __m128i digest[4] = {load(lanes), load(lanes + 2), load(lanes + 4), load(lanes + 6)};
  for (size_t r = 0; r < count; ++r) {
    const unsigned char* bytes = records[r].bytes.data();
    __m128i low[2] = {zero, zero}, high[2] = {zero, zero}, products[2] = {zero, zero};
    auto half_stripe = [&](size_t half, __m128i a, __m128i b, const uint16_t* keys) {
      low[half] = _mm_add_epi32(low[half], a);
      high[half] = _mm_add_epi32(high[half], b);
      a = _mm_add_epi16(a, load(keys + 8 * half));
      b = _mm_add_epi16(b, load(keys + 16 + 8 * half));
      products[half] = _mm_add_epi32(products[half], _mm_madd_epi16(a, b));
    };
    for (size_t at = 0; at < kFullStripes; ++at) {
      const unsigned char* words = bytes + 4 * kStripe * at;
      const uint16_t* keys = &kKeys[2 * kStripe * at];
      half_stripe(0, load(words), load(words + 32), keys);
      half_stripe(1, load(words + 16), load(words + 48), keys);
    }
    // The last stripe: 8 words, then 2 and 6 zeros.
    const unsigned char* words = bytes + 4 * kStripe * kFullStripes;
    const uint16_t* keys = &kKeys[2 * kStripe * kFullStripes];
    half_stripe(0, load(words),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + 32)), keys);
    half_stripe(1, load(words + 16), zero, keys);
    // Lane l's sum: its low word above its high one.
    for (size_t half = 0; half < 2; ++half) {
      __m128i& first = digest[2 * half];
      __m128i& second = digest[2 * half + 1];
      first = fold_in(fold_in(first, _mm_unpacklo_epi32(high[half], low[half])),
                      _mm_unpacklo_epi32(products[half], zero));
      second = fold_in(fold_in(second, _mm_unpackhi_epi32(high[half], low[half])),
                       _mm_unpackhi_epi32(products[half], zero));
    }
  }
  for (size_t i = 0; i < 4; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * i), digest[i]);
}
#endif

#ifdef TALLIX_DIGEST_AVX2
#define TALLIX_AVX2 __attribute__((target("avx2")))

TALLIX_AVX2 inline __m256i Load(const void* at) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// Two lanes of the digest from `low`, two from `high`, in one register.
TALLIX_AVX2 inline __m256i LoadLanes(const uint64_t* low, const uint64_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

TALLIX_AVX2 inline void StoreLanes(__m256i lanes, uint64_t* low, uint64_t* high) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(lanes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(lanes, 1));
}

// Fold, four lanes at once.
TALLIX_AVX2 inline __m256i FoldIn(__m256i lane, __m256i value) {
  __m256i both = _mm256_xor_si256(lane, value);
  return _mm256_add_epi64(_mm256_mul_epu32(both, _mm256_set1_epi64x(kFold)),
                          _mm256_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The same, a stripe at once.  A register of four lanes of the digest holds
// lanes 0, 1, 4, 5 and the other 2, 3, 6, 7: the order in which the
// processor pairs the words of two registers, half by half.
TALLIX_AVX2 void WholeStripes(const UserRecord* records, size_t count,
                              uint64_t lanes[kLanes]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i first = LoadLanes(lanes, lanes + 4), second = LoadLanes(lanes + 2, lanes + 6);
  for (size_t r = 0; r < count; ++r) {
    const unsigned char* bytes = records[r].bytes.data();
    __m256i low = zero, high = zero, products = zero;
    auto stripe = [&](__m256i a, __m256i b, const uint16_t* keys) TALLIX_AVX2 {
      low = _mm256_add_epi32(low, a);
      high = _mm256_add_epi32(high, b);
      a = _mm256_add_epi16(a, Load(keys));
      b = _mm256_add_epi16(b, Load(keys + 16));
      products = _mm256_add_epi32(products, _mm256_madd_epi16(a, b));
    };
    for (size_t at = 0; at < kFullStripes; ++at) {
      const unsigned char* words = bytes + 4 * kStripe * at;
      stripe(Load(words), Load(words + 32), &kKeys[2 * kStripe * at]);
    }
    // The last stripe: 8 words, then 2 and 6 zeros.
    const unsigned char* words = bytes + 4 * kStripe * kFullStripes;
    stripe(Load(words),
           _mm256_inserti128_si256(
               zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + 32)), 0),
           &kKeys[2 * kStripe * kFullStripes]);
    first = FoldIn(FoldIn(first, _mm256_unpacklo_epi32(high, low)),
                   _mm256_unpacklo_epi32(products, zero));
    second = FoldIn(FoldIn(second, _mm256_unpackhi_epi32(high, low)),
                    _mm256_unpackhi_epi32(products, zero));
  }
  StoreLanes(first, lanes, lanes + 4);
  StoreLanes(second, lanes + 2, lanes + 6);
}

bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

Way Fastest() {
#ifdef TALLIX_DIGEST_AVX2
  if (ProcessorHasAvx2()) return Way::kAvx2;
#endif
#ifdef __SSE2__
  return Way::kSse2;
#else
  return Way::kWordByWord;
#endif
}

}  // namespace

bool RecordDigest::Has(Way way) {
  switch (way) {
    case Way::kWordByWord:
      return true;
    case Way::kSse2:
#ifdef __SSE2__
      return true;
#else
      return false;
#endif
    case Way::kAvx2:
#ifdef TALLIX_DIGEST_AVX2
      return ProcessorHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

void RecordDigest::Add(const UserRecord* records, size_t count) {
  static const Way fastest = Fastest();
  AddBy(fastest, records, count);
}

void RecordDigest::AddBy(Way way, const UserRecord* records, size_t count) {
  switch (way) {
#ifdef TALLIX_DIGEST_AVX2
    case Way::kAvx2:
      WholeStripes(records, count, lanes_);
      break;
#endif
#ifdef __SSE2__
    case Way::kSse2:
      HalfStripes(records, count, lanes_);
      break;
#endif
    default:
      WordByWord(records, count, lanes_);
      break;
  }
  records_ += count;
}

uint64_t RecordDigest::value() const {
  uint64_t value = Mix(0xcbf29ce484222325, records_);
  for (uint64_t lane : lanes_) value = Mix(value, lane);
  return value;
}

}  // namespace tallix
