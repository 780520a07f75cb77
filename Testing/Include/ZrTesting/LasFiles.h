#pragma once

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZrTesting {

// Writes a LAS file with the test-side writer (Testing/Data/Las/las_writer.py); arguments as on its command line.
inline void WriteLasFile(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/python3", (CaseFolder("Las") / "las_writer.py").string(), path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (RunCommand(command).status != 0)
        throw std::runtime_error("las_writer.py failed for " + path);
}

// The same, with the arguments in one text separated by spaces.
inline void WriteLasFile(const std::string& path, const std::string& arguments) {
    std::istringstream words(arguments);
    std::vector<std::string> list;
    for (std::string word; words >> word;)
        list.push_back(word);
    WriteLasFile(path, list);
}

// numpy's decoding of the file's points (Testing/Data/Las/las_numpy.py), one line per point.
inline std::vector<std::string> NumpyPointLines(const std::string& path) {
    const CommandResult result = RunCommand({"/usr/bin/python3", (CaseFolder("Las") / "las_numpy.py").string(), path});
    if (result.status != 0)
        throw std::runtime_error("las_numpy.py failed for " + path);
    std::vector<std::string> lines;
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

} // namespace ZrTesting
