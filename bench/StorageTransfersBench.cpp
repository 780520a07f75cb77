// Uploads and downloads of the storage client against the stand-in service on
// 127.0.0.1: 1 GiB in 1,000 files and in one file, against curl moving the same
// container bytes; the synchronisation of an unchanged 100k-file tree against a bare
// stat walk. Before timing, a folder synchronised up and back down is checked to
// equal its source with sha256sum over both trees.
// ZR_BENCH_STORAGE_MB (default 1024) and ZR_BENCH_STORAGE_TREE (default 100000) shrink
// the inputs for a quick run.
#include <ZrTesting/DdaTestSupport.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/String.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/StorageServer.h>
#include <ZrTesting/TempFolder.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Client = Core::Ptr<ZR::Interfaces::IStorageServices2>;

// Unset and empty variables both give the fallback. Text that does not start with a number makes
// stoull throw, which ends the setup instead of running with a wrong size.
std::uint64_t EnvOr(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::stoull(text) : fallback;
}

// The generator comes in by reference and moves on from file to file, so successive files differ
// in content. Data goes out in blocks of 64 KiB with the last one cut: 100,000 bytes are written
// as 65,536 and then 34,464. A size of 0 leaves an empty file.
void WriteRandom(const fs::path& path, std::uint64_t size, std::mt19937_64& random) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(65536 / 8);
    for (std::uint64_t left = size; left > 0;) {
        for (auto& word : block)
            word = random();
        const std::uint64_t n = std::min<std::uint64_t>(left, 65536);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// A non-zero result covers both a shell that could not be started and a command that failed.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string Capture(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("failed: " + command);
    char buffer[4096];
    // The output is read to its end before pclose, because a child with a full pipe would
    // otherwise block and pclose waits for the child.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return output;
}

// The sorted "hash  relative path" lines of a tree.
std::string TreeSums(const fs::path& root) {
    // Changing into the root first makes the paths relative, so equal trees in different places
    // give equal text. The sort is needed because find lists entries in directory order, which may
    // differ between two copies.
    return Capture("cd '" + root.string() + "' && find . -type f -print0 | sort -z | xargs -0 sha256sum");
}

Client Connect(const std::string& address) {
    Core::Ptr<ZR::Interfaces::IStorageServices> client;
    Core::ErrorCode error;
    const Data::String text(address);
    if (!ZRCore_CreateHttpStorageClientInstance(text.GetRaw(), client.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    return client.Cast<ZR::Interfaces::IStorageServices2>();
}

// The error is taken by reference on purpose: callers pass the call that fills it as the first
// argument, and the message is read here after that call has finished.
void Check(bool ok, const Core::ErrorCode& error) {
    if (!ok)
        throw std::runtime_error(std::string(error.GetMessage()));
}

// Members are destroyed in reverse order: the client goes first, then the server, and last the
// folder that holds the server's files. Reordering them would remove the folder under a server
// that still exists.
struct Setup {
    ZrTesting::TempFolder Folder;
    std::unique_ptr<ZrTesting::StorageServer> Server;
    // The variable counts MiB; the shift turns it into bytes, so 1024 becomes 1,073,741,824.
    std::uint64_t Bytes = EnvOr("ZR_BENCH_STORAGE_MB", 1024) << 20;
    std::uint64_t TreeFiles = EnvOr("ZR_BENCH_STORAGE_TREE", 100000);
    Client Storage;

    Setup() {
        fs::create_directories(Folder.Path() / "server");
        Server = std::make_unique<ZrTesting::StorageServer>(ZR_STORAGE_SERVER_SCRIPT, Folder.Path() / "server");
        if (!Server->Start())
            throw std::runtime_error("the stand-in service did not start");
        Storage = Connect(Server->Address());
        std::mt19937_64 random(89);
        // The files are spread over ten folders: i = 123 becomes many/3/f123.bin. The integer
        // division makes each 1,073,741 bytes by default, so the thousand files together are 824
        // bytes short of Bytes.
        for (int i = 0; i < 1000; ++i)
            WriteRandom(Folder.Path() / "many" / std::to_string(i % 10) / ("f" + std::to_string(i) + ".bin"),
                        Bytes / 1000, random);
        WriteRandom(Folder.Path() / "one" / "big.bin", Bytes, random);
        // Small files of a few digits each, a hundred folders deep in breadth: i = 12345 goes to
        // tree/45/t12345 and holds its own number.
        for (std::uint64_t i = 0; i < TreeFiles; ++i) {
            const fs::path file = Folder.Path() / "tree" / std::to_string(i % 100) / ("t" + std::to_string(i));
            fs::create_directories(file.parent_path());
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before the next one is begun.
            std::ofstream(file) << i;
        }

        // A folder synchronised up, then down into an empty folder, equals its source.
        Core::ErrorCode error;
        Check(Storage->_abi_SyncFolder((Folder.Path() / "many").c_str(), ConflictResolveStrategy::KeepLocal,
                                       ZR::Api::Services::SyncFileComparison::TimeModified, error.GetAddressOf()),
              error);
        fs::create_directories(Folder.Path() / "back");
        Check(Storage->_abi_SyncFolder((Folder.Path() / "back").c_str(), ConflictResolveStrategy::KeepRemote,
                                       ZR::Api::Services::SyncFileComparison::TimeModified, error.GetAddressOf()),
              error);
        // Comparing the server's own files as well shows that the data really passed through the
        // service. It also fixes the layout: a synchronised folder's content lies directly under
        // the server's root, while the uploads below go into a subfolder given by name.
        if (TreeSums(Folder.Path() / "many") != TreeSums(Folder.Path() / "back") ||
            TreeSums(Folder.Path() / "many") != TreeSums(Server->Files()))
            throw std::runtime_error("the synchronised trees differ");
        // Both trees go, so that the uploads below start from an empty server and the listings
        // hold just the files of the given name.
        fs::remove_all(Folder.Path() / "back");
        fs::remove_all(Server->Files());

        // The containers curl sends: what the client would send for the same files.
        for (const char* name : {"many", "one"}) {
            Check(Storage->_abi_UploadFiles((Folder.Path() / name).c_str(), name, true, false,
                                            ZR::Api::Services::SyncFileComparison::TimeModified, error.GetAddressOf()),
                  error);
            Core::Ptr<Data::Interfaces::IObjectList> paths;
            // The same list of paths serves twice: it selects what goes into the container and,
            // written as JSON, becomes the request body of the curl download.
            Check(Storage->_abi_ListFiles(name, true, paths.GetAddressOf(), error.GetAddressOf()), error);
            Core::Ptr<Platform::Interfaces::IStream> stream;
            Check(Storage->_abi_DownloadToStream(paths.GetRaw(), stream.GetAddressOf(), true, error.GetAddressOf()),
                  error);
            std::ofstream out(Folder.Path() / (std::string(name) + ".container"), std::ios::binary);
            const Platform::IO::Stream body(stream);
            std::vector<char> buffer(1 << 20);
            // Read returns 0 at the end of the stream. Copying in pieces of 1 MiB means this loop
            // does not hold the whole container in memory.
            while (const std::uint64_t n = body.Read(buffer.data(), buffer.size()))
                out.write(buffer.data(), static_cast<std::streamsize>(n));
            std::string json = "[";
            // Builds an array such as ["a","b"], with a comma before each path but the first. The
            // paths are inserted without escaping, so the file names made above must stay free of
            // quotes and backslashes.
            for (std::size_t i = 0; i < paths->GetCount(); ++i)
                json += std::string(i ? "," : "") + "\"" +
                        Data::String::ToStdString(dynamic_cast<Data::Interfaces::IString*>(paths->GetAt(i))) + "\"";
            std::ofstream(Folder.Path() / (std::string(name) + ".json")) << json << "]";
        }
    }
};

// The setup is built on the first call, by whichever benchmark runs first, and then shared.
// Benchmarks call this before their loop, which keeps the long preparation out of the timing. If
// the constructor throws, the next call tries again.
Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_ClientUpload(benchmark::State& state, const char* name) {
    Setup& setup = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        // The previous upload is removed with the clock stopped. With the files still there, the
        // comparison by modification time could find them unchanged and leave little to transfer.
        fs::remove_all(setup.Server->Files() / name);
        state.ResumeTiming();
        Core::ErrorCode error;
        Check(setup.Storage->_abi_UploadFiles((setup.Folder.Path() / name).c_str(), name, true, false,
                                              ZR::Api::Services::SyncFileComparison::TimeModified,
                                              error.GetAddressOf()),
              error);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Bytes));
}

// The curl counterpart sends the container saved by the setup. --fail turns an HTTP error into a
// non-zero exit, so Run throws instead of timing a refused request. The empty Expect header stops
// curl from waiting for a go-ahead before the body, and -X POST replaces the PUT that
// --upload-file implies.
void BM_CurlUpload(benchmark::State& state, const char* name) {
    Setup& setup = Shared();
    // Streamed from the file (--data-binary reads it whole, and refuses one beyond 1 GiB).
    const std::string command = "/usr/bin/curl -sS --fail -o /dev/null -H 'Content-Type: application/octet-stream' "
                                "-H 'Expect:' -X POST --upload-file '" +
                                (setup.Folder.Path() / (std::string(name) + ".container")).string() + "' '" +
                                setup.Server->Address() + "/upload?fileComparison=TimeModified'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(setup.Server->Files() / name);
        state.ResumeTiming();
        // The time includes starting a shell and curl, which weighs more the smaller the input is
        // set.
        Run(command);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Bytes));
}

void BM_ClientDownload(benchmark::State& state, const char* name) {
    Setup& setup = Shared();
    const fs::path target = setup.Folder.Path() / "download";
    for (auto _ : state) {
        state.PauseTiming();
        // The target is shared by both inputs and emptied untimed, so that each pass writes the
        // full set of files.
        fs::remove_all(target);
        state.ResumeTiming();
        Core::ErrorCode error;
        Check(setup.Storage->_abi_DownloadFiles(name, target.c_str(), true, false,
                                                ZR::Api::Services::SyncFileComparison::TimeModified,
                                                error.GetAddressOf()),
              error);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Bytes));
}

void BM_CurlDownload(benchmark::State& state, const char* name) {
    Setup& setup = Shared();
    // curl writes the container to a file: the same bytes reach the disk.
    const std::string command = "/usr/bin/curl -sS --fail -o '" + (setup.Folder.Path() / "curl.out").string() +
                                "' -H 'Content-Type: application/json' "
                                "--data-binary @'" +
                                (setup.Folder.Path() / (std::string(name) + ".json")).string() + "' '" +
                                setup.Server->Address() + "/download?ignoreSha=True'";
    // Nothing has to be cleared between passes: curl overwrites the same output file.
    for (auto _ : state)
        Run(command);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.Bytes));
}

void BM_SyncUnchangedTree(benchmark::State& state) {
    Setup& setup = Shared();
    // The server keeps the same tree under its root: the synchronisation finds nothing to do.
    static const bool copied = [&] {
        // Guarded by the static because the library may call this function several times while it
        // settles the number of iterations. The root itself must be gone before the copy: cp then
        // creates it as the tree, whereas with an existing root it would put the tree one level
        // deeper and the two sides would not match.
        fs::remove_all(setup.Server->Files());
        // cp keeps the modification times, so that both sides are equal.
        Run("cp -a '" + (setup.Folder.Path() / "tree").string() + "' '" + setup.Server->Files().string() + "'");
        return true;
    }();
    (void)copied;
    for (auto _ : state) {
        Core::ErrorCode error;
        Check(setup.Storage->_abi_SyncFolder((setup.Folder.Path() / "tree").c_str(), ConflictResolveStrategy::Manual,
                                             ZR::Api::Services::SyncFileComparison::TimeModified, error.GetAddressOf()),
              error);
    }
    // Counted in files, as in the stat walk, so the two rates can be compared directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * setup.TreeFiles));
}

void BM_StatWalkOfTree(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(setup.Folder.Path() / "tree")) {
            // Zeroed for each entry, so a stat that fails adds 0 and not a leftover size.
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            // The iterator yields folders too, so their sizes are in the sum: by default 100,000
            // files and 100 folders are visited, while the item rate counts just the files.
            total += static_cast<std::uint64_t>(info.st_size);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * setup.TreeFiles));
}

// Real time is needed because much of the work happens in the server or in curl, whose processor
// time does not count towards this process.
BENCHMARK_CAPTURE(BM_ClientUpload, ThousandFiles, "many")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlUpload, ThousandFiles, "many")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ClientUpload, OneFile, "one")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlUpload, OneFile, "one")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ClientDownload, ThousandFiles, "many")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlDownload, ThousandFiles, "many")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ClientDownload, OneFile, "one")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlDownload, OneFile, "one")->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered after the transfers because it replaces the server's files with the tree; a download
// benchmark run later would no longer find its input there.
BENCHMARK(BM_SyncUnchangedTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatWalkOfTree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
