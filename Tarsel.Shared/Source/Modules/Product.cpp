#include <Tarsel/Products/Product.h>

#include <string_view>

namespace Tarsel::Products {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Where the file name starts: after the last separator, else after a drive prefix.
std::size_t FileNameStart(std::string_view text) {
    const std::size_t separator = text.find_last_of("/\\");
    if (separator != std::string_view::npos)
        return separator + 1;
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    return drive ? 2 : 0;
}

// The name without its extension; ".", ".." and names whose only dot leads keep theirs.
std::string_view Stem(std::string_view fileName) {
    if (fileName == "." || fileName == "..")
        return fileName;
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return fileName;
    return fileName.substr(0, dot);
}

} // namespace

Product::Product(const std::filesystem::path& root, const std::filesystem::path& subfolder, const std::string& name,
                 std::int32_t number)
    : folder(root / subfolder / name / std::to_string(number)), rootFolder(root), name(name), cellSize(number) {
    id = (subfolder / name).string();
    for (char& c : id)
        if (IsSeparator(c))
            c = '_';
    title = id;
}

Product::Product(const std::filesystem::path& file) {
    const std::string text = file.string();
    const std::size_t start = FileNameStart(text);
    rootFolder = text.substr(0, start);
    id = std::string(Stem(std::string_view(text).substr(start)));
    folder = rootFolder;
    title = id;
}

} // namespace Tarsel::Products
