#include "platform/error_words.h"

#include <string>

#include "platform/error.h"

namespace tallix {
namespace {

struct Words {
  DosError number;
  const char* words;
};

// The numbers an open gives, as error.h names them.
const Words kOpenFailures[] = {
    {kFileNotFound, "no such file (or not a regular file)"},
    {kPathNotFound, "no such directory"},
    {kTooManyOpenFiles, "too many open files"},
    // The open check opens USERS.DAT for reading and writing, as DOS opened
    // it for the board: a refusal says so.
    {kAccessDenied,
     "read-only or permission denied: tallix must be able to read and write it, as the "
     "board does"},
    {kInvalidHandle, "invalid handle"},
    {kNotEnoughMemory, "not enough memory"},
    {kWriteProtected, "write-protected: the file system is read-only"},
    {kUnknownUnit, "unknown unit"},
    {kDriveNotReady, "drive not ready: the device or its medium is gone"},
    {kUnknownCommand, "unknown command to the device"},
    {kDataError, "data error on the medium"},
    {kBadRequestLength, "bad request length"},
    {kSeekError, "seek error"},
    {kUnknownMedium, "unknown medium type"},
    {kSectorNotFound, "sector not found"},
    {kOutOfPaper, "printer out of paper"},
    {kWriteFault, "write fault"},
    {kReadFault, "read fault: an input/output error"},
    {kGeneralFailure, "general failure of the host"},
};

}  // namespace

std::string OpenFailureWords(DosError number) {
  for (const Words& entry : kOpenFailures) {
    if (entry.number == number) return entry.words;
  }
  return "error " + std::to_string(number.number());
}

}  // namespace tallix
