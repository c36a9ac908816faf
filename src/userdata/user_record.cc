#include "userdata/user_record.h"

#include <cstring>

namespace tallix {
namespace {

// Written out byte by byte so that the compiler makes one load of it.
uint32_t LittleEndian32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

uint64_t LittleEndian64(const unsigned char* p) {
  return uint64_t{LittleEndian32(p)} | uint64_t{LittleEndian32(p + 4)} << 32;
}

void PutLittleEndian(unsigned char* p, int width, uint64_t value) {
  for (int i = 0; i < width; ++i, value >>= 8) p[i] = static_cast<unsigned char>(value);
}

}  // namespace

int32_t UserRecord::Int32At(size_t offset) const {
  return static_cast<int32_t>(LittleEndian32(&bytes[offset]));
}

uint64_t UserRecord::Uint64At(size_t offset) const {
  return LittleEndian64(&bytes[offset]);
}

void UserRecord::SetName(std::string_view name) {
  if (name.size() > 255) name = name.substr(0, 255);
  bytes[0] = static_cast<unsigned char>(name.size());
  std::memcpy(&bytes[1], name.data(), name.size());
}

void UserRecord::SetInt32At(size_t offset, int32_t value) {
  PutLittleEndian(&bytes[offset], 4, static_cast<uint32_t>(value));
}

void UserRecord::SetDoubleAt(size_t offset, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutLittleEndian(&bytes[offset], 8, bits);
}

}  // namespace tallix
