#pragma once

// The description of one processing product: where its data lies, the identifier by which
// the program refers to it and its map layer, and the texts shown to the user.

#include <cstdint>
#include <filesystem>
#include <string>

namespace Tarsel::Products {

struct Product {
    // root / subfolder / name / number; the identifier is subfolder and name joined with "_".
    Product(const std::filesystem::path& root, const std::filesystem::path& subfolder, const std::string& name,
            std::int32_t number);
    // The product of one file: its folder (the separator kept) and its name without the
    // extension. Both "/" and "\" separate, a leading "C:" is a drive; nothing is read.
    explicit Product(const std::filesystem::path& file);

    std::filesystem::path folder;
    std::filesystem::path rootFolder;
    std::string name;
    std::string id;          // UTF-8
    std::string title;       // UTF-8
    std::string description; // UTF-8
    std::int32_t cellSize = 1000;
    // Set by the catalogue; 0 until then.
    std::int32_t kind = 0;
};

} // namespace Tarsel::Products
