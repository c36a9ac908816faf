// One 1000-byte record of USERS.DAT, as the run reads it.  Numbers are
// little-endian; every byte not named here passes through untouched.
//
//   offset  width  field
//        0  1+L    Name: length byte L (0 to 255), then L bytes
//      215  4      Calls              (signed 32-bit)
//      227  4      UploadedFiles      (signed 32-bit)
//      231  4      DownloadedFiles    (signed 32-bit)
//      235  8      UploadedBytes      (IEEE double)
//      243  8      DownloadedBytes    (IEEE double)
//      259  4      MessagesPosted     (signed 32-bit)
//      403  1      ExcludeFlag        (0 ranks the user; anything else keeps them out)
#ifndef TALLIX_USERDATA_USER_RECORD_H_
#define TALLIX_USERDATA_USER_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tallix {

inline constexpr size_t kRecordSize = 1000;

struct UserRecord {
  enum Offset : size_t {
    kName = 0,
    kCalls = 215,
    kUploadedFiles = 227,
    kDownloadedFiles = 231,
    kUploadedBytes = 235,
    kDownloadedBytes = 243,
    kMessagesPosted = 259,
    kExcludeFlag = 403,
  };

  std::array<unsigned char, kRecordSize> bytes{};

  std::string_view Name() const {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + 1, bytes[0]);
  }
  int32_t Calls() const { return Int32At(kCalls); }
  int32_t UploadedFiles() const { return Int32At(kUploadedFiles); }
  int32_t DownloadedFiles() const { return Int32At(kDownloadedFiles); }
  double UploadedBytes() const { return DoubleAt(kUploadedBytes); }
  double DownloadedBytes() const { return DoubleAt(kDownloadedBytes); }
  // The byte counts as their raw IEEE bits.  Code that must tell a signalling
  // NaN from a quiet one reads these: on 32-bit x86 a double returned from a
  // call travels in an x87 register, and loading it there quiets the NaN.
  uint64_t UploadedBytesBits() const { return Uint64At(kUploadedBytes); }
  uint64_t DownloadedBytesBits() const { return Uint64At(kDownloadedBytes); }
  int32_t MessagesPosted() const { return Int32At(kMessagesPosted); }
  uint8_t ExcludeFlag() const { return bytes[kExcludeFlag]; }

  // Little-endian, written out byte by byte so that the compiler makes one
  // load of it; inline, as the totals pass takes six of each record.
  uint32_t Uint32At(size_t offset) const {
    const unsigned char* p = &bytes[offset];
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
           uint32_t{p[3]} << 24;
  }
  int32_t Int32At(size_t offset) const { return static_cast<int32_t>(Uint32At(offset)); }
  uint64_t Uint64At(size_t offset) const {
    return uint64_t{Uint32At(offset)} | uint64_t{Uint32At(offset + 4)} << 32;
  }
  // Inline, so that where it is inlined the value goes straight from the
  // record to its use without an x87 return register in between.
  double DoubleAt(size_t offset) const {
    uint64_t bits = Uint64At(offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // For the board generator and tests.  SetName keeps the first 255 bytes.
  void SetName(std::string_view name);
  void SetInt32At(size_t offset, int32_t value);
  void SetDoubleAt(size_t offset, double value);
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_USER_RECORD_H_
