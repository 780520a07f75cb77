// The reload runs in the alertable waits of the thread that enabled it: these tests pump
// that queue themselves, up to a deadline.
#include "RuntimeTestSupport.h"

#include <Data/String.h>
#include <Data/Uuid.h>
#include <Outside/System/ThreadContext.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using ZrCoreTests::LogCapture;
using Clock = std::chrono::steady_clock;

namespace {

// The log level at which a pass's "Loading" and "Unloading" messages are counted.
constexpr std::int32_t Info = 4;
// Holds one subfolder per build (v1, v2, no-entry, throwing), each with its own Reload/Reload.so.
const fs::path Builds = ZR_RELOAD_BUILDS;
// The same id is asked for under each build. The name the context gives for it, ReloadVersion1 or
// ReloadVersion2, tells which build is answering.
const Data::Structures::_UUID ReloadId = Data::Uuid::FromString("eeeeeeee-0000-4000-8000-000000000001").GetValue();

// Writes a build over the source library in place, as a compiler or a copy does.
void WriteBuild(const fs::path& target, const std::string& version) {
    // Without overwrite_existing, copy_file would throw on the second write, because SetUp has
    // already put a build at the target.
    fs::copy_file(Builds / version / "Reload" / "Reload.so", target, fs::copy_options::overwrite_existing);
}

// Each test starts with v1 loaded from a source folder S, an empty-handed context and a cache
// folder C, all below one temporary folder. Tests then either enable watching and pump, or leave
// watching off and drive a pass with RequestHotReload and PerformHotReload.
class HotReload : public ::testing::Test {
protected:
    // The v1 library must be in the source folder before the reload object is created: the last
    // check expects version 1 right after creation, with no pass requested and no watching
    // enabled.
    void SetUp() override {
        fs::create_directories(m_source / "Reload");
        fs::create_directories(m_cache);
        ::chmod(m_cache.c_str(), 0700);
        WriteBuild(Library(), "v1");
        ASSERT_TRUE(ZRCore_CreateExtensionContext(m_context.GetAddressOf(), nullptr));
        Core::ErrorCode error;
        ASSERT_TRUE(ZRCore_CreateExtensionHotReload(m_context.GetRaw(), m_source.c_str(), m_cache.c_str(), nullptr,
                                                    m_reload.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        // Every test relies on this start: a later "ReloadVersion1" means nothing changed or the
        // old version came back.
        ASSERT_EQ(Implementation(), "ReloadVersion1");
    }
    // GoogleTest runs this even after a fatal failure in SetUp, when m_reload can still be null.
    // It also runs for tests that never enabled watching.
    void TearDown() override {
        if (m_reload)
            m_reload->DisableHotReload(nullptr);
    }

    fs::path Library() const { return m_source / "Reload" / "Reload.so"; }

    // Returns "none" both when the call fails and when it succeeds without a name, so an unloaded
    // extension compares as plain text.
    std::string Implementation() {
        Core::Ptr<Data::Interfaces::IString> name;
        if (!m_context->GetImplementation(&ReloadId, nullptr, name.GetAddressOf(), nullptr, nullptr, nullptr,
                                          nullptr) ||
            !name)
            return "none";
        return Data::String::ToStdString(name.GetRaw());
    }

    // Waits alertably until the condition holds or the time is up; true when it held.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        // The condition is tested before the deadline, so one that became true during the last
        // wait still counts. Each wait lasts up to 50 ms and work can run inside it, so the limit
        // may be overrun a little.
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= end)
                return false;
            // The wait has to be alertable: with an ordinary sleep the queued reload would not run
            // on this thread, and the loop would only reach its deadline.
            ZRSystem_Wait(nullptr, 50, ZRSYSTEM_WAIT_ALERTABLE);
        }
        return true;
    }
    static void Pump(std::chrono::milliseconds time) {
        // A condition that never holds makes the loop use up the whole time, which is how tests
        // show that nothing further happens.
        PumpUntil([] { return false; }, time);
    }
    static bool Logged(const std::string& text) { return LogCapture::Count(Info, text) > 0; }

    // Declaration order matters here. m_source and m_cache are built from m_temp, so they must
    // follow it. Destruction runs backwards: the reload object and the context let go before the
    // temporary folder and the log capture are destroyed.
    LogCapture m_log;
    ZrTesting::TempFolder m_temp;
    fs::path m_source = m_temp.Path() / "S";
    fs::path m_cache = m_temp.Path() / "C";
    Core::Ptr<ZR::Interfaces::IExtensionContext> m_context;
    Core::Ptr<ZR::Interfaces::IExtensionHotReload> m_reload;
};

// Inodes of the mappings of this process whose path names the library, and whether one was deleted.
std::set<ino_t> MappedInodes(const std::string& library, bool* deleted) {
    // A line holds range, mode, offset, device, inode and path, and Linux appends "(deleted)" to
    // the path once the mapped file has been unlinked. The search is for a substring, so such
    // lines still match the library.
    std::ifstream maps("/proc/self/maps");
    std::set<ino_t> inodes;
    std::string line;
    *deleted = false;
    while (std::getline(maps, line)) {
        if (line.find(library) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string range, mode, offset, device;
        ino_t inode = 0;
        fields >> range >> mode >> offset >> device >> inode;
        // One library is mapped in several segments with the same inode. The set folds them
        // together, so two members mean that two different files are mapped.
        inodes.insert(inode);
        *deleted = *deleted || line.find("(deleted)") != std::string::npos;
    }
    return inodes;
}

// Directory iteration has no fixed order, so the names are sorted before comparison. Names
// starting with a dot are listed too, which lets a leftover hidden temporary file show up.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(HotReload, NewBuildStartsOnePassAfterTwoQuietSecondsAndTheContextAnswersTheNewVersion) {
    ASSERT_TRUE(m_reload->EnableHotReload(nullptr));
    WriteBuild(Library(), "v2");
    // Taken after the copy has finished, so the two seconds below are measured from the end of the
    // write.
    const auto written = Clock::now();
    ASSERT_TRUE(PumpUntil([] { return Logged("Loading extension Reload"); }, std::chrono::seconds(8)));
    EXPECT_GE(Clock::now() - written, std::chrono::seconds(2));
    // One more period: no second pass follows.
    Pump(std::chrono::milliseconds(1200));
    EXPECT_EQ(LogCapture::Count(Info, "Unloading extension Reload"), 1);
    EXPECT_EQ(LogCapture::Count(Info, "Loading extension Reload"), 1);
    EXPECT_EQ(Implementation(), "ReloadVersion2");

    const fs::path cached = m_cache / "Reload" / "Reload.so";
    struct stat info {};
    ASSERT_EQ(::stat(cached.c_str(), &info), 0);
    bool deleted = false;
    // Exactly one inode, equal to that of the file now in the cache, shows that the process maps
    // the new copy. A version 1 still mapped would add a second inode or a deleted entry.
    EXPECT_EQ(MappedInodes(cached.string(), &deleted), std::set<ino_t>{info.st_ino});
    EXPECT_FALSE(deleted);
    // No temporary copy and no old copy left beside it.
    EXPECT_EQ(Entries(m_cache), std::vector<std::string>{"Reload"});
    EXPECT_EQ(Entries(m_cache / "Reload"), std::vector<std::string>{"Reload.so"});
    struct stat folder {};
    ASSERT_EQ(::stat(m_cache.c_str(), &folder), 0);
    // The mask drops the file type bits, leaving the permissions SetUp gave the folder; the pass
    // must not widen them.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Writes one second apart never leave two quiet seconds, so each one puts the pass off again, even
// though the series lasts about ten seconds.
TEST_F(HotReload, TenWritesASecondApartStartOnePassAfterTheLast) {
    ASSERT_TRUE(m_reload->EnableHotReload(nullptr));
    for (int i = 0; i < 10; ++i) {
        WriteBuild(Library(), i % 2 == 0 ? "v2" : "v1");
        Pump(std::chrono::seconds(1));
    }
    EXPECT_FALSE(Logged("Unloading extension Reload"));
    // The last write was v1 (i = 9): the pass ends where it started, with one unload.
    const auto last = Clock::now() - std::chrono::seconds(1);
    // The last write was followed by one second of pumping, so its time is taken as now minus one
    // second. Only about one more second of waiting is then needed to reach the two checked below.
    ASSERT_TRUE(PumpUntil([] { return Logged("Loading extension Reload"); }, std::chrono::seconds(8)));
    EXPECT_GE(Clock::now() - last, std::chrono::seconds(2));
    Pump(std::chrono::milliseconds(1200));
    EXPECT_EQ(LogCapture::Count(Info, "Unloading extension Reload"), 1);
    EXPECT_EQ(Implementation(), "ReloadVersion1");
}

TEST_F(HotReload, RenameAwayOrTextFileEditStartsNothing) {
    ASSERT_TRUE(m_reload->EnableHotReload(nullptr));
    fs::rename(Library(), m_source / "Reload" / "Reload.so.old");
    std::ofstream(m_source / "Reload" / "notes.txt") << "edited\n";
    std::ofstream(m_source / "Reload" / "notes.txt", std::ios::app) << "again\n";
    // Five seconds is well beyond the two quiet seconds, so a pass caused by any of these changes
    // would have shown itself by now.
    Pump(std::chrono::seconds(5));
    EXPECT_FALSE(Logged("Unloading extension Reload"));
    EXPECT_EQ(Implementation(), "ReloadVersion1");
}

TEST_F(HotReload, BuildsRenamedIntoPlaceAreLoaded) {
    ASSERT_TRUE(m_reload->EnableHotReload(nullptr));
    // As rsync and install scripts do: written beside the target under another name, then renamed.
    fs::copy_file(Builds / "v2" / "Reload" / "Reload.so", m_source / "Reload" / ".Reload.so.part");
    fs::rename(m_source / "Reload" / ".Reload.so.part", Library());
    // Waits on the version rather than on the log, because two passes run in this test and a
    // message from the first would satisfy the second wait at once.
    ASSERT_TRUE(PumpUntil([&] { return Implementation() == "ReloadVersion2"; }, std::chrono::seconds(8)));
    // Moved in from outside the watched folder.
    const fs::path outside = m_temp.Path() / "build";
    fs::create_directories(outside);
    fs::copy_file(Builds / "v1" / "Reload" / "Reload.so", outside / "Reload.so");
    // The outside folder lies under the same temporary folder, so this stays a plain rename within
    // one file system; rename cannot cross to another.
    fs::rename(outside / "Reload.so", Library());
    ASSERT_TRUE(PumpUntil([&] { return Implementation() == "ReloadVersion1"; }, std::chrono::seconds(8)));
    EXPECT_EQ(Entries(m_cache), std::vector<std::string>{"Reload"});
    EXPECT_EQ(Entries(m_cache / "Reload"), std::vector<std::string>{"Reload.so"});
}

TEST_F(HotReload, RemovedSourceFolderUnloadsAndEmptiesItsCacheFolder) {
    ASSERT_TRUE(m_reload->EnableHotReload(nullptr));
    fs::remove_all(m_source / "Reload");
    const std::string removed = "Extension Reload: " + (m_source / "Reload").string() + " was removed from the source.";
    ASSERT_TRUE(PumpUntil([&] { return Logged(removed); }, std::chrono::seconds(8)));
    // The cache folder itself has to survive, since listing a missing folder would throw. Only the
    // Reload folder inside it goes.
    EXPECT_TRUE(Entries(m_cache).empty());
    EXPECT_EQ(Implementation(), "none");
}

namespace {

// Handlers are plain function pointers and can't capture a test's variables, so they record into
// this static list. It outlives a test, so the user clears it first.
std::vector<int>& Calls() {
    static std::vector<int> calls;
    return calls;
}
// Each Id yields a separate function, so the recorded numbers tell which handler ran.
template <int Id>
void Record(Core::IObject*, Platform::Interfaces::IDll*, Core::IErrorCode**) {
    Calls().push_back(Id);
}

} // namespace

TEST_F(HotReload, HandlersTakeIdsFromOneCounterAndRunInIdOrder) {
    Calls().clear();
    // The absolute value of each recorded number is the id expected for that handler, and a minus
    // sign marks an unload handler. Record<-3>, for example, must be given id 3.
    EXPECT_EQ(m_reload->RegisterUnloadHandler(nullptr, &Record<-1>, nullptr), 1);
    EXPECT_EQ(m_reload->RegisterLoadHandler(nullptr, &Record<2>, nullptr), 2);
    EXPECT_EQ(m_reload->RegisterUnloadHandler(nullptr, &Record<-3>, nullptr), 3);
    EXPECT_EQ(m_reload->RegisterLoadHandler(nullptr, &Record<4>, nullptr), 4);
    EXPECT_EQ(m_reload->RegisterLoadHandler(nullptr, &Record<5>, nullptr), 5);
    EXPECT_TRUE(m_reload->UnregisterLoadHandler(4, nullptr));
    Core::ErrorCode error;
    // A null handler is refused with 0, which is therefore never a valid id, and with an error.
    EXPECT_EQ(m_reload->RegisterLoadHandler(nullptr, nullptr, error.GetAddressOf()), 0);
    EXPECT_TRUE(error);

    WriteBuild(Library(), "v2");
    ASSERT_TRUE(m_reload->RequestHotReload("Reload.so", nullptr));
    ASSERT_TRUE(m_reload->PerformHotReload(nullptr));
    // Both unload handlers run before the load handlers, although they were registered
    // alternately. Handler 4 is missing because it was unregistered.
    EXPECT_EQ(Calls(), (std::vector<int>{-1, -3, 2, 5}));
    EXPECT_EQ(Implementation(), "ReloadVersion2");
}

TEST_F(HotReload, LibraryThatFailsToLoadGetsTheOldVersionBack) {
    // Version 1 runs from its copy in the cache, so truncating the source file does not disturb
    // the mapped code.
    std::ofstream(Library(), std::ios::trunc) << "not a library\n";
    ASSERT_TRUE(m_reload->RequestHotReload("Reload", nullptr));
    Core::ErrorCode error;
    EXPECT_FALSE(m_reload->PerformHotReload(error.GetAddressOf()));
    ASSERT_TRUE(error);
    // Only part of the message is compared, as the rest may vary.
    EXPECT_NE(std::string(error.GetMessage()).find("Failed to load library"), std::string::npos);
    EXPECT_EQ(Implementation(), "ReloadVersion1");
    EXPECT_EQ(Entries(m_cache), std::vector<std::string>{"Reload"});

    // The next good build loads as usual.
    WriteBuild(Library(), "v2");
    ASSERT_TRUE(m_reload->RequestHotReload("Reload", nullptr));
    EXPECT_TRUE(m_reload->PerformHotReload(nullptr));
    EXPECT_EQ(Implementation(), "ReloadVersion2");
}

TEST_F(HotReload, BuildsThatCannotBeAddedLeaveTheOldVersionLoaded) {
    // A build without an entry point lets the pass succeed and only logs, while a throwing one
    // fails the pass with its own message. In both cases version 1 must go on answering and must
    // not be unloaded.
    const struct {
        const char* build;
        std::string error; // of the pass; empty when it only logs
        std::string logged;
    } cases[] = {
        {"no-entry", "", "No extension host found within extension Reload"},
        {"throwing", "No description for ReloadVersion4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        WriteBuild(Library(), c.build);
        ASSERT_TRUE(m_reload->RequestHotReload("Reload", nullptr));
        Core::ErrorCode error;
        // An empty expected error means the pass must return true, so one comparison serves both
        // cases.
        EXPECT_EQ(m_reload->PerformHotReload(error.GetAddressOf()), c.error.empty());
        EXPECT_EQ(error ? std::string(error.GetMessage()) : std::string(), c.error);
        if (!c.logged.empty()) {
            EXPECT_GT(LogCapture::CountStarting(6, c.logged), 0u) << c.logged;
        }
        EXPECT_EQ(Implementation(), "ReloadVersion1");
        EXPECT_FALSE(Logged("Unloading extension Reload"));
        EXPECT_EQ(Entries(m_cache), std::vector<std::string>{"Reload"});
    }
    WriteBuild(Library(), "v2");
    ASSERT_TRUE(m_reload->RequestHotReload("Reload", nullptr));
    EXPECT_TRUE(m_reload->PerformHotReload(nullptr));
    EXPECT_EQ(Implementation(), "ReloadVersion2");
}

namespace {

// What the context answers while the old version's unload handlers run.
std::vector<std::string>& SeenAtUnload() {
    static std::vector<std::string> seen;
    return seen;
}

} // namespace

// The context is registered as the handler's first argument, so the handler can ask it for the
// implementation while the old version is on its way out. Seeing ReloadVersion2 there proves the
// order: add the new one, then unload the old one.
TEST_F(HotReload, TheNewVersionIsInTheContextBeforeTheOldOneLeaves) {
    SeenAtUnload().clear();
    auto handler = [](Core::IObject* context, Platform::Interfaces::IDll*, Core::IErrorCode**) {
        auto* extensions = dynamic_cast<ZR::Interfaces::IExtensionContext*>(context);
        Core::Ptr<Data::Interfaces::IString> name;
        extensions->GetImplementation(&ReloadId, nullptr, name.GetAddressOf(), nullptr, nullptr, nullptr, nullptr);
        SeenAtUnload().push_back(name ? Data::String::ToStdString(name.GetRaw()) : "none");
    };
    ASSERT_GT(m_reload->RegisterUnloadHandler(m_context.GetRaw(), handler, nullptr), 0);
    WriteBuild(Library(), "v2");
    ASSERT_TRUE(m_reload->RequestHotReload("Reload", nullptr));
    ASSERT_TRUE(m_reload->PerformHotReload(nullptr));
    EXPECT_EQ(SeenAtUnload(), std::vector<std::string>{"ReloadVersion2"});
    EXPECT_EQ(Implementation(), "ReloadVersion2");
}

TEST_F(HotReload, RefusesNamesThatLeaveTheCacheFolder) {
    // Covers empty and dot names, a bare suffix, parent and nested paths and an absolute path.
    // "Reload.so" is accepted elsewhere, so ".so" tests that form with nothing before the suffix.
    for (const char* name : {"", ".", "..", ".so", "../C", "a/b", "/tmp"}) {
        Core::ErrorCode error;
        EXPECT_FALSE(m_reload->RequestHotReload(name, error.GetAddressOf())) << name;
        EXPECT_TRUE(error) << name;
    }
    Core::ErrorCode error;
    EXPECT_FALSE(m_reload->RequestHotReload(nullptr, error.GetAddressOf()));
    // Nothing was queued: a pass touches nothing.
    EXPECT_TRUE(m_reload->PerformHotReload(nullptr));
    EXPECT_FALSE(Logged("Unloading extension Reload"));
    EXPECT_EQ(Entries(m_cache), std::vector<std::string>{"Reload"});
}
