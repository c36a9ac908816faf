/*
 * Stores names and numbers in a record's raw bytes, low byte first on any host, at offsets the
 * caller must keep inside the record.
 */
#include "userdata/user_record.h"

#include <cstring>

namespace tallix {
namespace {

void PutLittleEndian(unsigned char* p, int width, uint64_t value) {
  for (int i = 0; i < width; ++i, value >>= 8) p[i] = static_cast<unsigned char>(value);
}

}  // namespace

void UserRecord::SetName(std::string_view name) {
  // The length has one byte, so a 300-byte name is cut to 255.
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
