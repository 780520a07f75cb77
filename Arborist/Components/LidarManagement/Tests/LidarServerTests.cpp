// First: the cross-section view's namespace must not exist before its own headers.
#include <Arb/Components/LidarComponent.h>

#include "LidarTestHost.h"
#include "TarselServicesImpl.h"

#include <Platform/Logger.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/ServicesUrl.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace LidarTests;
using Arb::Components::impl::LidarComponentImpl;
using ComponentTests::ComponentHost;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;
using ZrTesting::LogCapture;
namespace Commands = Arb::Components::impl::LidarCommands;

// Shared by TestAccount and Configure: the client signs in with the same password the test server
// is told to expect, so a change here reaches both sides.
constexpr const char* ServicePassword = "Kq3aMw5hXb7fZb1o";

// Handed to the client by address as its account lookup. The address argument is ignored, so the
// one account answers for whatever port the server got.
Tarsel::impl::ServiceAccount TestAccount(const Tarsel::ServicesUrl&) {
    return {"Tarsel", Tarsel::impl::MakeSecureString(ServicePassword)};
}

// sha256sum prints 64 hex digits, then the file name. Cutting at 64 drops the name, so two files
// at different paths compare by content alone.
std::string Sha256(const fs::path& path) {
    const auto result = ZrTesting::RunCommand({"/usr/bin/sha256sum", path.string()});
    return result.output.substr(0, 64);
}

// The text of every command of the submitted lists, one line each.
std::string CommandText(const std::vector<Tarsel::CommandItem>& commands) {
    // The newline after each command keeps a search from matching across the end of one command
    // and the start of the next.
    std::string text;
    for (const Tarsel::CommandItem& item : commands)
        text += item.command + "\n";
    return text;
}

// Drives the real component through recorded ribbon handlers against one HTTP server shared by the
// suite. Dialogs, submitted commands and update notices are caught in members, so a test sets
// answers, executes a command, waits for the tasks and then reads what was recorded.
class LidarServer : public ::testing::Test {
protected:
    // Runs once, before the first fixture object exists. The environment must be set here because
    // m_host builds its window as a member initializer, ahead of SetUp.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        Platform::Logger::InstallLogFrontEnd();
        // The source is static and therefore holds for each component made later. It hands out a
        // fresh empty table per call and ignores the module instance.
        LidarComponentImpl::SetLidarTableSource(
            [](Tarsel::IModuleInstance*) { return Core::Ptr<ZR::Interfaces::IShapeLayer>(LidarTable()); });
        s_server = new ZrTesting::TarselServer(ZR_TARSEL_SERVER_SCRIPT);
        // After a failed start the pointer goes back to null, which the first assertion in SetUp
        // turns into a plain failure of each test instead of a null access.
        if (!s_server->Start()) {
            delete s_server;
            s_server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    // Builds the component in dependency order: server state first, then the module instance with
    // its client, the ribbon, the component, the replaced dialogs and callbacks, and activation
    // last, so that nothing shown or submitted during activation escapes the recorders.
    void SetUp() override {
        ASSERT_NE(s_server, nullptr) << "the Tarsel stand-in did not start";
        setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
        // The server outlives the test, so its answers, its request log and its stored files are
        // all reset here. Otherwise counts such as "one PUT" would include an earlier test's
        // requests.
        Configure("");
        s_server->ClearRequests();
        fs::remove_all(s_server->Root() / "lidar");
        m_instance = Core::MakeObject<LidarInstance>();
        auto& inner = *m_instance->Base->Inner;
        // TempLidar derives its path from this root, so downloads land inside the test's own
        // temporary folder.
        inner.Root = (m_folder.Path() / "app").string();
        auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
            Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0, &TestAccount);
        // The token must be one of those Configure lists. With it set by hand the client has a
        // session without signing in; the tests for a missing session take the client away or
        // replace it with one that never got this call.
        Tarsel::impl::TarselSession session;
        session.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(session));
        inner.Services = client;
        m_ribbon = Core::MakeObject<RecordingRibbon>();
        UI::RibbonFramework ribbon;
        // The wrapper is also a smart pointer to the interface. Assigning through that base puts
        // the recording ribbon in it, so the handlers the component registers end up in m_ribbon.
        static_cast<Core::Ptr<UI::IRibbonFramework>&>(ribbon) = Core::Ptr<UI::IRibbonFramework>(m_ribbon);
        m_component = Core::MakeObject<LidarComponentImpl>(Arb::Components::ComponentArguments{
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(m_instance)), UI::Control(m_host->Content),
            ribbon, *m_host->Tasks, m_host->Bar, m_host->Engine, m_host->Infrastructure, m_host->Device});
        m_component->Initialize();
        LidarComponentImpl::Desktop desktop;
        desktop.chooseLasFiles = [this] { return m_chosen; };
        // Records the box and answers at once with m_answer, so no test blocks on a modal dialog.
        // The value is read at the time of the call, and a test can change it just before
        // executing a command.
        desktop.messageBox = [this](const std::string& text, const std::string& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return m_answer;
        };
        m_component->SetDesktop(desktop);
        // Submitted commands are only stored. The fixed task name is returned without anything
        // being run, so assertions look at the command text and not at its effects.
        m_component->SetRemoteCommandCallback([this](const std::vector<Tarsel::CommandItem>& commands) {
            m_submitted.push_back(commands);
            return std::string("task");
        });
        m_component->SetLidarUpdatedCallback([this] { ++m_updates; });
        m_component->GetCamera()->SetViewport(1000, 800);
        // A square of 10 km around the coordinates the tests use, which start at 400100, 100100.
        m_component->ZoomToExtent({{395000, 95000}, {405000, 105000}});
        m_component->Activate();
        // Activation finishes asynchronously. Waiting here keeps its work from mixing with the
        // first command of the test.
        RunUntil([this] { return !m_component->IsFirstActivationPending(); });
    }
    // Also runs when SetUp stopped at an assertion; m_host exists by then, while m_component may
    // still be null. Tasks and queued calls are drained first because their callbacks reach into
    // the component, and the component goes before the host whose objects it was built with.
    void TearDown() override {
        if (m_host) {
            WaitForTasks();
            RunQueued();
        }
        m_component.Reset();
        m_host.reset();
    }

    // The argument is the inside of the JSON object "answers": entries keyed by method and path,
    // separated by commas. An empty string gives an empty object. Password and token are sent
    // again with each call, so changing the answers does not lose the session.
    static void Configure(const std::string& answers) {
        s_server->Configure(std::string(R"({"servicePassword": ")") + ServicePassword + R"(", "tokens": ["t"], )" +
                            R"("answers": {)" + answers + "}}");
    }
    // With the default corner the points lie between 400100 and 400200 east and 100100 and 100200
    // north, inside the one kilometre cell 400000_100000.
    fs::path Las(const std::string& name, double x = 400100, double y = 100100) {
        const fs::path path = m_folder.Path() / name;
        WriteLas(path, x, y);
        return path;
    }
    // Goes through the same ribbon command as a user, with m_chosen as the file dialog's answer.
    // Boxes shown on the way are dropped at the end, so a test can expect its own first box at
    // index 0.
    void Import(const std::vector<fs::path>& paths) {
        std::vector<std::string> chosen;
        for (const fs::path& path : paths)
            chosen.push_back(path.string());
        m_chosen = chosen;
        m_ribbon->Execute(Commands::OpenLas);
        WaitForTasks();
        RunQueued();
        m_boxes.clear();
    }
    // Returns false if tasks are still running when the wait gives up. The queue is run afterwards
    // because a finished task may have left calls for this thread, and results are asserted only
    // after those.
    bool WaitForTasks() {
        const bool done = RunUntil([this] { return (*m_host->Tasks)->GetRunningCount() == 0; }, 60000);
        RunQueued();
        return done;
    }
    // Gives the first row with exactly this name, or -1. The comparison respects case, and the
    // list shows server names in lower case: a row "Dl_One" is found as "dl_one".
    int RowOf(const std::string& name) const {
        const int rows = static_cast<int>(m_component->GetListLayer()->GetShapeObjectCount());
        for (int row = 0; row < rows; ++row)
            if (NameOf(row) == name)
                return row;
        return -1;
    }
    std::string NameOf(int row) const {
        auto* shape = m_component->GetListLayer()->GetShapeObjectAt(static_cast<std::uint64_t>(row));
        return shape->GetAttributeValue("Name").Value.ToString();
    }
    // Replaces the selection, then waits until the component has taken it in, since commands act
    // on what it has processed. A missing name ends this helper only, and the calling test carries
    // on with the failure recorded.
    void Select(const std::vector<std::string>& names) {
        m_component->GetLasList()->ClearSelection();
        for (const std::string& name : names) {
            const int row = RowOf(name);
            ASSERT_GE(row, 0) << name;
            m_component->GetLasList()->SelectItem(row, true);
        }
        RunUntil([this] { return !m_component->IsSelectionBusy(); });
        RunQueued();
    }
    // Keeps the order in which the server logged the requests.
    std::vector<ZrTesting::LoggedRequest> Requests(const std::string& method) const {
        std::vector<ZrTesting::LoggedRequest> chosen;
        for (const auto& request : s_server->Requests())
            if (request.Method == method)
                chosen.push_back(request);
        return chosen;
    }
    // A file the stand-in serves for the identifier.
    void Serve(const std::string& uuid, double x = 400100, double y = 100100) {
        // The folder is wiped in SetUp, so it has to be made again. The file name is the
        // identifier plus ".las", the same scheme under which the server stores an upload.
        fs::create_directories(s_server->Root() / "lidar");
        WriteLas(s_server->Root() / "lidar" / (uuid + ".las"), x, y);
    }
    fs::path TempLidar() const { return m_folder.Path() / "app" / "Temp" / "Lidar"; }
    std::vector<std::string> PreviewNames() const {
        std::vector<std::string> names;
        for (const auto& layer : m_component->GetRasterDrawing()->GetRasterLayers())
            names.push_back(layer->GetName());
        return names;
    }
    // Clicks Cancel on the row of the running task.
    void ClickCancel() {
        // A lambda used as a Windows callback cannot capture, so the result travels through the
        // LPARAM as a pointer to this local. It stays valid because the enumeration ends before
        // the function returns.
        struct Found {
            HWND button = nullptr;
        } found;
        EnumChildWindows(
            m_host->Window(),
            [](HWND window, LPARAM data) -> BOOL {
                char16_t text[32] = {};
                GetWindowTextW(window, text, 32);
                // Returning FALSE ends the enumeration at the first match. Text too long for the
                // buffer arrives cut to 31 characters, which cannot equal the six sought here.
                if (std::u16string(text) == u"Cancel") {
                    reinterpret_cast<Found*>(data)->button = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        ASSERT_NE(found.button, nullptr);
        // SendMessage returns after the click has been handled, so the cancel request is in place
        // when this helper ends.
        SendMessageW(found.button, BM_CLICK, 0, 0);
    }

    struct Box {
        std::string text, caption;
        unsigned type;
    };
    static inline ZrTesting::TarselServer* s_server = nullptr;
    // Members are destroyed in reverse order, so the folder outlives the host and the component
    // that may hold files in it.
    ZrTesting::TempFolder m_folder;
    std::unique_ptr<ComponentHost> m_host = std::make_unique<ComponentHost>();
    Core::Ptr<LidarInstance> m_instance;
    Core::Ptr<RecordingRibbon> m_ribbon;
    Core::Ptr<LidarComponentImpl> m_component;
    std::optional<std::vector<std::string>> m_chosen;
    std::vector<Box> m_boxes;
    // Questions are answered with Yes unless a test sets IDNO before executing the command.
    int m_answer = IDYES;
    std::vector<std::vector<Tarsel::CommandItem>> m_submitted;
    int m_updates = 0;
};

// ---- upload

TEST_F(LidarServer, AnUploadSendsTheWholeFileUnderItsIdentifierAndOrdersItsCells) {
    // A source name with a space, a slash and a letter outside ASCII, and below a file name with a
    // space and an ampersand, to exercise the query encoding.
    m_instance->Sources = {{"Lidar Store/ä", 0, "/data/lidar", true, false}};
    const fs::path file = Las("pas 12&x.las");
    Import({file});
    // Must be read before the upload: a file that was sent leaves the local list, and its
    // identifier with it.
    const std::string id = m_component->GetLocalLasIds().at(0).ToString();
    m_ribbon->Execute(Commands::Upload);
    ASSERT_TRUE(WaitForTasks());

    const auto puts = Requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The ampersand has to go out as %26, or the server would read the rest of the name as another
    // parameter. The slash becomes %2F, and "ä" its two UTF-8 bytes C3 A4. The file name is sent
    // without its extension.
    EXPECT_EQ(puts[0].Path, "/api/Lidar/" + id + "?srid=3794&source=Lidar%20Store%2F%C3%A4&filename=pas%2012%26x");
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : puts[0].Headers)
        headers[name] = value;
    EXPECT_EQ(headers["Content-Type"], "application/octet-stream");
    const auto size = ZrTesting::RunCommand({"/usr/bin/stat", "-c", "%s", file.string()});
    // stat ends its output with a newline, so the header gets one as well.
    EXPECT_EQ(headers["Content-Length"] + "\n", size.output);
    EXPECT_EQ(Sha256(s_server->Root() / "lidar" / (id + ".las")), Sha256(file));

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 1/1 datotek.");
    EXPECT_EQ(m_boxes[0].caption, "Brambor");
    ASSERT_EQ(m_submitted.size(), 1u);
    const std::string commands = CommandText(m_submitted[0]);
    EXPECT_NE(commands.find(id), std::string::npos) << commands;
    // The cell is the lower left corner on a grid of 1000 m: 400100, 100100 rounds down to 400000,
    // 100000.
    EXPECT_NE(commands.find("--cells 400000_100000"), std::string::npos) << commands;
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 0u);
    EXPECT_EQ(m_updates, 1);
}

TEST_F(LidarServer, TheOverwriteQuestionNamesOnlyWhatTheServerHolds) {
    Import({Las("new_a.las"), Las("new_b.las")});
    const auto ids = m_component->GetLocalLasIds();
    // Only the second file's identifier is on the server, under another name. The question must
    // therefore match by identifier, show the server's name and leave new_a out.
    m_component->SetServerLidarLayer(ServerLayer({{1, "Srv_Held", 2021, 400100, 100100, ids[1].ToString()}}));
    m_answer = IDNO;
    m_ribbon->Execute(Commands::Upload);
    // Checked before any wait, because the question is asked while the command executes and not
    // from the task.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              "Naslednji posnetki bodo prepisani na strežniku:\nSrv_Held\n\nŽelite nadaljevati z uvozom?");
    EXPECT_EQ(m_boxes[0].caption, "Uvoz posnetkov na strežnik");
    EXPECT_EQ(m_boxes[0].type, unsigned{MB_YESNO | MB_ICONQUESTION});
    WaitForTasks();
    EXPECT_TRUE(Requests("PUT").empty());
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 2u);
}

TEST_F(LidarServer, AFailedFileIsCountedKeptAndLeftUnprocessed) {
    std::vector<fs::path> files;
    // Steps of 1000 m give each file a cell of its own: c1 starts at 400100 and belongs to 400000,
    // c5 starts at 404100 and belongs to 404000. A cell in the command thus points to exactly one
    // file.
    for (int i = 1; i <= 5; ++i)
        files.push_back(Las("c" + std::to_string(i) + ".las", 400100 + (i - 1) * 1000, 100100));
    Import(files);
    const auto ids = m_component->GetLocalLasIds();
    ASSERT_EQ(ids.size(), 5u);
    // The answer is keyed by the full path with its query, so it hits c2 alone and the other four
    // get the server's usual reply.
    Configure(R"("PUT /api/Lidar/)" + ids[1].ToString() +
              R"(?srid=3794&source=LidarStore&filename=c2": {"status": 500, "body": "disk full"})");
    m_ribbon->Execute(Commands::Upload);
    ASSERT_TRUE(WaitForTasks());
    // All five are sent: the failure of the second does not end the loop.
    EXPECT_EQ(Requests("PUT").size(), 5u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 4/5 datotek.");
    ASSERT_EQ(m_submitted.size(), 1u);
    const std::string commands = CommandText(m_submitted[0]);
    // One string with single spaces, so the search succeeds only if the four identifiers stand
    // next to each other and in upload order.
    const std::string ordered =
        ids[0].ToString() + " " + ids[2].ToString() + " " + ids[3].ToString() + " " + ids[4].ToString();
    EXPECT_NE(commands.find(ordered), std::string::npos) << commands;
    EXPECT_EQ(commands.find(ids[1].ToString()), std::string::npos) << commands;
    EXPECT_NE(commands.find("--cells 400000_100000 402000_100000 403000_100000 404000_100000"), std::string::npos)
        << commands;
    EXPECT_EQ(commands.find("401000_100000"), std::string::npos) << "the failed file's cell";
    ASSERT_EQ(m_component->GetLocalLasIds(), (std::vector<Data::Uuid>{ids[1]}));
}

TEST_F(LidarServer, ACancelAfterTheFirstFileChangesNothingElse) {
    Import({Las("d1.las"), Las("d2.las", 401100), Las("d3.las", 402100)});
    const auto ids = m_component->GetLocalLasIds();
    // The first answer is held back for 1500 ms, which leaves time to cancel while that request is
    // still open.
    Configure(R"("PUT /api/Lidar/)" + ids[0].ToString() +
              R"(?srid=3794&source=LidarStore&filename=d1": {"status": 200, "body": true, "delayMs": 1500})");
    m_ribbon->Execute(Commands::Upload);
    // Waits until the server has logged the first PUT. A click before that could cancel with
    // nothing sent and give 0/3.
    ASSERT_TRUE(RunUntil([&] { return Requests("PUT").size() == 1; }));
    ClickCancel();
    ASSERT_TRUE(WaitForTasks());
    EXPECT_EQ(Requests("PUT").size(), 1u);
    ASSERT_EQ(m_boxes.size(), 1u);
    // The open request is allowed to finish and counts as sent, while the remaining two are never
    // started.
    EXPECT_EQ(m_boxes[0].text, "Prenos prekinjen s strani uporabnika! Prenešenih 1/3 datotek.");
    // No processing is ordered even for the file that arrived, and all three stay in the local
    // list, so the upload can be repeated as a whole.
    EXPECT_TRUE(m_submitted.empty());
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 3u);
    EXPECT_EQ(m_updates, 0);
}

TEST_F(LidarServer, NoLocalFileStartsNoUpload) {
    m_ribbon->Execute(Commands::Upload);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Ni naloženih podatkov lidar. Prenos prekinjen!");
    EXPECT_EQ(m_boxes[0].type, unsigned{MB_OK | MB_ICONERROR});
    // The refusal comes before a task is created, so there is nothing to wait for.
    EXPECT_EQ((*m_host->Tasks)->GetRunningCount(), 0);
    EXPECT_TRUE(Requests("PUT").empty());
}

TEST_F(LidarServer, WithoutASessionEachFileFailsAndNothingEscapes) {
    Import({Las("e1.las"), Las("e2.las", 401100)});
    // Taken away after the import, so only the upload meets the missing client. Each file then
    // counts as failed and the task still reaches its closing message.
    m_instance->Base->Inner->Services.Reset();
    m_ribbon->Execute(Commands::Upload);
    ASSERT_TRUE(WaitForTasks());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 0/2 datotek.");
    EXPECT_TRUE(m_submitted.empty());
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 2u);
}

// ---- download

TEST_F(LidarServer, ADownloadWritesTheServedFileWithItsIndexAndProjection) {
    const std::string id = "3a3b3c3d-0000-4000-8000-000000000001";
    Serve(id);
    m_component->SetServerLidarLayer(ServerLayer({{1, "Dl_One", 2022, 400100, 100100, id}}));
    // The list shows the name in lower case, and the downloaded file is named after that form:
    // dl_one.las.
    Select({"dl_one"});
    m_ribbon->Execute(Commands::ServerDownload);
    ASSERT_TRUE(WaitForTasks());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 1/1 datotek.");
    const fs::path written = TempLidar() / "dl_one.las";
    // cmp exits with 0 only for identical content; otherwise its output names the first difference
    // for the failure message.
    const auto compared = ZrTesting::RunCommand(
        {"/usr/bin/cmp", (s_server->Root() / "lidar" / (id + ".las")).string(), written.string()});
    EXPECT_EQ(compared.status, 0) << compared.output;
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(TempLidar()))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_GE(beside.size(), 3u) << "the file, its index and its projection";
    // gdalsrsinfo reads the projection back as a code, which avoids depending on the exact text of
    // the .prj. The 3794 comes from the SrsId that ServerLayer writes in each row.
    const auto epsg =
        ZrTesting::RunCommand({"/usr/bin/gdalsrsinfo", "-o", "epsg", (TempLidar() / "dl_one.prj").string()});
    EXPECT_NE(epsg.output.find("EPSG:3794"), std::string::npos) << epsg.output;
    // The entry keeps the server's identifier and source, and got its preview.
    ASSERT_EQ(m_component->GetLocalLasIds(), (std::vector<Data::Uuid>{Data::Uuid::FromString(id)}));
    // Previews are loaded by tasks of their own after the download has ended, hence a further
    // wait.
    WaitForTasks();
    EXPECT_EQ(PreviewNames(), (std::vector<std::string>{"dl_one"}));
    EXPECT_EQ(m_component->GetCellText("Naložen", RowOf("dl_one")), "✔");

    // Already local: nothing to do.
    m_boxes.clear();
    Select({"dl_one"});
    m_ribbon->Execute(Commands::ServerDownload);
    ASSERT_TRUE(WaitForTasks());
    ASSERT_EQ(m_boxes.size(), 1u);
    // A row that is already local leaves the total as well as the count, so the message reads 0/0
    // and not 0/1.
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 0/0 datotek.");
}

TEST_F(LidarServer, AnUnknownCodeLeavesNoProjectionFile) {
    const std::string id = "3a3b3c3d-0000-4000-8000-000000000002";
    Serve(id);
    auto layer = ServerLayer({{1, "Dl_Odd", 2022, 400100, 100100, id}});
    // ServerLayer gives each row the code 3794, so it is overwritten here, before the component
    // receives the layer. The cast to a reference throws if the object is of another type.
    dynamic_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl&>(*layer->GetShapeObjectAt(0))
        .SetAttributeValue(layer->GetHeaderObject("SrsId"), Data::Variant(std::int64_t{999999}), false);
    m_component->SetServerLidarLayer(layer);
    Select({"dl_odd"});
    m_ribbon->Execute(Commands::ServerDownload);
    ASSERT_TRUE(WaitForTasks());
    // A code that cannot be resolved costs only the .prj; the points themselves are still kept.
    EXPECT_TRUE(fs::exists(TempLidar() / "dl_odd.las"));
    EXPECT_FALSE(fs::exists(TempLidar() / "dl_odd.prj"));
}

TEST_F(LidarServer, FourDownloadsGetPreviewsAndFiveNone) {
    // Both sides of the preview limit: four files at once still get previews, five get none at all
    // rather than the first four.
    for (const int count : {4, 5}) {
        std::vector<ServerRow> rows;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char id[64];
            // Twelve padded digits fill the last group of the identifier. The first round uses 40
            // to 43 and the second 50 to 54, so no file of the second round counts as already
            // local.
            std::snprintf(id, sizeof id, "4a4b4c4d-0000-4000-8000-%012d", count * 10 + i);
            Serve(id, 400100 + i * 200);
            rows.push_back({i + 1, "Set" + std::to_string(count) + "_" + std::to_string(i), 2022, 400000, 100000, id});
            names.push_back("set" + std::to_string(count) + "_" + std::to_string(i));
        }
        // Both rounds share one component. Without this the counts below would include the first
        // round's files and previews.
        m_component->GetLasContainer()->Clear();
        m_component->GetRasterDrawing()->RemoveAllRasterLayers();
        m_component->SetServerLidarLayer(ServerLayer(rows));
        Select(names);
        m_boxes.clear();
        m_ribbon->Execute(Commands::ServerDownload);
        ASSERT_TRUE(WaitForTasks());
        // The second wait is for the preview tasks, which start once the downloads are done.
        ASSERT_TRUE(WaitForTasks());
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text,
                  "Prenos končan. Prenešenih " + std::to_string(count) + "/" + std::to_string(count) + " datotek.");
        EXPECT_EQ(m_component->GetLasContainer()->GetCount(), static_cast<std::uint64_t>(count));
        EXPECT_EQ(PreviewNames().size(), count < 5 ? 4u : 0u) << count;
    }
}

TEST_F(LidarServer, ServerNamesThatLeaveTheFolderOrRepeatAreRefused) {
    // All four files are really served, so a count of 0 comes from refusing the names and not from
    // failed requests.
    const std::vector<std::string> ids = {
        "5a5b5c5d-0000-4000-8000-000000000001", "5a5b5c5d-0000-4000-8000-000000000002",
        "5a5b5c5d-0000-4000-8000-000000000003", "5a5b5c5d-0000-4000-8000-000000000004"};
    for (const std::string& id : ids)
        Serve(id);
    // The first name climbs out of the folder and the last is the parent folder itself. The middle
    // two differ only in case, so both would be written to twice.las.
    m_component->SetServerLidarLayer(ServerLayer({{1, "../../x", 2022, 400100, 100100, ids[0]},
                                                  {2, "Twice", 2021, 400100, 100100, ids[1]},
                                                  {3, "twice", 2020, 400100, 100100, ids[2]},
                                                  {4, "..", 2019, 400100, 100100, ids[3]}}));
    // A link where the file would go is not followed.
    fs::create_directories(TempLidar());
    const fs::path outside = m_folder.Path() / "outside.las";
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the link is made.
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, TempLidar() / "twice.las");
    m_component->GetLasList()->ClearSelection();
    // Selected by row, because Select looks names up and would find the first of the two equal
    // ones twice.
    for (int row = 0; row < 4; ++row)
        m_component->GetLasList()->SelectItem(row, true);
    RunUntil([this] { return !m_component->IsSelectionBusy(); });
    RunQueued();
    m_ribbon->Execute(Commands::ServerDownload);
    ASSERT_TRUE(WaitForTasks());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 0/4 datotek.");
    // Two steps up from app/Temp/Lidar lead to app; the next line covers one step further.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "app" / "x.las"));
    EXPECT_FALSE(fs::exists(m_folder.Path() / "x.las"));
    std::ifstream kept(outside);
    // Had the download been written through the link, the text of the outside file would be gone.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 0u);
}

TEST_F(LidarServer, ANameAnOpenFileHoldsIsNotDownloadedOverIt) {
    const std::string id = "5a5b5c5d-0000-4000-8000-000000000009";
    Serve(id);
    const fs::path local = Las("dup.las");
    Import({local});
    // Same name as the open file but an identifier of its own, so the row is not skipped as
    // already local: it is attempted and counts as 0/1.
    m_component->SetServerLidarLayer(ServerLayer({{1, "Dup", 2022, 400100, 100100, id}}));
    Select({"dup"});
    m_ribbon->Execute(Commands::ServerDownload);
    ASSERT_TRUE(WaitForTasks());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Prenos končan. Prenešenih 0/1 datotek.");
    EXPECT_FALSE(fs::exists(TempLidar() / "dup.las"));
    ASSERT_EQ(m_component->GetLasContainer()->GetCount(), 1u);
    auto& footprint = dynamic_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl&>(
        *m_component->GetLasContainer()->layer->GetShapeObjectAt(0));
    // The entry still points to the imported path, so the refused download neither replaced nor
    // redirected it.
    EXPECT_EQ(footprint.GetAttributeValue("Path").Value.ToString(), local.string()) << "the open file stays";
}

// ---- removal and forced reprocessing

TEST_F(LidarServer, RemovalSendsEveryRequestFirstAndNamesTheFailures) {
    const std::string u1 = "6a6b6c6d-0000-4000-8000-000000000001", u2 = "6a6b6c6d-0000-4000-8000-000000000002";
    Import({Las("rem_a.las", 400100, 100100)});
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Rem_A", 2022, 400100, 100100, u1}, {2, "Rem_B", 2021, 402100, 100100, u2}}));
    Select({"rem_a", "rem_b"});
    s_server->ClearRequests();
    // Both answers wait until two requests have arrived. If the component waited for one reply
    // before sending the next DELETE, the first would be held up, so this checks that they are
    // sent together.
    Configure(R"("DELETE /api/Lidar/)" + u1 + R"(": {"status": 200, "body": true, "awaitRequests": 2},)" +
              R"("DELETE /api/Lidar/)" + u2 +
              R"(": {"status": 404, "body": "not found", "contentType": "text/plain", "awaitRequests": 2})");
    // Has to exist before the command runs in order to catch the error it logs.
    LogCapture log;
    m_ribbon->Execute(Commands::ServerRemove);
    // Removal runs within the command, so the boxes are there without waiting for tasks: the
    // question first, the failure list last.
    ASSERT_GE(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].caption, "Odstranjevanje posnetkov iz strežnika");
    EXPECT_EQ(m_boxes[0].type, unsigned{MB_YESNO | MB_ICONQUESTION});
    EXPECT_EQ(m_boxes.back().text, "Napaka pri odstranjevanju posnetkov!\nrem_b\n");
    EXPECT_EQ(m_boxes.back().type, unsigned{MB_OK | MB_ICONERROR});
    EXPECT_EQ(Requests("DELETE").size(), 2u);
    EXPECT_EQ(
        LogCapture::Messages(Platform::Logger::LevelError, std::vector<std::string>{"Lidar removal failed (HTTPCode"}),
        (std::vector<std::string>{"Lidar removal failed (HTTPCode = 404): not found"}));
    // What was removed is still rebuilt and dropped here.
    ASSERT_EQ(m_submitted.size(), 1u);
    // Only rem_a was removed, so only its cell is rebuilt. The footprint of rem_b at 402100 would
    // have added 402000_100000.
    const std::string commands = CommandText(m_submitted[0]);
    EXPECT_NE(commands.find("--cells 400000_100000"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("402000_100000"), std::string::npos) << commands;
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 0u);
    EXPECT_EQ(m_updates, 1);
}

TEST_F(LidarServer, TwoRemovalsRebuildTheirCellsInOneListAndDropTheLocalCopies) {
    const std::string u1 = "7a7b7c7d-0000-4000-8000-000000000001", u2 = "7a7b7c7d-0000-4000-8000-000000000002";
    Serve(u1);
    Serve(u2, 402100);
    // Local files with the names and places of the two server rows, so that the drop of the local
    // copies and their previews can be seen.
    Import({Las("gone_a.las", 400100, 100100), Las("gone_b.las", 402100, 100100)});
    EXPECT_EQ(PreviewNames().size(), 2u);
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Gone_A", 2022, 400100, 100100, u1}, {2, "Gone_B", 2021, 402100, 100100, u2}}));
    Select({"gone_a", "gone_b"});
    m_ribbon->Execute(Commands::ServerRemove);
    ASSERT_EQ(m_boxes.size(), 1u) << "the question only";
    EXPECT_EQ(Requests("DELETE").size(), 2u);
    EXPECT_FALSE(fs::exists(s_server->Root() / "lidar" / (u1 + ".las")));
    ASSERT_EQ(m_submitted.size(), 1u);
    const std::string commands = CommandText(m_submitted[0]);
    EXPECT_NE(commands.find("delete-cells"), std::string::npos) << commands;
    // Both cells follow a single --cells, in one submitted list, so the area is rebuilt once and
    // not once per file.
    EXPECT_NE(commands.find("--cells 400000_100000 402000_100000"), std::string::npos) << commands;
    EXPECT_EQ(m_component->GetLasContainer()->GetCount(), 0u);
    EXPECT_TRUE(PreviewNames().empty());
    EXPECT_EQ(m_updates, 1);
}

TEST_F(LidarServer, WithoutASessionEveryRemovalFailsByName) {
    const std::string u1 = "6a6b6c6d-0000-4000-8000-000000000011", u2 = "6a6b6c6d-0000-4000-8000-000000000012";
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Ns_A", 2022, 400100, 100100, u1}, {2, "Ns_B", 2021, 402100, 100100, u2}}));
    Select({"ns_a", "ns_b"});
    // A client that was never given a session. It replaces the working one after the selection, so
    // only the removal is affected.
    m_instance->Base->Inner->Services = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
        Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0, &TestAccount);
    m_ribbon->Execute(Commands::ServerRemove);
    ASSERT_EQ(m_boxes.size(), 2u);
    // The box after the question names each selected row, one per line, although no DELETE reached
    // the server.
    EXPECT_EQ(m_boxes[1].text, "Napaka pri odstranjevanju posnetkov!\nns_a\nns_b\n");
    EXPECT_TRUE(Requests("DELETE").empty());
    EXPECT_TRUE(m_submitted.empty());
    EXPECT_EQ(m_updates, 0);
}

TEST_F(LidarServer, AnsweringNoRemovesNothing) {
    const std::string u1 = "8a8b8c8d-0000-4000-8000-000000000001";
    // The file is on the server, so a request sent in spite of the answer would have something to
    // remove.
    Serve(u1);
    m_component->SetServerLidarLayer(ServerLayer({{1, "Kept", 2022, 400100, 100100, u1}}));
    Select({"kept"});
    m_answer = IDNO;
    m_ribbon->Execute(Commands::ServerRemove);
    EXPECT_TRUE(Requests("DELETE").empty());
    EXPECT_TRUE(m_submitted.empty());
}

TEST_F(LidarServer, ForcedProcessingSubmitsTheSelectionsCellsWithoutAQuestion) {
    const std::string u1 = "9a9b9c9d-0000-4000-8000-000000000001", u2 = "9a9b9c9d-0000-4000-8000-000000000002";
    m_component->SetServerLidarLayer(
        ServerLayer({{1, "Fp_A", 2022, 400100, 100100, u1}, {2, "Fp_B", 2021, 401100, 101100, u2}}));
    // Nothing selected: nothing sent (an empty cell set would be the whole area).
    m_ribbon->Execute(Commands::ServerForceProcessing);
    // The command with no selection must stop before building anything, because a list without
    // cells has a far wider reach than one with them.
    EXPECT_TRUE(m_submitted.empty());
    Select({"fp_a", "fp_b"});
    m_ribbon->Execute(Commands::ServerForceProcessing);
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_EQ(m_submitted.size(), 1u);
    // Worked out by hand from the rows: 400100, 100100 lies in the first cell and 401100, 101100
    // in the second. Each footprint is 500 m wide and stays within its cell.
    Tarsel::Modules::CellSet cells{{400000, 100000}, {401000, 101000}};
    // Built with the production function, so the comparison pins which identifiers, cells and
    // options the component passes. The last check looks for the identifiers in the text itself,
    // in selection order.
    const auto expected = Tarsel::Modules::BuildProcessingCommandsFor(
        {Data::Uuid::FromString(u1).GetValue(), Data::Uuid::FromString(u2).GetValue()}, cells, std::nullopt, true);
    EXPECT_EQ(CommandText(m_submitted[0]), CommandText(expected));
    EXPECT_NE(CommandText(m_submitted[0]).find(u1 + " " + u2), std::string::npos);
}

} // namespace
