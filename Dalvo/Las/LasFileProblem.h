#pragma once

// What keeps a file from being shown, in words for the user: the point view shows LAS 1.0
// to 1.4 files of point formats 0 to 5. The readers' own texts stay what they are; these
// are said beside them, naming the file.

#include <optional>
#include <string>

namespace LasFileProblem {

// Why the file cannot be shown, or none when nothing in it says so.
std::optional<std::string> WhyNotShown(const std::string& path);

// The text for a compressed LAS (LAZ) file: that it is not read, and how to decompress it.
std::string CompressedText(const std::string& path);

// A message box's text for a file that failed: the file, the reason in plain words (one is
// found in the file when it can be, else the reader's text stands alone) and the reader's
// text after it, except for a compressed file, whose plain reason stands alone.
std::string Describe(const std::string& path, const std::string& readerText);

} // namespace LasFileProblem
