#pragma once

#include <ZrTesting/TempFolder.h>

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PixmillTesting {

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a program with its arguments (no shell) and collects its standard output.
inline CommandResult RunCommand(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    CommandResult result;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("Cannot run " + arguments.front());
    }
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string PeerScript() { return std::string(PIXMILL_TEST_DATA) + "/../Peer/gdal_peer.py"; }

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline rapidjson::Document ParseJson(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (document.HasParseError())
        throw std::runtime_error("Invalid JSON: " + text.substr(0, 200));
    return document;
}

// The pixels of an image held in memory, row after row.
inline std::vector<std::uint8_t> PixelsOf(Pixmill::IImage* image) {
    std::size_t rowBytes = static_cast<std::size_t>(image->GetWidth()) * image->GetSamplesPerPixel() *
                           (image->GetBitsPerSample() / 8);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < image->GetHeight(); ++y) {
        const std::uint8_t* row = image->GetData(0, y);
        if (row == nullptr)
            throw std::runtime_error("No pixel data");
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    return pixels;
}

inline std::string LastError() {
    Core::Ptr<Core::IErrorCode> error;
    if (!Pixmill_GetLastError(error.GetAddressOf()))
        return std::string();
    return std::string(error->GetMessage(), error->GetLength());
}

} // namespace PixmillTesting
