#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ZrTesting {

// One line of a case file under Testing/Data/<domain>/: its fields and where it stands.
struct CaseLine {
    std::string File;
    int Line = 0;
    std::vector<std::string> Fields;

    // "file:line", for failure messages that name their case.
    std::string Where() const { return File + ":" + std::to_string(Line); }
};

// The folder of a domain's case files: under $ZR_TESTING_DATA_DIR when set, else
// under the link "TestingData" that the build puts beside the test programs.
inline std::filesystem::path CaseFolder(std::string_view domain) {
    if (const char* folder = std::getenv("ZR_TESTING_DATA_DIR"); folder != nullptr && *folder != '\0')
        return std::filesystem::path(folder) / domain;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TestingData" / domain;
}

// "\0", "\n", "\t", "\\" in a field; a field that is exactly "\e" is the empty text.
inline std::string DecodeCaseField(std::string_view field) {
    if (field == "\\e")
        return std::string();
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        switch (field[++i]) {
        case '0': text += '\0'; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case '\\': text += '\\'; break;
        default: throw std::runtime_error("unknown escape in case field: " + std::string(field));
        }
    }
    return text;
}

// The cases of one file: fields separated by runs of tabs, blank lines and lines
// starting with '#' skipped.
inline std::vector<CaseLine> ReadCaseFile(const std::filesystem::path& path) {
    std::ifstream input(path);
    if (!input)
        throw std::runtime_error("cannot open case file " + path.string());
    std::vector<CaseLine> cases;
    std::string line;
    for (int number = 1; std::getline(input, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        CaseLine current;
        current.File = path.filename().string();
        current.Line = number;
        std::size_t position = 0;
        while (position < line.size()) {
            const std::size_t end = std::min(line.find('\t', position), line.size());
            current.Fields.push_back(DecodeCaseField(std::string_view(line).substr(position, end - position)));
            position = line.find_first_not_of('\t', end);
        }
        cases.push_back(std::move(current));
    }
    return cases;
}

// The cases of every file with the extension in a domain's folder, files in name order.
inline std::vector<CaseLine> ReadCaseFiles(std::string_view domain, std::string_view extension) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(CaseFolder(domain)))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<CaseLine> cases;
    for (const auto& file : files) {
        auto more = ReadCaseFile(file);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    if (cases.empty())
        throw std::runtime_error("no cases in " + CaseFolder(domain).string());
    return cases;
}

} // namespace ZrTesting
