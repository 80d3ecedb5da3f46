// A file's whole text, read and written as bytes.
#pragma once

#include <filesystem>
#include <string>

namespace support {

std::string FileText(const std::string &path); // "" when there is no such file
void WriteFile(const std::string &path, const std::string &text);

// A new directory under /tmp for one test, removed with all it holds, read-only directories
// that the test made included.
class ScratchDirectory {
public:
  explicit ScratchDirectory(const std::string &prefix); // /tmp/PREFIX-XXXXXX
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace support
