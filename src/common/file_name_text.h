#pragma once
// File names are bytes; the page and JSON take only UTF-8 text.
#include <string>
#include <string_view>

namespace kiv {

bool isUtf8(std::string_view bytes);

// A file name or path as text: unchanged when it is UTF-8; else read in the encoding that
// G_FILENAME_ENCODING names, else as GB18030 (what Chinese archives and older disks were
// written in), else with each unreadable byte replaced by U+FFFD. For showing and naming only:
// the text may not lead back to the file.
std::string fileNameText(const std::string& bytes);

}  // namespace kiv
