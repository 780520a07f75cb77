/*
 * Runs the folder watch on real temporary folders and checks which events, errors and stop notices
 * reach the callbacks. A reader thread delivers them to a recorder, found through a pointer
 * carried in the user data, while the test thread waits on the recorder's condition until the
 * expected entry is there. The recorder must outlive the watch, so releasing the watch, which
 * joins the reader, comes first in teardown. The last test holds the reader inside a callback to
 * make the system's event queue overflow.
 */
#include "TestSupport.h"

#include <Data/Variant.h>
#include <Platform/FileEvents.h>

#include <chrono>
#include <condition_variable>
#include <functional>

namespace IO = Platform::IO;
namespace fs = std::filesystem;
using namespace PlatformTests;
using Platform::Interfaces::IFileEvents;

namespace {

// Generous: the reader thread may be slow on a loaded machine under the sanitizers.
constexpr auto Patience = std::chrono::seconds(30);

using Seen = std::pair<int, std::string>;

// Collects what the watch reports; the callbacks find it through their user data.
struct Recorder {
    // Guards the three lists, which the reader thread fills while the test thread reads them.
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<Seen> Events;
    std::vector<std::pair<std::int32_t, std::string>> Errors;
    std::vector<std::string> Stops;

    // The condition is evaluated with Mutex held, so it must not lock it again. Returns false when
    // it is still unmet after Patience.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, Patience, done);
    }
    // Does not lock: callers hold Mutex already, either inside WaitFor or through their own guard.
    bool Has(IO::Event event, const std::string& path) {
        for (const auto& [e, p] : Events)
            if (e == static_cast<int>(event) && p == path)
                return true;
        return false;
    }
    // Index of the first such event, or the count when there is none.
    std::size_t IndexOf(IO::Event event, const std::string& path) {
        std::lock_guard lock(Mutex);
        for (std::size_t i = 0; i < Events.size(); ++i)
            if (Events[i].first == static_cast<int>(event) && Events[i].second == path)
                return i;
        return Events.size();
    }
};

// The pointer travels as a 64-bit integer in the variant; Start stores it there in the same way.
Recorder* RecorderOf(const Data::Structures::_VARIANT* userData) {
    return reinterpret_cast<Recorder*>(Data::Variant(userData).ToInt64());
}

void OnEvent(const Data::Structures::_VARIANT* userData, int event, const char* path, int length, Core::IErrorCode**) {
    Recorder* recorder = RecorderOf(userData);
    std::lock_guard lock(recorder->Mutex);
    // The text is taken by its given length and copied, so the entry does not depend on the
    // caller's buffer.
    recorder->Events.emplace_back(event, std::string(path, static_cast<std::size_t>(length)));
    recorder->Changed.notify_all();
}

void OnError(const Data::Structures::_VARIANT* userData, Core::IErrorCode* failure, Core::IErrorCode**) {
    Recorder* recorder = RecorderOf(userData);
    std::lock_guard lock(recorder->Mutex);
    // Keeps the code and the text instead of the error object, so nothing has to be held beyond
    // the callback.
    recorder->Errors.emplace_back(failure->GetCode(), failure->GetMessage());
    recorder->Changed.notify_all();
}

void OnStopped(const Data::Structures::_VARIANT* userData, const char* path, int length, Core::IErrorCode**) {
    Recorder* recorder = RecorderOf(userData);
    std::lock_guard lock(recorder->Mutex);
    recorder->Stops.emplace_back(path, static_cast<std::size_t>(length));
    recorder->Changed.notify_all();
}

class FileEvents : public LocalLogFixture {
protected:
    void TearDown() override {
        m_events = nullptr; // joins the reader thread before the recorder goes
        LocalLogFixture::TearDown();
    }

    // Returns the error text, which is empty on success, so a failing test shows the reason.
    std::string Start(int filter) {
        Core::ErrorCode created;
        IO::CreateFileEvents(m_events.GetAddressOf(), created.GetAddressOf());
        // This variant ends with the function while callbacks arrive later, so the tests rely on
        // the watch keeping its own copy. The recorder it points to is a fixture member and lives
        // on.
        Data::Variant userData(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&m_recorder)));
        Core::ErrorCode error;
        m_events->Start(m_root.c_str(), filter, OnEvent, &userData, OnError, &userData, OnStopped, &userData,
                        error.GetAddressOf());
        return std::string(error.GetMessage());
    }

    bool WaitForEvent(IO::Event event, const std::string& path) {
        return m_recorder.WaitFor([&] { return m_recorder.Has(event, path); });
    }

    TempFolder m_folder;
    // Initialised from m_folder, so it must stay declared after it.
    std::string m_root = m_folder.Path().string();
    Recorder m_recorder;
    Core::Ptr<IFileEvents> m_events;
};

constexpr int NamesAndWrites = IO::NotifyChangeFileName | IO::NotifyChangeDirName | IO::NotifyChangeLastWrite;

} // namespace

TEST_F(FileEvents, ReportsCreationWritesAndRenamesInSubfolders) {
    ASSERT_EQ(Start(NamesAndWrites), "");
    const std::string sub = m_folder / "sub";
    fs::create_directory(sub);
    // Waiting after each step keeps the events of different steps apart and their order
    // predictable.
    ASSERT_TRUE(WaitForEvent(IO::Event::Added, sub));

    const std::string file = sub + "/f.txt";
    const std::string renamed = sub + "/g.txt";
    // Creating the file empty and writing to it later lets the creation be seen before the content
    // is written.
    WriteText(file, "");
    ASSERT_TRUE(WaitForEvent(IO::Event::Added, file));
    WriteText(file, "content");
    ASSERT_TRUE(WaitForEvent(IO::Event::Modified, file));
    fs::rename(file, renamed);
    ASSERT_TRUE(WaitForEvent(IO::Event::NewName, renamed));

    const std::size_t oldName = m_recorder.IndexOf(IO::Event::OldName, file);
    const std::size_t newName = m_recorder.IndexOf(IO::Event::NewName, renamed);
    // The two halves of a rename must be neighbours. If the old name were missing, its index would
    // be the number of events, and one more than that could not match.
    EXPECT_EQ(oldName + 1, newName);
    EXPECT_LT(m_recorder.IndexOf(IO::Event::Added, file), m_recorder.IndexOf(IO::Event::Modified, file));

    fs::remove(renamed);
    EXPECT_TRUE(WaitForEvent(IO::Event::Removed, renamed));
}

TEST_F(FileEvents, FolderTreesMadeAtOnceAreReportedWhole) {
    ASSERT_EQ(Start(NamesAndWrites), "");
    // The inner folders and the file may exist before their folder is watched.
    fs::create_directories(m_folder / "a/b/c");
    const std::string file = m_folder / "a/b/c/file.txt";
    // Written right after the folders, so it may be found by looking through a new folder or
    // reported by its watch; the test accepts either way.
    WriteText(file, "x");
    ASSERT_TRUE(WaitForEvent(IO::Event::Added, file));

    // Later changes deep in the tree are seen as well.
    const std::string later = m_folder / "a/b/c/later.txt";
    WriteText(later, "y");
    EXPECT_TRUE(WaitForEvent(IO::Event::Added, later));

    // A renamed folder keeps reporting under its new name.
    fs::rename(m_folder / "a/b", m_folder / "a/renamed");
    ASSERT_TRUE(WaitForEvent(IO::Event::NewName, m_folder / "a/renamed"));
    const std::string moved = m_folder / "a/renamed/c/moved.txt";
    WriteText(moved, "z");
    EXPECT_TRUE(WaitForEvent(IO::Event::Added, moved));
}

TEST_F(FileEvents, WriteFilterAloneReportsOnlyModifications) {
    ASSERT_EQ(Start(IO::NotifyChangeLastWrite), "");
    const std::string file = m_folder / "f.txt";
    WriteText(file, "one");
    ASSERT_TRUE(WaitForEvent(IO::Event::Modified, file));
    // The rename must go unreported under this filter. Waiting for the later write to g.txt gives
    // an event of the rename time to arrive before the list is checked.
    fs::rename(file, m_folder / "g.txt");
    WriteText(m_folder / "g.txt", "two");
    ASSERT_TRUE(WaitForEvent(IO::Event::Modified, m_folder / "g.txt"));
    std::lock_guard lock(m_recorder.Mutex);
    for (const auto& [event, path] : m_recorder.Events)
        EXPECT_EQ(event, static_cast<int>(IO::Event::Modified)) << path;
}

TEST_F(FileEvents, StopEndsTheWatchOnce) {
    ASSERT_EQ(Start(NamesAndWrites), "");
    m_events->Stop();
    ASSERT_TRUE(m_recorder.WaitFor([&] { return !m_recorder.Stops.empty(); }));
    // The second call comes after the stop was reported and must not produce another notice.
    m_events->Stop();
    WriteText(m_folder / "after.txt", "x");
    // Joins the reader, so no callback can add an entry after the checks below.
    m_events = nullptr;
    std::lock_guard lock(m_recorder.Mutex);
    // Compares the whole list, which proves both a single notice and the path it carries.
    EXPECT_EQ(m_recorder.Stops, std::vector<std::string>{m_root});
    EXPECT_FALSE(m_recorder.Has(IO::Event::Added, m_folder / "after.txt"));
}

TEST_F(FileEvents, SecondStartAndBadStartsFail) {
    ASSERT_EQ(Start(NamesAndWrites), "");
    Core::ErrorCode again;
    // The arguments are valid, so the refusal can only come from the earlier start on the same
    // object.
    EXPECT_FALSE(m_events->Start(m_root.c_str(), NamesAndWrites, OnEvent, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 again.GetAddressOf()));
    EXPECT_EQ(again.GetMessage(), "[Custom(1)] Start can be called only once");

    Core::Ptr<IFileEvents> other;
    IO::CreateFileEvents(other.GetAddressOf(), nullptr);
    Core::ErrorCode missing;
    const std::string none = m_folder / "none";
    EXPECT_FALSE(other->Start(none.c_str(), NamesAndWrites, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              missing.GetAddressOf()));
    // Only the leading code is compared; the full text is shown if the check fails.
    EXPECT_EQ(missing.GetMessage().rfind("[Win32(2)]", 0), 0u) << missing.GetMessage();

    Core::Ptr<IFileEvents> third;
    IO::CreateFileEvents(third.GetAddressOf(), nullptr);
    Core::ErrorCode nullPath;
    EXPECT_FALSE(third->Start(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullPath.GetAddressOf()));
    EXPECT_EQ(nullPath.GetMessage(), "Pointer of char must not be null!");

    Data::Structures::_VARIANT garbage{};
    garbage.TypeAndKind = 99;
    Core::ErrorCode undefined;
    // Uses the object whose start with a null path has just failed. It reports the bad variant and
    // not a repeated start, so a refused start does not use up the single one allowed.
    EXPECT_FALSE(third->Start(m_root.c_str(), 1, OnEvent, &garbage, nullptr, nullptr, nullptr, nullptr,
                              undefined.GetAddressOf()));
    EXPECT_EQ(undefined.GetMessage(), "Variant type is undefined! Did you forget to zero out the VARIANT structure? It "
                                      "appears uninitialized!");
}

TEST_F(FileEvents, RemovingTheWatchedFolderStopsTheWatch) {
    const std::string root = m_folder / "root";
    fs::create_directory(root);
    // Start reads the root from this member, so it has to change first. Watching an inner folder
    // leaves the fixture's own folder in place when the watched one is removed.
    m_root = root;
    ASSERT_EQ(Start(NamesAndWrites), "");
    fs::remove_all(root);
    ASSERT_TRUE(m_recorder.WaitFor([&] { return !m_recorder.Stops.empty(); }));
    std::lock_guard lock(m_recorder.Mutex);
    EXPECT_EQ(m_recorder.Stops.front(), root);
}

namespace {

// Holds the reader thread in its first event callback until released.
struct Gate {
    // Guards Entered and Open. The reader sets the first and waits for the second; the test thread
    // does the reverse.
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Entered = false;
    bool Open = false;
    Recorder* Target = nullptr;
};

void OnEventBlocking(const Data::Structures::_VARIANT* userData, int event, const char* path, int length,
                     Core::IErrorCode** error) {
    auto* gate = reinterpret_cast<Gate*>(Data::Variant(userData).ToInt64());
    {
        std::unique_lock lock(gate->Mutex);
        gate->Entered = true;
        gate->Changed.notify_all();
        // Waiting lets go of the mutex, so the test can see Entered and set Open. Open stays true,
        // so later events pass without stopping.
        gate->Changed.wait(lock, [&] { return gate->Open; });
    }
    // OnEvent expects a recorder in its user data, but this callback was given the gate, so a new
    // variant is made. The gate's mutex is already released here and is not held together with the
    // recorder's.
    Data::Variant target(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(gate->Target)));
    OnEvent(&target, event, path, length, error);
}

} // namespace

TEST_F(FileEvents, LostEventsAreReportedAsOverflow) {
    std::int64_t limit = 0;
    // If the file cannot be opened, the limit stays 0 and the test is skipped. It is also skipped
    // for large limits, since it creates more files than the queue has places.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit <= 0 || limit > 100000)
        GTEST_SKIP() << "inotify queue limit " << limit;

    Gate gate;
    gate.Target = &m_recorder;
    auto release = [&] {
        {
            std::lock_guard lock(gate.Mutex);
            gate.Open = true;
            gate.Changed.notify_all();
        }
    };
    // Whatever happens, the reader is let go and ended while the gate still exists.
    struct Finally {
        // Declared after the gate and so destroyed before it, also when an ASSERT leaves the test
        // early.
        std::function<void()> Action;
        ~Finally() { Action(); }
    } finally{[&] {
        // Must come before the watch is released: that joins the reader, which would otherwise
        // still be waiting at the gate.
        release();
        m_events = nullptr;
    }};

    Core::ErrorCode created;
    IO::CreateFileEvents(m_events.GetAddressOf(), created.GetAddressOf());
    Data::Variant gateData(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&gate)));
    Data::Variant recorderData(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&m_recorder)));
    // Only the event callback gets the gate; errors and the stop notice go straight to the
    // recorder.
    ASSERT_TRUE(m_events->Start(m_root.c_str(), IO::NotifyChangeFileName, OnEventBlocking, &gateData, OnError,
                                &recorderData, OnStopped, &recorderData, nullptr));
    WriteText(m_folder / "first", "");
    {
        std::unique_lock lock(gate.Mutex);
        // Without this wait the reader might still be taking events from the queue while it is
        // being filled.
        ASSERT_TRUE(gate.Changed.wait_for(lock, Patience, [&] { return gate.Entered; }));
    }
    // More distinct events than the queue holds while the reader is held.
    for (std::int64_t i = 0; i <= limit; ++i) {
        std::string name = std::to_string(i);
        name.append(".f");
        WriteText(m_folder / name, "");
    }
    release();
    ASSERT_TRUE(m_recorder.WaitFor([&] { return !m_recorder.Errors.empty(); }));
    std::int32_t code = 0;
    std::string message;
    {
        // Copies the first error under the lock, as the reader is still delivering the queued
        // events.
        std::lock_guard lock(m_recorder.Mutex);
        code = m_recorder.Errors.front().first;
        message = m_recorder.Errors.front().second;
    }
    EXPECT_EQ(code, IO::NotifyEnumDir);
    EXPECT_EQ(message, "[Win32(1022)] Change events were lost; the folder must be enumerated to find the changes");
}
