#pragma once

#include <filesystem>
#include <string>

namespace ZR::Cli {

// A file or folder that a run is writing. While the object lives, SIGINT, SIGTERM, SIGHUP
// and SIGQUIT remove it (a folder with what it holds, a file with the journals a database
// writer keeps beside it) and then end the process as the signal would. A signal that the process ignores or
// handles itself is left to it.
class PartialOutput {
public:
    enum class Kind { File, Folder };

    PartialOutput(const std::filesystem::path& path, Kind kind);
    // Watches nothing until Watch: an output named before it is made cannot be left by a
    // signal that comes between its making and its watching.
    explicit PartialOutput(Kind kind);
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    // Watches `path` instead of what was watched; an empty path watches nothing.
    void Watch(const std::filesystem::path& path);

private:
    int m_slot = -1;
};

// Makes a new folder `prefix` followed by random characters, watched from before it exists.
// Returns its path, or an empty path with errno set.
std::filesystem::path MakeWatchedFolder(const std::string& prefix, PartialOutput& partial);

} // namespace ZR::Cli
