#include "userdata/record_digest.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tallix {
namespace {

constexpr uint64_t kPrime = 0x100000001b3;  // the 64-bit FNV prime
constexpr size_t kWords = kRecordSize / 4;  // words of 4 bytes

// A word into a lane: the rotation carries the high bits of the product
// down, so that no change of a byte can cancel another one's further on.
inline uint64_t Mix(uint64_t lane, uint64_t word) {
  uint64_t product = (lane ^ word) * kPrime;
  return product << 23 | product >> 41;
}

// A key for each word of a record (splitmix64), so that no two words of a
// record are taken alike: the same change in two places, or two words
// swapped, changes the products.
constexpr std::array<uint32_t, kWords> MakeKeys() {
  std::array<uint32_t, kWords> keys{};
  uint64_t state = 0x9e3779b97f4a7c15;
  for (uint32_t& key : keys) {
    uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    key = static_cast<uint32_t>(z ^ (z >> 31));
  }
  return keys;
}
constexpr std::array<uint32_t, kWords> kKeys = MakeKeys();

// A record is taken in stripes of eight words: lane l sums words l and
// l + 4 of each, and adds the product of the two, each with its key added
// (one multiplication of 32 by 32 bits, which the processor makes for
// several lanes at once).  The sums see any change of one word; the
// products differ where changes of two words would cancel in the sums.
constexpr size_t kLanes = RecordDigest::kLanes;
constexpr size_t kStripe = 2 * kLanes;
constexpr size_t kStriped = kWords - kWords % kStripe;
static_assert(kLanes == 4 && kWords - kStriped == 2, "four lanes, two words left over");

struct Stripes {
  uint32_t sums[kStripe] = {};
  uint64_t products[kLanes] = {};
};

inline uint32_t WordAt(const unsigned char* bytes, size_t word) {
  uint32_t value;
  std::memcpy(&value, bytes + 4 * word, sizeof value);
  return value;
}

void StripesOneByOne(const unsigned char* bytes, Stripes* out) {
  for (size_t at = 0; at < kStriped; at += kStripe) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      uint32_t a = WordAt(bytes, at + lane), b = WordAt(bytes, at + lane + kLanes);
      out->sums[lane] += a;
      out->sums[lane + kLanes] += b;
      uint32_t keyed_a = a + kKeys[at + lane], keyed_b = b + kKeys[at + lane + kLanes];
      out->products[lane] += uint64_t{keyed_a} * keyed_b;
    }
  }
}

#ifdef __SSE2__
// The same sums and products, four lanes at once.
void StripesAtOnce(const unsigned char* bytes, Stripes* out) {
  auto load = [](const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
  };
  __m128i low = _mm_setzero_si128(), high = low, even = low, odd = low;
  for (size_t at = 0; at < kStriped; at += kStripe) {
    __m128i a = load(bytes + 4 * at), b = load(bytes + 4 * at + 16);
    low = _mm_add_epi32(low, a);
    high = _mm_add_epi32(high, b);
    a = _mm_add_epi32(a, load(&kKeys[at]));
    b = _mm_add_epi32(b, load(&kKeys[at + kLanes]));
    even = _mm_add_epi64(even, _mm_mul_epu32(a, b));  // lanes 0 and 2
    odd = _mm_add_epi64(odd, _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out->sums), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out->sums + kLanes), high);
  uint64_t lanes[kLanes];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), even);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2), odd);
  out->products[0] = lanes[0];
  out->products[1] = lanes[2];
  out->products[2] = lanes[1];
  out->products[3] = lanes[3];
}
#endif

}  // namespace

void RecordDigest::Add(const UserRecord* records, size_t count) {
#ifdef __SSE2__
  AddEach(records, count, true);
#else
  AddEach(records, count, false);
#endif
}

void RecordDigest::AddWordByWord(const UserRecord* records, size_t count) {
  AddEach(records, count, false);
}

void RecordDigest::AddEach(const UserRecord* records, size_t count, bool at_once) {
  for (size_t r = 0; r < count; ++r) {
    const unsigned char* bytes = records[r].bytes.data();
    Stripes stripes;
#ifdef __SSE2__
    if (at_once) StripesAtOnce(bytes, &stripes);
#endif
    if (!at_once) StripesOneByOne(bytes, &stripes);
    uint32_t a = WordAt(bytes, kStriped), b = WordAt(bytes, kStriped + 1);
    stripes.sums[0] += a;
    stripes.sums[kLanes] += b;
    stripes.products[0] += uint64_t{a + kKeys[kStriped]} * (b + kKeys[kStriped + 1]);
    // Into the digest in the order of the records.
    for (size_t lane = 0; lane < kLanes; ++lane) {
      uint64_t sum = uint64_t{stripes.sums[lane]} << 32 | stripes.sums[lane + kLanes];
      lanes_[lane] = Mix(Mix(lanes_[lane], sum), stripes.products[lane]);
    }
  }
  records_ += count;
}

uint64_t RecordDigest::value() const {
  uint64_t value = Mix(0xcbf29ce484222325, records_);
  for (uint64_t lane : lanes_) value = Mix(value, lane);
  return value;
}

}  // namespace tallix
