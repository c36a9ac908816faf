#include "bench/io_floor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/memory_file_system.h"
#include "testing/run_outcome.h"

namespace tallix {
namespace {

// The calls of a file system, as kinds of operation on files.
std::vector<std::string> Calls(const MemoryFileSystem& fs) {
  std::vector<std::string> calls;
  for (const FaultPlan::Call& call : fs.faults().log())
    calls.push_back(std::to_string(static_cast<int>(call.op)) + " " + call.path);
  return calls;
}

// The floor makes exactly the calls of a run whose record files move one
// record per call: the same kinds, on the same files, in the same order.
// That run is what the runs in blocks are held against (fault_sweep_test).
TEST(IoFloorTest, MakesTheCallsOfARun) {
  for (int users : {3, 12, 40}) {
    std::vector<BoardUser> board;
    for (int i = 1; i <= users; ++i)
      board.push_back({"Caller " + std::to_string(i), 1000.0 * ((i * 7) % users),
                       500.0 * i, i % 5 == 0});
    MemoryFileSystem run;
    run.AddDirectory("DATA");
    run.AddFile("DATA/USERS.DAT", Board(board));
    MemoryFileSystem floor = run;
    NoInterrupt none;
    ASSERT_EQ(RunOn(run, {"DATA"}, none, nullptr, /*record_block=*/1).status, 0);
    std::string bulletin = run.Find("DATA/NMB-TLIX.ANS")->bytes;
    ASSERT_EQ(IoFloor(floor, "DATA/", bulletin), kOk);
    EXPECT_EQ(Calls(floor), Calls(run)) << users << " users";
    EXPECT_EQ(floor.Find("DATA/TOP.TMP")->bytes, run.Find("DATA/TOP.TMP")->bytes);
    EXPECT_EQ(floor.Find("DATA/NMB-TLIX.ANS")->bytes, bulletin);
  }
}

}  // namespace
}  // namespace tallix
