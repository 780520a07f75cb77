#pragma once

// CTest waits until every copy of a test's output is closed, so a server that a crashed
// test leaves behind must not hold it: servers read nothing and write their messages to
// a log of their own.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace ZrTesting {

// The log the servers of every test program of this user append to (one per user: a
// file another user made in the temporary folder cannot be opened).
inline const std::string& ServerLogPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("zr-test-servers-" + std::to_string(getuid()) + ".log")).string();
    return path;
}

// Standard input from /dev/null and, for each of the given descriptors, the server log.
inline void DetachFromTestOutput(posix_spawn_file_actions_t* actions, std::initializer_list<int> toLog) {
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    for (const int fd : toLog)
        posix_spawn_file_actions_addopen(actions, fd, ServerLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
}

} // namespace ZrTesting
