#include "userdata/record_digest.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tallix {
namespace {

constexpr uint64_t kPrime = 0x100000001b3;  // the 64-bit FNV prime
constexpr uint32_t kFold = 0x9e3779b1;      // odd, of 32 bits
constexpr size_t kWords = kRecordSize / 4;  // words of 4 bytes

// A word into the digest's value: the rotation carries the high bits of the
// product down, so that no change of a byte can cancel another one's.
inline uint64_t Mix(uint64_t lane, uint64_t word) {
  uint64_t product = (lane ^ word) * kPrime;
  return product << 23 | product >> 41;
}

// A key for each 16-bit half of a record's words (splitmix64), so that no
// two places of a record are taken alike: the same change in two places, or
// two words swapped, changes the products.
constexpr size_t kHalves = 2 * kWords;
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
constexpr std::array<uint16_t, kHalves> kKeys = MakeKeys();

// A record is taken in stripes of 32 bytes, two rows of four 32-bit words:
// eight lanes sum the words, one each, which sees any change of one word;
// four lanes add, for the pair of words of each column, the products of
// their 16-bit halves, each half with its key added, which differ where
// changes of two words would cancel in a sum.  The processor makes all of
// one stripe's products at once.
constexpr size_t kLanes = RecordDigest::kLanes;
constexpr size_t kStripe = 2 * kLanes;  // words
constexpr size_t kStriped = kWords - kWords % kStripe;
static_assert(kLanes == 4 && kWords - kStriped == 2, "four lanes, two words left over");

inline uint32_t WordAt(const unsigned char* bytes, size_t word) {
  uint32_t value;
  std::memcpy(&value, bytes + 4 * word, sizeof value);
  return value;
}

// The product of two keyed halves, as the processor makes it: the halves
// added to their keys in 16 bits, then multiplied as signed numbers.
inline uint32_t HalfProduct(uint32_t a, size_t key_a, uint32_t b, size_t key_b) {
  auto keyed = [](uint32_t half, size_t key) {
    return static_cast<int16_t>(static_cast<uint16_t>(half + kKeys[key]));
  };
  return static_cast<uint32_t>(int32_t{keyed(a, key_a)} * int32_t{keyed(b, key_b)});
}

// The products of the halves of words `a` (at word `at_a`) and `b`.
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

// One record, word by word.
void RecordOneByOne(const unsigned char* bytes, uint64_t lanes[kLanes]) {
  uint32_t sums[kStripe] = {}, products[kLanes] = {};
  for (size_t at = 0; at < kStriped; at += kStripe) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      uint32_t a = WordAt(bytes, at + lane), b = WordAt(bytes, at + lane + kLanes);
      sums[lane] += a;
      sums[lane + kLanes] += b;
      products[lane] += PairProduct(a, at + lane, b, at + lane + kLanes);
    }
  }
  // The two words past the stripes: the first column of a stripe of two.
  uint32_t a = WordAt(bytes, kStriped), b = WordAt(bytes, kStriped + 1);
  sums[0] += a;
  sums[kLanes] += b;
  products[0] += PairProduct(a, kStriped, b, kStriped + 1);
  for (size_t lane = 0; lane < kLanes; ++lane) {
    uint64_t sum = uint64_t{sums[lane]} << 32 | sums[lane + kLanes];
    lanes[lane] = Fold(Fold(lanes[lane], sum), products[lane]);
  }
}

#ifdef __SSE2__
// The same, a stripe at once, the digest's lanes held in two registers.
void RecordsAtOnce(const UserRecord* records, size_t count, uint64_t lanes[kLanes]) {
  auto load = [](const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
  };
  const __m128i zero = _mm_setzero_si128(), fold = _mm_set1_epi64x(kFold);
  // The two words past the stripes, and their keys, in the first lane.
  const __m128i last_a_key = _mm_cvtsi32_si128(static_cast<int>(
                    kKeys[2 * kStriped] | uint32_t{kKeys[2 * kStriped + 1]} << 16)),
                last_b_key = _mm_cvtsi32_si128(static_cast<int>(
                    kKeys[2 * kStriped + 2] | uint32_t{kKeys[2 * kStriped + 3]} << 16));
  auto fold_in = [&](__m128i lane, __m128i value) {
    __m128i both = _mm_xor_si128(lane, value);
    return _mm_add_epi64(_mm_mul_epu32(both, fold),
                         _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
  };
  __m128i first = load(lanes), second = load(lanes + 2);  // lanes 0, 1 and 2, 3
  for (size_t r = 0; r < count; ++r) {
    const unsigned char* bytes = records[r].bytes.data();
    __m128i low = zero, high = zero, products = zero;
    for (size_t at = 0; at < kStriped; at += kStripe) {
      __m128i a = load(bytes + 4 * at), b = load(bytes + 4 * at + 16);
      low = _mm_add_epi32(low, a);
      high = _mm_add_epi32(high, b);
      a = _mm_add_epi16(a, load(&kKeys[2 * at]));
      b = _mm_add_epi16(b, load(&kKeys[2 * at + 2 * kLanes]));
      products = _mm_add_epi32(products, _mm_madd_epi16(a, b));
    }
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(WordAt(bytes, kStriped)));
    __m128i b = _mm_cvtsi32_si128(static_cast<int>(WordAt(bytes, kStriped + 1)));
    low = _mm_add_epi32(low, a);
    high = _mm_add_epi32(high, b);
    products = _mm_add_epi32(products, _mm_madd_epi16(_mm_add_epi16(a, last_a_key),
                                                      _mm_add_epi16(b, last_b_key)));
    // Lane l's sum: its word of the first row above that of the second.
    first = fold_in(fold_in(first, _mm_unpacklo_epi32(high, low)),
                    _mm_unpacklo_epi32(products, zero));
    second = fold_in(fold_in(second, _mm_unpackhi_epi32(high, low)),
                     _mm_unpackhi_epi32(products, zero));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2), second);
}
#endif

}  // namespace

void RecordDigest::Add(const UserRecord* records, size_t count) {
#ifdef __SSE2__
  RecordsAtOnce(records, count, lanes_);
  records_ += count;
#else
  AddWordByWord(records, count);
#endif
}

void RecordDigest::AddWordByWord(const UserRecord* records, size_t count) {
  for (size_t r = 0; r < count; ++r) RecordOneByOne(records[r].bytes.data(), lanes_);
  records_ += count;
}

uint64_t RecordDigest::value() const {
  uint64_t value = Mix(0xcbf29ce484222325, records_);
  for (uint64_t lane : lanes_) value = Mix(value, lane);
  return value;
}

}  // namespace tallix
