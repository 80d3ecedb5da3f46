// A file's whole text, read and written as bytes.
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace support {

std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace support
