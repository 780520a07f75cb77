#include "ModuleSearch.h"

#include "ExtensionModuleImpl.h"

#include <Core/ErrorCode.h>
#include <Platform/Logger.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ZR::Extensions {

namespace fs = std::filesystem;

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

// Status of a path, following links; false when it does not exist, and any other
// failure raised.
bool Exists(const fs::path& path, fs::file_status* status = nullptr) {
    std::error_code ec;
    const fs::file_status found = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error("status", path, ec);
    if (status != nullptr)
        *status = found;
    return !ec && fs::exists(found);
}

bool IsUnder(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue;
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

void CheckOwnerAndMode(const fs::path& module, const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw fs::filesystem_error("lstat", path, std::error_code(errno, std::generic_category()));
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        throw std::runtime_error("Module " + module.string() + " is refused: " + path.string() +
                                 " is not owned by root or the current user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw std::runtime_error("Module " + module.string() + " is refused: " + path.string() +
                                 " is writable by group or others");
}

} // namespace

void CheckModuleIsTrusted(const fs::path& root, const fs::path& modulePath) {
    const fs::path realRoot = fs::canonical(root);
    const fs::path realModule = fs::canonical(modulePath);
    if (!IsUnder(realModule, realRoot))
        throw std::runtime_error("Module " + modulePath.string() + " is refused: it resolves to " +
                                 realModule.string() + ", outside the search folder " + realRoot.string());
    for (fs::path path = realModule;; path = path.parent_path()) {
        CheckOwnerAndMode(modulePath, path);
        if (path == realRoot || path == path.parent_path())
            break;
    }
}

std::string FileSha256(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot read " + path.string());
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    std::vector<char> buffer(1 << 16);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = file.gcount();
        if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
    if (file.bad())
        throw std::runtime_error("Cannot read " + path.string());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

void AddModulesFromPath(Interfaces::IExtensionContext* context, const char* folder, const char* reserved) {
    Core::CheckNotNull(folder);
    Core::CheckNotNull(reserved);
    Core::CheckNotNull(context);

    const fs::path folderPath = fs::path(std::string(folder));
    fs::file_status folderStatus;
    if (!Exists(folderPath, &folderStatus)) {
        const std::string text =
            "Failed load extensions from the folder " + std::string(folder) + " as it does not exists";
        Log(Platform::Logger::LevelFatal, __func__, __LINE__, text);
        throw std::runtime_error(text);
    }
    Log(Platform::Logger::LevelDebug, __func__, __LINE__, "Searching for modules in folder " + std::string(folder));

    // Libraries are loaded by absolute path only.
    const fs::path searchFolder = fs::absolute(folderPath).lexically_normal();
    std::vector<fs::path> candidates;
    fs::path root = searchFolder;
    if (!fs::is_directory(folderStatus)) {
        candidates.push_back(searchFolder);
        root = searchFolder.parent_path();
    } else {
        for (const fs::directory_entry& entry : fs::directory_iterator(searchFolder)) {
            fs::file_status status;
            if (Exists(entry.path(), &status) && fs::is_directory(status))
                candidates.push_back(entry.path());
        }
    }

    std::uint32_t loaded = 0;
    std::uint32_t failed = 0;
    std::uint32_t skipped = 0;
    for (const fs::path& candidate : candidates) {
        fs::file_status status;
        const bool isFile = Exists(candidate, &status) && !fs::is_directory(status);
        const fs::path modulePath = isFile ? candidate : candidate / (candidate.filename().string() + ".so");
        if (!Exists(modulePath))
            continue;
        try {
            CheckModuleIsTrusted(root, modulePath);
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                "Loading module " + modulePath.string() + " (SHA-256: " + FileSha256(modulePath) + ")");
            Core::Ptr<Platform::Interfaces::IDll> module =
                Core::MakeObject<impl::ExtensionModuleImpl>(modulePath.string());
            if (module->HasSymbol("ZRExt_CreateExtensionHost")) {
                Core::CallChecked([&](Core::IErrorCode** error) { return context->AddModule(module.GetRaw(), error); });
                ++loaded;
            } else {
                ++skipped;
            }
        } catch (const std::runtime_error& e) {
            ++failed;
            Log(Platform::Logger::LevelError, __func__, __LINE__, e.what());
        }
    }
    Log(Platform::Logger::LevelInfo, __func__, __LINE__,
        "[MODULES] Loaded: " + std::to_string(loaded) + ", Failed: " + std::to_string(failed) +
            ", Skipped: " + std::to_string(skipped));
}

} // namespace ZR::Extensions
