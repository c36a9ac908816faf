#include "bulletin/header.h"

#include "bulletin/logo.h"

#include <string>

namespace tallix {
namespace {

// The picture, as it shows on screen rows 1 to 7 (cyan lettering, magenta
// tags, blue rules with cyan accents, the frame's edge in column 79):
//
//    _______    ____    __        __        _____   ___   ___
//   |__   __|  / __ \  |  |      |  |      |_   _|  \  \ /  /
//      | |    / /__\ \ |  |      |  |        | |     \  \/  /           nmb
//      |_|   /_/    \_\|  |____  |  |____  |_____|  /__/\__\           stats
//  -- ---- --------- -=- ---------------------------- -- -=- ---- --- - ----- ---.
//    top uploaders & downloaders of the board                            v1.0   |
//  -- ------- ---- -=- -------------- ------ ---------- -- -=- -- tlx --- ------'
//
// Every chunk but the last ends by saving the cursor and every chunk but the
// first begins by restoring it, so the line ends between them leave no mark.
// Rows are reached by placing the cursor at column 1, never by a line end.
// The picture starts with an explicit home: not every terminal homes the
// cursor on a clear screen.
constexpr const char* kParts[kHeaderChunks + 4] = {
    // 1
    "\x1b"
    "[?7h\x1b"
    "[40m\x1b"
    "[2J\x1b"
    "[1;1H  \x1b"
    "[36m_______\x1b"
    "[4C____\x1b"
    "[4C__\x1b"
    "[8C__\x1b"
    "[8C_____   ___   __\x1b"
    "[s",
    // 2
    "\x1b"
    "[u_\x1b"
    "[2;1H |__   __|  / __ \\  |  |\x1b"
    "[6C|  |\x1b"
    "[6C|_   _|  \\  \\ /  /\x1b"
    "[3;1H\x1b"
    "[4C\x1b"
    "[s",
    // 3
    "\x1b"
    "[u| |\x1b"
    "[4C/ /__\\ \\ |  |\x1b"
    "[6C|  |\x1b"
    "[8C| |\x1b"
    "[5C\\  \\/  /\x1b"
    "[12C\x1b"
    "[35mnmb\x1b"
    "[4;1H\x1b"
    "[4C\x1b"
    "[s",
    // 4
    "\x1b"
    "[u\x1b"
    "[36m|_|   /_/\x1b"
    "[4C\\_\\|  |____  |  |____  |_____|  /__/\\__\\\x1b"
    "[12C\x1b"
    "[35mst\x1b"
    "[s",
    // 5
    "\x1b"
    "[uats\x1b"
    "[5;1H\x1b"
    "[34m-- ---- --------- \x1b"
    "[36m-=- \x1b"
    "[34m-----------\x1b"
    "[s",
    // 6
    "\x1b"
    "[u----------------- -- \x1b"
    "[36m-=- \x1b"
    "[34m---- --- - ----- ---.\x1b"
    "[s",
    // 7: the subject goes between these two halves
    "\x1b"
    "[u\x1b"
    "[6;1H  \x1b"
    "[36m",
    "\x1b"
    "[s",
    // 8: the cursor's move to "v1.0" goes between these two halves
    "\x1b"
    "[u\x1b"
    "[",
    "C\x1b"
    "[35mv1.0   \x1b"
    "[34m|\x1b"
    "[7;1H-- ------- ---- \x1b"
    "[36m-=- \x1b"
    "[s",
    // 9
    "\x1b"
    "[u\x1b"
    "[34m-------------- ------ ---------- -- \x1b"
    "[36m-=- \x1b"
    "[34m-- \x1b"
    "[s",
    // 10
    "\x1b"
    "[u\x1b"
    "[36mtlx \x1b"
    "[34m--- ------\x1b"
    "[36m-\x1b"
    "[34m'\x1b"
    "[8;1H  \x1b"
    "[37mNr  ",
    // the left list's title, then the cursor's move to the middle bar
    "C\x1b"
    "[s",
    // 11: the right list's title goes between these two halves
    "\x1b"
    "[u\x1b"
    "[34m|  \x1b"
    "[37m",
    "\x1b"
    "[9;1H \x1b"
    "[34m---.- -------- -------------- ------\x1b"
    "[s",
    // 12
    "\x1b"
    "[u ---|- -------- -------------- ----- --- -\x1b"
    "[0m",
};

}  // namespace

// Chunks 7, 8, 10 and 11 (indexes 6, 7, 9 and 10) are made of two parts
// each.
constexpr int kSubjectChunk = 6;
constexpr int kMoveChunk = 7;
constexpr int kLeftTitleChunk = 9;
constexpr int kRightTitleChunk = 10;
// The left title starts in column 7; the middle bar stands in column 42.
constexpr size_t kLeftTitleRoom = 35;
// The subject of the all-time lists ends in column 42; "v1.0" is 29 columns on.
constexpr size_t kMoveAfterBoardSubject = 29;

std::string HeaderChunk(int i, std::string_view subject, std::string_view left_title,
                        std::string_view right_title, std::string_view heading) {
  if (i < kSubjectChunk) return kParts[i];
  if (i == kSubjectChunk)
    return std::string(kParts[6]).append(heading).append(" ").append(subject).append(
        kParts[7]);
  if (i == kMoveChunk) {
    // A shorter heading leaves "v1.0" where it stands.
    size_t move = kMoveAfterBoardSubject + kBoardSubject.size() + kBytesHeading.size() -
                  heading.size() - subject.size();
    return std::string(kParts[8]).append(std::to_string(move)).append(kParts[9]);
  }
  if (i < kLeftTitleChunk) return kParts[i + 2];
  if (i == kLeftTitleChunk) {
    size_t move = kLeftTitleRoom - left_title.size();
    return std::string(kParts[11])
        .append(left_title)
        .append("\x1b[")
        .append(std::to_string(move))
        .append(kParts[12]);
  }
  if (i == kRightTitleChunk)
    return std::string(kParts[13]).append(right_title).append(kParts[14]);
  return kParts[i + 4];
}

RunError WriteHeader(BulletinWriter& writer, std::string_view subject,
                     const RankedList& left, const RankedList& right,
                     std::string_view heading, const Logo* logo) {
  if (logo != nullptr) {
    for (const std::string& chunk :
         LogoHeaderChunks(*logo, subject, left.title, right.title, heading)) {
      if (RunError error = writer.WriteText(chunk)) return error;
      if (RunError error = writer.EndLine()) return error;
    }
    return RunError{};
  }
  for (int i = 0; i < kHeaderChunks; ++i) {
    if (RunError error =
            writer.WriteText(HeaderChunk(i, subject, left.title, right.title, heading)))
      return error;
    if (RunError error = writer.EndLine()) return error;
  }
  return RunError{};
}

}  // namespace tallix
