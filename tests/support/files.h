// A file's whole text, read and written as bytes.
#pragma once

#include <string>

namespace support {

std::string FileText(const std::string &path); // "" when there is no such file
void WriteFile(const std::string &path, const std::string &text);

} // namespace support
