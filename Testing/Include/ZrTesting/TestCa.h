/*
 * Builds a throwaway certificate folder by running openssl step by step, and hands out paths into
 * it. The helper functions do the file work and start the child process, and the class calls them
 * in a fixed order from its constructor. Any step that fails throws, so an instance that exists
 * has all its files. Callers normally share one instance, whose folder lasts until the process
 * ends.
 */
#pragma once

// A certificate authority for tests, made with the openssl command line. No test framework
// here: benchmarks include it too.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace ZrTesting {

namespace test_ca_detail {

// A file that cannot be opened gives an empty string, not an exception, so a failure message can
// quote a log that was never written.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Small writes stay in the stream's buffer until here. Without the flush, a full disk would
    // show only in the destructor, which reports nothing.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

inline std::filesystem::path MakeTemporaryFolder(const char* stem) {
    // mkdtemp needs six X at the very end and overwrites them in place, hence the writable string:
    // "zr-test-ca-" under /tmp becomes /tmp/zr-test-ca- and six characters of its choice. The
    // caller has to remove the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

// Runs the openssl command line in `folder` (no shell, output to a file there); throws with
// its output when it fails.
inline void RunOpenSsl(const std::filesystem::path& folder, std::vector<std::string> args) {
    // The full path serves as both program and argv[0], as posix_spawn does not search PATH. The
    // subcommand thereby moves to args[1], which the failure message names.
    args.insert(args.begin(), "/usr/bin/openssl");
    const std::filesystem::path log = folder / "openssl.log";
    // The log is opened for appending, so an earlier command's output would otherwise turn up in
    // this one's error.
    std::filesystem::remove(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order added: stderr can join the log only once descriptor 1 is open
    // on it, and the rest are closed last.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Keeps the child from inheriting the process's other open files and sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change until the spawn has
    // returned.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number and need not set errno.
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start openssl");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal counts as failed too; the exit status means something only after a
    // normal exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl " + args[1] + " failed: " + ReadWholeFile(log));
}

} // namespace test_ca_detail

// A test CA and certificates it signed for localhost and 127.0.0.1, plus one that nobody
// vouches for; shared by every server of the process and removed at exit. Clients trust
// the CA through SSL_CERT_FILE.
class TestCa {
public:
    TestCa() : m_folder(test_ca_detail::MakeTemporaryFolder("zr-test-ca-")) {
        // The destructor does not run for an object whose constructor throws, so the folder is
        // removed here before the error goes on.
        try {
            Create();
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
            throw;
        }
    }
    ~TestCa() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::filesystem::path& CaFile() const noexcept { return m_caFile; }
    std::filesystem::path ServerCertificate() const { return m_folder / "server.pem"; }
    std::filesystem::path ServerKey() const { return m_folder / "server.key"; }
    std::filesystem::path UntrustedCertificate() const { return m_folder / "untrusted.pem"; }
    std::filesystem::path UntrustedKey() const { return m_folder / "untrusted.key"; }

    // Made on the first call, which waits for all the openssl runs. If that throws, the next call
    // tries again with a new folder.
    static TestCa& Instance() {
        static TestCa certificates;
        return certificates;
    }

private:
    // The order matters: configuration files and keys first, then the CA's certificate, then the
    // request, which the CA signs.
    void Create() {
        using test_ca_detail::RunOpenSsl;
        using test_ca_detail::WriteWholeFile;
        const std::filesystem::path& f = m_folder;
        m_caFile = f / "ca.pem";
        // Own configuration files, so the system's openssl.cnf adds nothing.
        WriteWholeFile(f / "ca.cnf", "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n"
                                     "[dn]\nCN = ZR Test CA\n"
                                     "[ext]\nbasicConstraints = critical,CA:TRUE\n"
                                     "keyUsage = critical,keyCertSign,cRLSign\n"
                                     "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always\n");
        WriteWholeFile(f / "server.cnf", "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = localhost\n");
        // Kept apart from server.cnf because the extensions are added at signing, through
        // -extfile. Clients match the host against subjectAltName, so both the name and the
        // address stand there.
        WriteWholeFile(f / "server.ext", "basicConstraints = critical,CA:FALSE\n"
                                         "keyUsage = critical,digitalSignature\n"
                                         "extendedKeyUsage = serverAuth\n"
                                         "subjectAltName = DNS:localhost,IP:127.0.0.1\n"
                                         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid,issuer\n");
        // Same names and usages as the server's certificate but signed with its own key, so a
        // client that refuses it does so for the issuer, not for a wrong host.
        WriteWholeFile(f / "untrusted.cnf", "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n"
                                            "[dn]\nCN = localhost\n"
                                            "[ext]\nbasicConstraints = critical,CA:FALSE\n"
                                            "keyUsage = critical,digitalSignature\n"
                                            "extendedKeyUsage = serverAuth\n"
                                            "subjectAltName = DNS:localhost,IP:127.0.0.1\n");
        const auto p = [&f](const char* name) { return (f / name).string(); };
        const std::vector<std::string> ecKey{"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"};

        auto genKey = [&](const char* name) {
            std::vector<std::string> args{"genpkey"};
            args.insert(args.end(), ecKey.begin(), ecKey.end());
            args.insert(args.end(), {"-out", p(name)});
            RunOpenSsl(f, args);
        };
        genKey("ca.key");
        genKey("server.key");
        genKey("untrusted.key");
        // With -x509 the request is signed with its own key at once, which makes this the root.
        RunOpenSsl(f, {"req", "-x509", "-new", "-config", p("ca.cnf"), "-key", p("ca.key"), "-days", "5", "-sha256",
                       "-out", p("ca.pem")});
        RunOpenSsl(f, {"req", "-new", "-config", p("server.cnf"), "-key", p("server.key"), "-sha256", "-out",
                       p("server.csr")});
        // Needs ca.pem, ca.key and server.csr from the steps above. -CAcreateserial makes the
        // serial number file, which a fresh folder lacks.
        RunOpenSsl(f,
                   {"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                    "-CAcreateserial", "-days", "5", "-sha256", "-extfile", p("server.ext"), "-out", p("server.pem")});
        RunOpenSsl(f, {"req", "-x509", "-new", "-config", p("untrusted.cnf"), "-key", p("untrusted.key"), "-days", "5",
                       "-sha256", "-out", p("untrusted.pem")});
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_caFile;
};

} // namespace ZrTesting
