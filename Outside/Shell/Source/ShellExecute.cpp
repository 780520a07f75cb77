#include <Outside/Shell/ShellApi.h>

#include <Core/StringFunctions.h>
#include <Core/Utf.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::mutex g_openerMutex;
std::string g_opener = "xdg-open";

std::string Text(LPCWSTR text) {
    if (text == nullptr)
        return {};
    std::u16string_view view(text);
    return Core::Utf::ToUtf8(view);
}

bool IsWebAddress(const std::string& text) {
    auto startsWith = [&](std::string_view prefix) {
        return text.size() >= prefix.size() &&
               Core::EqualsIgnoreCase(std::string_view(text).substr(0, prefix.size()), prefix);
    };
    return startsWith("http://") || startsWith("https://");
}

HINSTANCE Result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// How long the opener is given to fail: a desktop's opener hands the file on and ends at once,
// one that finds no way to open it ("xdg-open: no method available") ends with an error; one
// still running after this has started a viewer in its own process.
constexpr int OpenerVerdictMilliseconds = 3000;

// The shell error for an opener that ended, by xdg-open's exit codes: 2 is a missing file, the
// others (3 no tool found, 4 the action failed, a signal) leave the file unopened.
std::intptr_t OpenerResult(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 42;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        return SE_ERR_FNF;
    return SE_ERR_NOASSOC;
}

// Waits for the process up to the opener's verdict time: its shell result when it ended, else
// none (its exit is then collected in the background).
std::optional<std::intptr_t> WaitForOpener(pid_t pid) {
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        pollfd ended{descriptor, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&ended, 1, OpenerVerdictMilliseconds)) < 0 && errno == EINTR) {
        }
        ::close(descriptor);
        if (ready <= 0)
            return std::nullopt;
    }
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, descriptor >= 0 ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done != pid)
        return std::nullopt;
    return OpenerResult(status);
}

std::intptr_t Spawn(const std::vector<std::string>& arguments, const std::string& directory, bool opener = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool search = arguments.front().find('/') == std::string::npos;
    const int error = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        if (error == EACCES || error == EPERM)
            return SE_ERR_ACCESSDENIED;
        if (error == ENOENT)
            return search ? SE_ERR_NOASSOC : SE_ERR_FNF;
        if (error == ENOMEM)
            return SE_ERR_OOM;
        return SE_ERR_NOASSOC;
    }
    if (opener)
        if (const std::optional<std::intptr_t> verdict = WaitForOpener(pid))
            return *verdict;
    // The started program is not waited for; its exit is collected in the background.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 42;
}

} // namespace

extern "C" {

HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    const std::string target = Text(file);
    const std::string arguments = Text(parameters);
    const std::string folder = Text(directory);
    if (target.empty())
        return Result(SE_ERR_FNF);
    if (!folder.empty()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return Result(SE_ERR_PNF);
    }
    std::string opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = g_opener;
    }
    if (IsWebAddress(target))
        return Result(Spawn({opener, target}, folder, true));
    std::string path = target;
    if (!folder.empty() && path.front() != '/')
        path = folder + "/" + path;
    if (path.front() != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof(cwd)) == nullptr)
            return Result(SE_ERR_PNF);
        path = std::string(cwd) + "/" + path;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Result(errno == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
    if (S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        std::vector<std::string> argv{path};
        if (!arguments.empty())
            argv.push_back(arguments);
        return Result(Spawn(argv, folder));
    }
    return Result(Spawn({opener, path}, folder, true));
}

void ZRShell_SetOpener(const char* program) {
    std::lock_guard lock(g_openerMutex);
    g_opener = program != nullptr && program[0] != '\0' ? program : "xdg-open";
}

} // extern "C"
