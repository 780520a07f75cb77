/*
 * Keeps a random key for the current user in a file under the configuration folder and hands it
 * out as a SecretKey. LoadOrCreateInstallationSecret reads the file or, if there is none, makes a
 * key and publishes it under the final name in one step; LoadInstallationSecret refuses to create
 * one. A SecretKey holds the key as hexadecimal text in a secure string and turns it back into
 * bytes only while Use runs. The local buffers for key bytes and digits are Wiped objects, cleared
 * on return and on exceptions alike.
 */
#include <Platform/Secrets.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Platform::Secrets {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";
// The file holds the key as 64 lower-case hexadecimal digits and a line end.
constexpr std::size_t SecretFileSize = 2 * SecretKeySize + 1;

// Only the lower-case digits the file is written with.
int HexValue(char c) noexcept { return c >= 'A' && c <= 'F' ? -1 : Core::HexDigitValue(c); }

// Hexadecimal text to bytes; false when the text is not exactly one key.
bool DecodeHex(const char* text, std::size_t length, SecretKeyBytes& bytes) noexcept {
    if (length != 2 * SecretKeySize)
        return false;
    // Two digits make one byte: "0a" gives 0 * 16 + 10 = 10 and "ff" gives 255. A bad digit stops
    // the loop, so after false the output may be partly filled.
    for (std::size_t i = 0; i < SecretKeySize; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

[[noreturn]] void ThrowSystem(int code, const std::string& what) {
    throw std::runtime_error(what + ": " + std::generic_category().message(code));
}

// Owns one descriptor. It accepts a negative value, so the result of open can go straight in and
// be tested through Get. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// Wipes a buffer of secret bytes when it goes.
template <class Buffer>
class Wiped {
public:
    Wiped() = default;
    // A plain memset on a dying buffer may be optimised away; OPENSSL_cleanse is made not to be.
    ~Wiped() { OPENSSL_cleanse(Value.data(), Value.size()); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    Buffer Value{};
};

// Takes XDG_CONFIG_HOME if it is absolute, then HOME, then the home folder from the user database.
// Relative values are passed over, since they would move the secret with the working directory.
// HOME=/home/u gives /home/u/.config.
std::filesystem::path ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return config;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = ::getpwuid(::geteuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        throw std::runtime_error("No configuration folder for the workspace secret: neither XDG_CONFIG_HOME nor HOME "
                                 "names an absolute folder!");
    return std::filesystem::path(home) / ".config";
}

// Creates the folder and those above it that are missing, each readable by the user only.
void MakeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // This overload does not throw. An error counts as "not a folder", and mkdir below then
    // reports the real cause.
    if (std::filesystem::is_directory(folder, error))
        return;
    // Parents are made first. The parent of "/" is "/" itself, and the comparison ends the
    // recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        MakeFolder(folder.parent_path());
    // EEXIST is accepted because another process may create the same folder between the test and
    // this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        ThrowSystem(errno, Core::StringFormat("Cannot create the folder %s", folder.string()));
}

// Reads the key of an existing secret file; false when there is none.
bool ReadSecretFile(const std::filesystem::path& path, SecretKeyBytes& bytes) {
    // O_NOFOLLOW makes open fail if the last part of the path is a symbolic link.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        // Only a missing file gives false. Other failures throw, so that
        // LoadOrCreateInstallationSecret does not go on to make a new key while an unreadable one
        // exists.
        if (errno == ENOENT)
            return false;
        ThrowSystem(errno, Core::StringFormat("Cannot open the workspace secret file %s", path.string()));
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        ThrowSystem(errno, Core::StringFormat("Cannot read the workspace secret file %s", path.string()));
    // The checks use the open descriptor and so concern the very file that is read below. 077
    // covers the bits of group and others: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and is
    // refused.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        throw std::runtime_error(Core::StringFormat(
            "The workspace secret file %s must be a regular file of the current user that no one else can read or "
            "write!",
            path.string()));
    // One byte more than a valid file holds, so that a longer file shows. It fills all 66 bytes,
    // leaves at least 65 after the line end is dropped, and DecodeHex refuses that length.
    Wiped<std::array<char, SecretFileSize + 1>> text;
    std::size_t length = 0;
    // read may return less than asked for, so it is repeated until the end of the file or a full
    // buffer.
    while (length < text.Value.size()) {
        const ssize_t count = ::read(file.Get(), text.Value.data() + length, text.Value.size() - length);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystem(errno, Core::StringFormat("Cannot read the workspace secret file %s", path.string()));
        }
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    // The line end is optional: 64 digits with or without it are accepted.
    if (length > 0 && text.Value[length - 1] == '\n')
        --length;
    if (!DecodeHex(text.Value.data(), length, bytes))
        throw std::runtime_error(Core::StringFormat(
            "The workspace secret file %s is damaged: it does not hold one key. Secrets stored under it cannot be "
            "read without it.",
            path.string()));
    return true;
}

// write may take only part of the data: if 40 of 65 bytes go out, the next round offers the
// remaining 25. An interrupted call is repeated.
void WriteAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystem(errno, Core::StringFormat("Cannot write the workspace secret file %s", path.string()));
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

// Writes a new key into a private temporary file and links it under the final name,
// so that the file is never seen half written and a concurrent first use keeps the
// key that was linked first. False when another process was first.
bool CreateSecretFile(const std::filesystem::path& path, const SecretKeyBytes& bytes) {
    // The temporary file lies beside the final one because a hard link cannot cross file systems.
    // mkostemp replaces the X characters in place, so pattern holds the real name only after the
    // call.
    std::string pattern = path.string() + ".XXXXXX";
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.Get() < 0)
        ThrowSystem(errno, Core::StringFormat("Cannot create the workspace secret file %s", path.string()));
    const std::filesystem::path temporary = pattern;
    // Removes the temporary name on every way out. After a successful link the file lives on under
    // its final name. The struct refers to temporary, which is declared before it and so outlives
    // it.
    struct Remove {
        const std::filesystem::path& Path;
        ~Remove() { ::unlink(Path.c_str()); }
    } removeTemporary{temporary};
    // Sets the mode whatever the umask is, so that the file passes the permission check in
    // ReadSecretFile.
    if (::fchmod(file.Get(), 0600) != 0)
        ThrowSystem(errno, Core::StringFormat("Cannot protect the workspace secret file %s", path.string()));
    Wiped<std::array<char, SecretFileSize>> text;
    for (std::size_t i = 0; i < SecretKeySize; ++i) {
        // The high half of the byte comes first, as DecodeHex expects: 0xa7 becomes "a7".
        text.Value[2 * i] = HexDigits[bytes[i] >> 4];
        text.Value[2 * i + 1] = HexDigits[bytes[i] & 0x0f];
    }
    text.Value[SecretFileSize - 1] = '\n';
    WriteAll(file.Get(), text.Value.data(), text.Value.size(), path);
    // The content must be on disk before the final name exists; otherwise a crash could leave that
    // name on an empty or partial key.
    if (::fsync(file.Get()) != 0)
        ThrowSystem(errno, Core::StringFormat("Cannot write the workspace secret file %s", path.string()));
    // link fails with EEXIST where rename would replace the target, and so a key already in use is
    // not overwritten.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        ThrowSystem(errno, Core::StringFormat("Cannot create the workspace secret file %s", path.string()));
    }
    // Syncing the folder makes the new name itself last through a crash. The key is already linked
    // by now, so a failure here is not reported.
    FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
    return true;
}

} // namespace

// Consumes its argument: the caller's bytes are wiped once the digits are made, even if a later
// step throws, and must not be used afterwards.
SecretKey SecretKey::FromBytes(SecretKeyBytes& bytes) {
    Wiped<std::array<char, 2 * SecretKeySize>> text;
    for (std::size_t i = 0; i < SecretKeySize; ++i) {
        text.Value[2 * i] = HexDigits[bytes[i] >> 4];
        text.Value[2 * i + 1] = HexDigits[bytes[i] & 0x0f];
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    ::Data::String plain(text.Value.data(), text.Value.size());
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    const bool made = Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), nullptr);
    // Cleared before the result is checked, so that the failure path passes through here too.
    plain.GetRaw()->Clear();
    if (!made || !secure)
        throw std::runtime_error("Cannot protect the workspace secret in memory!");
    return SecretKey(std::move(secure));
}

// Makes a key that is not written to any file.
SecretKey SecretKey::Random() {
    Wiped<SecretKeyBytes> bytes;
    if (RAND_priv_bytes(bytes.Value.data(), static_cast<int>(bytes.Value.size())) != 1) {
        // OpenSSL keeps errors in a queue per thread; entries left there could be taken for the
        // failure of a later, unrelated call.
        ERR_clear_error();
        throw std::runtime_error("The random number generator failed to make a workspace secret!");
    }
    return FromBytes(bytes.Value);
}

// Lends the key to the callback for the length of the call. The bytes are wiped when Use ends,
// also when the callback throws, so the callback must not keep the reference.
void SecretKey::Use(const std::function<void(const SecretKeyBytes&)>& use) const {
    Core::Ptr<::Data::Interfaces::IString> plain;
    Core::CallChecked([&](Core::IErrorCode** e) { return m_text->GetText(plain.GetAddressOf(), e); });
    if (!plain)
        throw std::runtime_error("The workspace secret cannot be read!");
    Wiped<SecretKeyBytes> bytes;
    const char* text = plain->GetUtf8();
    const bool decoded = text != nullptr && DecodeHex(text, static_cast<std::size_t>(plain->GetLength()), bytes.Value);
    // The text is cleared as soon as it is decoded, before the callback runs and before a decoding
    // failure is thrown.
    plain->Clear();
    if (!decoded)
        throw std::runtime_error("The workspace secret cannot be read!");
    use(bytes.Value);
}

std::filesystem::path InstallationSecretPath() { return ConfigHome() / "Zerith" / "WorkspaceSecret"; }

SecretKey LoadOrCreateInstallationSecret() {
    const std::filesystem::path path = InstallationSecretPath();
    Wiped<SecretKeyBytes> bytes;
    if (ReadSecretFile(path, bytes.Value))
        return SecretKey::FromBytes(bytes.Value);
    MakeFolder(path.parent_path());
    if (RAND_priv_bytes(bytes.Value.data(), static_cast<int>(bytes.Value.size())) != 1) {
        ERR_clear_error();
        throw std::runtime_error("The random number generator failed to make a workspace secret!");
    }
    // If another process linked its key first, that key is read over the one just made, so both
    // processes end up with the same secret. The throw is reached only if the file is gone again
    // by the second read.
    if (!CreateSecretFile(path, bytes.Value) && !ReadSecretFile(path, bytes.Value))
        throw std::runtime_error(Core::StringFormat("Cannot read the workspace secret file %s", path.string()));
    return SecretKey::FromBytes(bytes.Value);
}

// For callers that need the existing key: a newly made one could not open secrets stored under the
// old, so a missing file is an error here.
SecretKey LoadInstallationSecret() {
    const std::filesystem::path path = InstallationSecretPath();
    Wiped<SecretKeyBytes> bytes;
    if (!ReadSecretFile(path, bytes.Value))
        throw std::runtime_error(Core::StringFormat(
            "The workspace secret file %s does not exist: secrets stored under it cannot be read without it.",
            path.string()));
    return SecretKey::FromBytes(bytes.Value);
}

} // namespace Platform::Secrets
