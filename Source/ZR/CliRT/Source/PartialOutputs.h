#pragma once

#include <filesystem>

namespace ZR::Cli {

// A file or folder that a run is writing. While the object lives, SIGINT and SIGTERM remove
// it (a folder with what it holds, a file with the journals a database writer keeps beside
// it) and then end the process as the signal would. A signal that the process ignores or
// handles itself is left to it.
class PartialOutput {
public:
    enum class Kind { File, Folder };

    PartialOutput(const std::filesystem::path& path, Kind kind);
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

private:
    int m_slot = -1;
};

} // namespace ZR::Cli
