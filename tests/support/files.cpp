// A file's whole text, read and written as bytes.
#include "support/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace support {

// A missing or unreadable file leaves the stream without data, so the result is "" and cannot be
// told from that of an empty file.
std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

ScratchDirectory::ScratchDirectory(const std::string &prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real path
  // afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  // The walk enters a directory only on increment, after the loop body has made it writable and
  // searchable. Without that, remove_all could not delete the entries of a read-only one.
  for (auto entry = std::filesystem::recursive_directory_iterator(path_, error);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
    if (entry->is_directory() && !entry->is_symlink())
      chmod(entry->path().c_str(), 0755);
  std::filesystem::remove_all(path_, error);
}

} // namespace support
