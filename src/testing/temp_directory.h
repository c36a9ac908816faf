// For tests: a fresh directory under the system's temporary directory (or
// under `parent`), removed with all it holds.
#ifndef TALLIX_TESTING_TEMP_DIRECTORY_H_
#define TALLIX_TESTING_TEMP_DIRECTORY_H_

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tallix {

class TempDirectory {
 public:
  explicit TempDirectory(const std::string& parent = "/tmp") {
    std::string pattern = parent + "/tallix-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // New bytes in the same file, as a board saves it in a later tick of the
  // file system's clock: the modification time one second past the one it
  // had.  Timestamps are only as fine as the kernel's clock on many systems,
  // so a save within the same tick may show in no stamp (the run's digest of
  // what it read covers that); a test cannot bet on the clock moving.
  void Rewrite(const std::string& name, const std::string& bytes) const {
    const auto before = std::filesystem::last_write_time(Path(name));
    Write(name, bytes);
    std::filesystem::last_write_time(Path(name), before + std::chrono::seconds(1));
  }
  // The names in the directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  std::string path_;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_TEMP_DIRECTORY_H_
