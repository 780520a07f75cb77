#pragma once

// Starts a Python test server that prints its port on its first line of output.

#include <ZrTesting/ServerOutput.h>

#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace ZrTesting {

// Ends a server StartPythonServer left running and reaps it; sets pid to 0.
inline void StopPythonServer(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = 0;
}

// Runs /usr/bin/python3 with the arguments, reads the port from the first line the server
// prints and leaves it running as pid; 0 (and pid 0) when it could not be started.
inline int StartPythonServer(std::vector<std::string> args, pid_t& pid) {
    pid = 0;
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    DetachFromTestOutput(&actions, {2});
    args.insert(args.begin(), "/usr/bin/python3");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        pid = 0;
        return 0;
    }
    // A server that prints no port within a minute is not waited for.
    std::string line;
    char c = 0;
    pollfd ready{fds[0], POLLIN, 0};
    while (poll(&ready, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    const int port = std::atoi(line.c_str());
    if (port == 0)
        StopPythonServer(pid);
    return port;
}

} // namespace ZrTesting
