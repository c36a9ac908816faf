// For tests: user files written down as tables of users, and what a
// bulletin shows of its bytes.
#ifndef TALLIX_TESTING_BOARD_H_
#define TALLIX_TESTING_BOARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "userdata/user_record.h"

namespace tallix {

struct BoardUser {
  std::string name;
  double uploaded = 0;
  double downloaded = 0;
  uint8_t exclude = 0;
  int32_t calls = 0;
  int32_t uploaded_files = 0;
  int32_t downloaded_files = 0;
  int32_t messages = 0;
};

// The record of a user; its last byte, which nothing reads, holds the
// user's number on the board (from 1), so that whole records can be told
// apart wherever they travel.
UserRecord RecordOf(const BoardUser& user, int number = 0);
// The 1000 bytes of a record, as a user file holds them.
std::string RecordBytes(const UserRecord& record);
// A user file of these users, in this order.
std::string Board(const std::vector<BoardUser>& users);
// The records of a user file that the ranking takes: ExcludeFlag 0.
std::string Ranked(const std::string& users);
// What a bulletin shows: its bytes without the colour sequences.
//
//   "\x1b[37m  01\x1b[0;34m|" -> "  01|"
std::string Visible(const std::string& text);

}  // namespace tallix

#endif  // TALLIX_TESTING_BOARD_H_
