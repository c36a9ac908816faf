// tallix-io-floor DATA_DIR: the file operations of a run of tallix on the
// board in DATA_DIR, after a run of tallix there (io_floor.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/io_floor.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace tallix;
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: tallix-io-floor DATA_DIR (after a run of tallix there)\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  std::ifstream in(dir + "NMB-TLIX.ANS", std::ios::binary);
  std::stringstream bulletin;
  bulletin << in.rdbuf();
  if (int number = IoFloor(HostFileSystem(), dir, bulletin.str())) {
    std::fprintf(stderr, "tallix-io-floor: failed with %d\n", number);
    return 1;
  }
  return 0;
}
