/*
 * Runs the real main window under an X server, against a scripted Tarsel server and the suite's
 * own PostgreSQL database, and checks its windows, pixels, status items and the requests it sends.
 * The suite set-up starts these once. Open then builds a signed-in window from a session, user and
 * launch object that the test can change, and factory and adjustContext let a test swap components
 * or callbacks beforehand. Much of the window's work is posted to its own thread, so a test acts,
 * pumps the queue with RunQueued or RunUntil, and then asserts. The later helpers answer modal
 * message boxes from a timer, since the call that opens a box blocks the test.
 */
#include <Arb/Components/Editors/ClearanceEditorComponent.h>
#include <Arb/Components/Editors/DtmEditorComponent.h>
#include <Arb/Components/Editors/RestrictionEditorComponent.h>
#include <Arb/Components/LidarComponent.h>
#include <Arb/Components/PostPlanningComponent.h>
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/RibbonCommands.h>
#include <Core/ObjectImpl.h>
#include <Core/Utf.h>
#include <Data/Schema.h>
#include <Data/Variant.h>
#include <Outside/Resources/Resources.h>
#include <Outside/Ribbon/UIRibbon.h>
#include <Outside/Shell/ShellApi.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/Controls.h>
#include <Outside/User/User.h>
#include <Platform/ApplicationInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/UI/Components/ColorFromHex.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TarselServer.h>

#include "ProductTestSupport.h"
#include "TarselFakes.h"
#include "TarselServicesImpl.h"

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ProductTests::LaunchFake;
using ProductTests::RunQueued;
using ProductTests::RunUntil;
using ProductTests::Session;

using ZrTesting::PixelAt;

// The signed-in user behind the status bar's user line. FullName, the name of Role and Provider
// give "👤 Ana Novak", "🔑 Urejanje podatkov" and "(Notranji)". Open sets Role before it builds the
// window, because the line is already complete when the constructor returns.
class UserFake final : public Core::impl::ObjectImpl<Tarsel::IUser> {
public:
    std::string FullName = "Ana Novak";
    std::string Provider = "Notranji";
    Tarsel::UserRole Role = Tarsel::UserRole::Modify;

    std::string GetId() override { return "a1"; }
    std::string GetLoginName() override { return "ana"; }
    std::string GetFullName() override { return FullName; }
    std::string GetEmail() override { return {}; }
    std::string GetIdentityProviderName() override { return Provider; }
    std::string GetUserPrincipalName() override { return "ana@test.lan"; }
    Tarsel::IdentityProviderType GetIdentityProviderType() override { return {}; }
    Tarsel::UserRole GetRole() override { return Role; }
    Tarsel::UserType GetType() override { return {}; }
    bool GetReservedFlag() override { return false; }
};

// A work mode that writes its making, set-up and release into a shared log.
class RecordingComponent final : public Arb::Components::impl::MapUIComponentBaseImpl {
public:
    using Log = std::shared_ptr<std::vector<std::string>>;
    // The arguments go on to the base class, and the log is shared, so it can still be read after
    // the component itself is gone.
    RecordingComponent(const std::string& name, Log log, const Arb::Components::ComponentArguments& a)
        : MapUIComponentBaseImpl(a), m_name(name), m_log(std::move(log)) {
        // Written in the constructor's body, so the entry stands for a component whose base has
        // already been built.
        m_log->push_back("make " + m_name);
    }
    void OnSetRibbonExecuteEvents(UI::RibbonFramework) override {}
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(CommandShortcuts*) override {}
    void OnInitializeControls() override { m_log->push_back("initialize " + m_name); }
    // The canvas is the whole layout, as this component has no panels of its own.
    void OnInitializeLayout(UI::StackLayout layout) override { layout->AddWindow(GetCanvasControl()->GetHandle()); }
    void OnFirstTimeActivate() override {}
    void OnActivate() override {}
    void OnDeactivate() override {}
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}
    void SaveChanges() override {}

private:
    // Runs when the last reference is dropped, so a "release" entry also shows that nobody holds
    // the component any more. Being private, it cannot be called from outside by name; the object
    // goes through its base's virtual destructor.
    ~RecordingComponent() override { m_log->push_back("release " + m_name); }
    std::string m_name;
    Log m_log;
};

// COLORREF keeps red in the lowest byte, while the pixels read from X are compared as 0xRRGGBB.
// The bytes are therefore swapped: COLORREF 0x00D77800 has red 0x00, green 0x78 and blue 0xD7, and
// gives 0x0078D7.
unsigned long Rgb(COLORREF color) { return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color); }

// Reads at most 511 characters, since the buffer's 512 include the terminator; a longer text is
// cut. The buffer starts zeroed, so a window without text gives an empty string.
std::string WindowText(HWND window) {
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return Core::Utf::ToUtf8(std::u16string(buffer));
}

// The stand-in's answers every main window needs: the work modes read the data sources of their
// layers while they are made, as the signed-in user "t".
std::string ServerAnswers(const std::string& extra = "", const std::string& more = "") {
    // Builds the server's JSON configuration by joining strings, so both parameters must bring
    // their own commas. "extra" follows the last answer and must begin with one, as in `, "GET
    // /api/healthcheck": {...}`. "more" stands before "answers" and must end with one, as in
    // `"users": {...}, `.
    std::string answers;
    // Pairs of data source name and source type. The name is also the last part of the request's
    // path, and several names share a type: "Dtm" and "Chm" are both answered as "Clearances".
    const std::pair<const char*, const char*> sources[] = {{"Restrictions", "Restriction"},
                                                           {"Restriction", "Restriction"},
                                                           {"Clearances", "Clearances"},
                                                           {"Dtm", "Clearances"},
                                                           {"Chm", "Clearances"},
                                                           {"LandCadastre", "LandCadastre"},
                                                           {"Cost", "Cost"}};
    for (const auto& [name, type] : sources) {
        answers += std::string(R"("GET /api/datasources/)") + name + R"(": {"status": 200, "body": {"id":1,"name":")" +
                   name + R"(","description":"","sourceType":")" + type +
                   R"(","sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
                   R"("attributeMap":[],"attributeSchema":null,"isValid":true,"enabled":true,)"
                   R"("inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"}},)";
    }
    // The loop ends each answer with a comma; the last one goes, because JSON allows no comma
    // before the closing brace and "extra" supplies its own.
    answers.pop_back();
    // With both parameters empty the result is {"tokens": ["t"], "answers": {...}}. The token "t"
    // is the one Open puts into the client.
    return R"({"tokens": ["t"], )" + more + R"("answers": {)" + answers + extra + "}}";
}

// One X server, one Tarsel stand-in and one operator database for the suite.
class MainWindowXvfb : public ZrTesting::XServerTest<> {
protected:
    // Runs once before the first test. The database comes first and may be missing; the X server
    // and the Tarsel server are started in either case, and SetUp then decides whether a test
    // runs.
    static void SetUpTestSuite() {
        // The four database editors read their tables while they are made.
        s_database = ZrTesting::PostgresDatabase::Create("mainwindow").release();
        // Null means that no PostgreSQL server is at hand. The tables are left out then, and SetUp
        // skips each test.
        if (s_database != nullptr)
            s_database->Query(R"(
SET client_min_messages = warning;
CREATE SCHEMA dbo;
CREATE TABLE dbo."Restrictions" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Source" text, "SourceId" text,
                                 "Name" text, "Description" text, "Validity" text, "Metadata" text,
                                 "Shape" geometry(PolygonZ, 3794));
CREATE TABLE dbo."Clearances" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Name" text,
                               "Offset" double precision, "Shape" geometry(PolygonZ, 3794));
CREATE TABLE dbo."Chm" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Note" text,
                        "Shape" geometry(PolygonZ, 3794));
CREATE TABLE dbo."Dtm" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Note" text,
                        "Shape" geometry(PolygonZ, 3794));
)");
        // The LiDAR mode describes the operator's table without asking the server for it.
        Arb::Components::impl::LidarComponentImpl::SetLidarTableSource([](Tarsel::IModuleInstance*) {
            auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
            layer->SetName("Lidar");
            for (const char* name : {"Uuid", "Name", "Source"})
                layer->AddHeaderObject(name, ZR::Api::Spatial::AttributeTypes::String);
            return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer);
        });
        // Under the window manager's title bar the maximised window's client area is 1400x800,
        // the size of the stored pictures.
        StartXServer({.screen = "1400x819x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
        s_server = new ZrTesting::TarselServer(ZR_TARSEL_SERVER_SCRIPT);
        // The result is kept instead of asserted here, so that SetUp can report a server that did
        // not start in each test. A test that stops the server must store the result of the next
        // Start here too.
        s_serverStarted = s_server->Start();
    }
    // The pointers are cleared after their objects go, because they are static and outlive the
    // suite: a repeated run calls SetUpTestSuite again in the same process.
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        StopXServer();
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override {
        // Comes before the base class is set up, so a skipped test starts nothing. GoogleTest
        // still calls TearDown after a skip, so TearDown has to cope with a window that was never
        // made.
        if (s_database == nullptr)
            GTEST_SKIP() << "outside the PostgreSQL fixture";
        // A fatal assertion in the base's SetUp returns from that function alone. The wrapper
        // makes this one return as well, so the lines below do not run on a half-made fixture.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        ASSERT_TRUE(s_serverStarted);
        // The server is shared by the suite, and tests change its answers. Each test starts again
        // from the default answers and an empty request list, so a request found later was sent
        // during that test.
        s_server->Configure(ServerAnswers());
        s_server->ClearRequests();
        // Set before a window exists, because the pixel and row positions in the tests are those
        // of 96 DPI. MarkerGrowsWithTheDpi sets another value over it, and TearDown takes it back.
        ZRUser_SetSystemDpi(96);
    }
    void TearDown() override {
        // The posted start-up work runs before the window goes, so that it releases its class.
        RunQueued(20);
        // The window goes before the session it was built on. The queue is then pumped once more,
        // so that work still posted runs while the session and the X connection are there.
        window.reset();
        RunQueued(20);
        session.Reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // A signed-in main window: the user's role, with or without the database.
    void Open(Tarsel::UserRole role, bool database, std::int32_t tier = 3) {
        // Each call makes a new session, client, user and launch object and keeps them in the
        // fixture, so that a test can change or read them after the window is built.
        session = Core::MakeObject<Session>();
        session->Tier = tier;
        // Without this the session has no database, which is how the tests get the title's "Brez
        // dostopa!" and the disabled panes.
        if (database)
            session->Database = OperatorDatabase();
        auto client =
            Core::MakeObject<Tarsel::impl::TarselServicesImpl>(Tarsel::SplitServicesUrl(s_server->HttpAddress()), 0);
        // The session is put straight into the client with a token the server's configuration
        // lists, so opening a window needs no sign-in request. Tests that need a named user call
        // AuthenticateUser afterwards, and must first configure "users".
        Tarsel::impl::TarselSession signedIn;
        signedIn.accessToken = Tarsel::impl::MakeSecureString("t");
        client->SetSession(std::move(signedIn));
        session->Services = client;
        user = Core::MakeObject<UserFake>();
        user->Role = role;
        launch = Core::MakeObject<LaunchFake>();
        Arb::MainWindowContext context;
        context.user = Tarsel::User(Core::Ptr<Tarsel::IUser>(user));
        context.version = {2026, 1, 5, 9};
        context.operatorShortName = "ELES";
        // Left empty by most tests, which then get the program's own components.
        context.createComponent = factory;
        // Keeps the start from loading data by itself. A test that wants data calls the loading
        // method, as TheBaseMapGalleryListsTheLoadedMaps does with LoadBaseMaps.
        context.loadData = false;
        // Called last, so a test can override the values set above as well as add callbacks.
        if (adjustContext)
            adjustContext(context);
        // The new window is complete before the assignment destroys an old one, and the session
        // and user have been replaced by then. A test that opens a second window therefore resets
        // the first beforehand. If the constructor throws, the assignment does not happen and the
        // exception leaves Open, which AFailedComponentLeavesTheConstructorAndReleasesWhatWasMade
        // relies on.
        window = std::make_unique<Arb::MainInstance>(
            Core::Ptr<Arb::ILaunchInstance>(launch),
            Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(session),
                                          Tarsel::SplitServicesUrl(s_server->HttpAddress())),
            context);
    }
    // The suite's operator database, opened as the program opens it.
    static Core::Ptr<Tarsel::ITarselDatabase> OperatorDatabase() {
        // Joins a libpq connection string of keyword=value pairs. The values stand unquoted, so
        // none of them may contain a blank.
        const ZrTesting::PostgresServer& server = s_database->Server();
        const std::string text = "host=" + server.Host + " port=" + server.Port + " dbname=" + s_database->Name() +
                                 " user=" + server.User + " password=" + server.Password;
        return Tarsel::CreateTarselDatabase(
            Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("ops", Tarsel::impl::MakeSecureString(text)));
    }
    // Needed before a test clicks, reads pixels or asks whether a control is visible: a child
    // window does not count as visible while its top window is hidden. An assertion that fails
    // here returns from this helper alone, not from the test.
    void ShowAndSettle() {
        window->Show(SW_SHOWMAXIMIZED);
        RunQueued(20);
        // The X window behind the HWND, which Pixel and the screenshots read from. It belongs to
        // the window just shown, so a test that opens another window must call this helper again.
        m_native = ZRUser_GetNativeWindow(window->GetWindowHandle());
        ASSERT_NE(m_native, 0u);
    }

    // Reaches through the ribbon wrapper to the framework that knows the controls' rectangles. The
    // result of the cast is used at once, so a window must exist and its ribbon must be a
    // RibbonFrameworkImpl.
    IUIFramework* Framework() const {
        return dynamic_cast<UI::impl::RibbonFrameworkImpl*>(window->GetRibbon().Get())->GetFramework();
    }
    // True if the ribbon gives the command a rectangle with some width. A command on a tab that is
    // not selected, or on a hidden contextual tab, counts as not shown.
    bool CommandShown(int command) const {
        RECT r{};
        return ZRRibbon_GetControlRect(Framework(), static_cast<UINT>(command), &r) && r.right > r.left;
    }
    // Waits until the command has a rectangle, because the ribbon may still be laying out the tab
    // that was clicked before. If it does not appear, the assertion returns without a click.
    void ClickCommand(int command) {
        RECT r{};
        ASSERT_TRUE(RunUntil([&] { return ZRRibbon_GetControlRect(Framework(), command, &r) && r.right > r.left; }))
            << command;
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The ribbon gives the rectangle in the main window's client coordinates, while the click
        // needs screen ones.
        ClientToScreen(window->GetWindowHandle(), &at);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    }
    // GetWindowRect already answers in screen coordinates, so nothing is converted here, unlike in
    // ClickCommand. The control should be visible, since the click goes to whatever stands at that
    // point.
    void ClickWindow(HWND control) {
        RECT r{};
        GetWindowRect(control, &r);
        ZrTesting::ClickAt(m_display, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The top of a control in the main window's client area.
    int TopOf(HWND control) const {
        RECT r{};
        GetWindowRect(control, &r);
        POINT at{r.left, r.top};
        ScreenToClient(window->GetWindowHandle(), &at);
        return at.y;
    }
    // A y for Pixel, in the main window's client area: a control whose top is at 200 and whose
    // client area is 40 high gives 220.
    int MiddleOf(HWND control) const {
        RECT r{};
        GetClientRect(control, &r);
        return TopOf(control) + (r.bottom - r.top) / 2;
    }
    // The colour as 0xRRGGBB at a point of the native window. ShowAndSettle must have run, since
    // m_native is 0 before it.
    unsigned long Pixel(int x, int y) { return PixelAt(m_display, m_native, x, y); }

    static ZrTesting::TarselServer* s_server;
    static bool s_serverStarted;
    static inline ZrTesting::PostgresDatabase* s_database = nullptr;

    // The four objects are declared before window. Members are destroyed in reverse order, so the
    // window would go first even if TearDown had not reset it.
    Core::Ptr<Session> session;
    Core::Ptr<UserFake> user;
    Core::Ptr<LaunchFake> launch;
    // Set before Open to supply the components; Open copies it into the window's context.
    std::function<Arb::Components::MapComponent(Arb::Components::WorkMode, const Arb::Components::ComponentArguments&)>
        factory;
    // Runs on each Open, so a test that opens two windows has it applied to both. It may hold
    // references to the test's locals, which must then outlive the calls the window makes.
    std::function<void(Arb::MainWindowContext&)> adjustContext;
    std::unique_ptr<Arb::MainInstance> window;
    unsigned long m_native = 0;
};

ZrTesting::TarselServer* MainWindowXvfb::s_server = nullptr;
bool MainWindowXvfb::s_serverStarted = false;

TEST_F(MainWindowXvfb, TitleNamesTierVersionDatabaseAndServer) {
    const std::string server = "http://127.0.0.1:" + std::to_string(s_server->Port());
    const Arb::impl::Version version{2026, 1, 5, 9};
    struct Case {
        std::int32_t tier;
        const char* database;
        std::string title;
    };
    // Tiers 1, 3 and 4 have a name, and 2 follows below as DEV. 7 has none: its place stays empty,
    // but the blank before the bracket remains, which gives "( [2026.1.5.9])".
    const Case cases[] = {
        {3, "127.0.0.1",
         "Brambor for power systems - (TEST [2026.1.5.9]) Baza: (127.0.0.1) Strežnik: (" + server + ")"},
        {1, "db", "Brambor for power systems - (LOCL [2026.1.5.9]) Baza: (db) Strežnik: (" + server + ")"},
        {4, "db", "Brambor for power systems - (PROD [2026.1.5.9]) Baza: (db) Strežnik: (" + server + ")"},
        {7, "db", "Brambor for power systems - ( [2026.1.5.9]) Baza: (db) Strežnik: (" + server + ")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Arb::MainWindowTitle(c.tier, version, c.database, server), c.title) << c.tier;

    // Without a database the window still opens, with "Brez dostopa!" in the database's place.
    Open(Tarsel::UserRole::Modify, false, 2);
    const std::string expected =
        "Brambor for power systems - (DEV [2026.1.5.9]) Baza: (Brez dostopa!) Strežnik: (" + server + ")";
    EXPECT_EQ(window->GetTitle(), expected);
    // GetTitle gives what the window object keeps, WindowText what the window itself carries; the
    // two are checked separately.
    EXPECT_EQ(WindowText(window->GetWindowHandle()), expected);
    // Compares the whole list, so construction may report this step and no other.
    EXPECT_EQ(launch->Progress, std::vector<std::string>{"Priprava uporabniškega vmesnika"});
    // No component is active after construction.
    EXPECT_FALSE(window->GetActiveComponent());
    EXPECT_EQ(window->GetActiveButton(), nullptr);
    // The server-state timers run from construction; the task timer's id is kept.
    EXPECT_NE(window->GetTaskTimerId(), 0);
}

TEST_F(MainWindowXvfb, ComponentsAreMadeInOrderAndReleasedInReverse) {
    const auto log = std::make_shared<std::vector<std::string>>();
    std::vector<Arb::Components::ComponentArguments> arguments;
    // Replaces the nine real components by recording ones. Each gets its mode's name, which is
    // then the name in the log.
    factory = [&](Arb::Components::WorkMode mode, const Arb::Components::ComponentArguments& a) {
        // A copy is kept, as the reference need not be valid after the call.
        arguments.push_back(a);
        return Arb::Components::MapComponent(
            Core::MakeObject<RecordingComponent>(Arb::Components::WorkModeName(mode), log, a));
    };
    Open(Tarsel::UserRole::Modify, true);
    // The order in which the window makes its work modes. A new mode has to be added here at its
    // place, and the count of nine below has to follow.
    const std::vector<std::string> names = {"Pregledovalnik",      "Omejitve",        "Upravljanje snemanj",
                                            "Posegi v vegetacijo", "Teren",           "Vegetacija",
                                            "Načrtovani posegi",   "Izvedeni posegi", "Simulacija rasti"};
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        // A component is initialised as soon as it is made, before the next one is, so the two
        // entries alternate instead of forming two blocks.
        expected.push_back("make " + name);
        expected.push_back("initialize " + name);
    }
    EXPECT_EQ(*log, expected);
    // The same eight arguments for all: the main window, its ribbon, task manager, status bar, devices.
    ASSERT_EQ(arguments.size(), 9u);
    for (const auto& a : arguments) {
        // The wrappers are compared by the object behind them: equal raw pointers mean that the
        // components share one ribbon, one status bar and one task manager rather than equal
        // copies.
        EXPECT_EQ(a.parentControl.GetHandle(), window->GetWindowHandle());
        EXPECT_EQ(a.ribbon.Get(), window->GetRibbon().Get());
        EXPECT_EQ(a.statusBar.GetImpl().GetRaw(), window->GetStatusBar().GetImpl().GetRaw());
        EXPECT_EQ(a.taskManager.GetPtr().GetRaw(), window->GetTaskManager().GetPtr().GetRaw());
        // The window offers no device to compare with here, so the first component's arguments are
        // the measure for the others.
        EXPECT_EQ(a.graphicsDevice.GetPtr().GetRaw(), arguments[0].graphicsDevice.GetPtr().GetRaw());
        EXPECT_EQ(a.rendererDevice.GetPtr().GetRaw(), arguments[0].rendererDevice.GetPtr().GetRaw());
    }
    // The copies hold handles of the window's objects. They are dropped first, so that the
    // window's own references decide when things are released below.
    arguments.clear();
    log->clear();
    // The log is compared without pumping the queue in between, so the components must be released
    // during the window's destruction and not by work it posts.
    window.reset();
    std::vector<std::string> released;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        released.push_back("release " + *name);
    EXPECT_EQ(*log, released);
}

TEST_F(MainWindowXvfb, AFailedComponentLeavesTheConstructorAndReleasesWhatWasMade) {
    const auto log = std::make_shared<std::vector<std::string>>();
    factory = [&](Arb::Components::WorkMode mode, const Arb::Components::ComponentArguments& a) {
        // Terrain is the fifth mode, so four components exist when the exception leaves the
        // factory.
        if (mode == Arb::Components::DtmEditorMode)
            throw std::runtime_error("Terrain editor failed");
        return Arb::Components::MapComponent(
            Core::MakeObject<RecordingComponent>(Arb::Components::WorkModeName(mode), log, a));
    };
    try {
        Open(Tarsel::UserRole::Modify, true);
        // Reached if Open returns normally; the test then fails here as well as in the log
        // comparison.
        ADD_FAILURE() << "the constructor returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Terrain editor failed");
    }
    // "Teren" does not appear at all, as it was never made. The four earlier components are
    // released in reverse order although the window's constructor did not finish, so its
    // destructor does not run and the members built so far must do the cleaning.
    EXPECT_EQ(*log, (std::vector<std::string>{
                        "make Pregledovalnik", "initialize Pregledovalnik", "make Omejitve", "initialize Omejitve",
                        "make Upravljanje snemanj", "initialize Upravljanje snemanj", "make Posegi v vegetacijo",
                        "initialize Posegi v vegetacijo", "release Posegi v vegetacijo", "release Upravljanje snemanj",
                        "release Omejitve", "release Pregledovalnik"}));
}

TEST_F(MainWindowXvfb, RoleNames) {
    // The function takes a plain number, so values outside the enumeration can be tried: 3,
    // between the known roles, and the negative -1 both give "Napaka".
    const std::pair<int, const char*> cases[] = {{0, "Brez pravic"}, {1, "Pregled podatkov"}, {2, "Urejanje podatkov"},
                                                 {3, "Napaka"},      {100, "Skrbnik"},        {-1, "Napaka"}};
    for (const auto& [role, name] : cases)
        EXPECT_EQ(Arb::GetRoleName(role), name) << role;
}

TEST_F(MainWindowXvfb, StatusBarsHoldTheirItemsAfterSetUp) {
    Open(Tarsel::UserRole::Modify, true);
    const std::vector<Arb::StatusItem>& items = window->GetStatusItems();
    // Each row of the case file describes one status item: "T" for the task bar, name, text,
    // width, text colour, background and "yes" for visible. Rows are matched to items by position,
    // so the file has to keep the order in which the window makes them.
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "status_items.cases");
    ASSERT_EQ(items.size(), cases.size());
    // The word "default" stands for the colour the light theme gives the item; anything else is
    // read as a hexadecimal colour.
    const auto colour = [](const std::string& text, Arb::StatusColor::Kind fallback) {
        return text == "default" ? Arb::ResolveStatusColor({fallback}, false) : ZR::UI::Components::ColorFromHex(text);
    };
    // The tolerance absorbs constants rounded to four places: 16/255 is 0.062745, and 0.0627
    // differs from it by 0.000045, less than 0.0001. One step of a colour byte is about 0.0039 and
    // would still be noticed.
    const auto same = [](const Geometry::Color4<float>& a, const Geometry::Color4<float>& b) {
        return std::abs(a.r - b.r) < 1e-4 && std::abs(a.g - b.g) < 1e-4 && std::abs(a.b - b.b) < 1e-4 &&
               std::abs(a.a - b.a) < 1e-4;
    };
    std::vector<std::string> mainShown, taskShown;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const Arb::StatusItem& item = items[i];
        EXPECT_EQ(item.taskBar, c.Fields[0] == "T") << c.Where();
        EXPECT_EQ(item.name, c.Fields[1]) << c.Where();
        // The user's line depends on UserFake and spans two lines, so the case file has the word
        // USER in its place.
        const std::string text =
            c.Fields[2] == "USER" ? std::string("👤 Ana Novak\n🔑 Urejanje podatkov - 📁 (Notranji)") : c.Fields[2];
        EXPECT_EQ(item.text, text) << c.Where();
        EXPECT_EQ(item.width, std::stoi(c.Fields[3])) << c.Where();
        EXPECT_TRUE(same(item.textColor, colour(c.Fields[4], Arb::StatusColor::DefaultText))) << c.Where();
        EXPECT_TRUE(same(item.background, colour(c.Fields[5], Arb::StatusColor::DefaultBackground))) << c.Where();
        EXPECT_EQ(item.visible, c.Fields[6] == "yes") << c.Where();
        // Sorts the visible names by bar, keeping their order for the comparisons below.
        if (item.visible)
            (item.taskBar ? taskShown : mainShown).push_back(item.name);
    }
    EXPECT_TRUE(taskShown.empty());
    EXPECT_EQ(mainShown, (std::vector<std::string>{"loadingTARSEL", "user", "projection", "coordinatesIcon",
                                                   "coordinates", "longlat", "zoom", "predictChm", "drawGrabMode",
                                                   "snapModemode", "distanceAndAreaDisplayIcon"}));

    // The defaults: dark grey on "#EFEFEF", swapped in the dark theme; fixed colours stay.
    const Geometry::Color4<float> darkGrey{0.0627f, 0.0627f, 0.0627f, 1.0f};
    EXPECT_TRUE(same(Arb::ResolveStatusColor({Arb::StatusColor::DefaultText}, false), darkGrey));
    EXPECT_TRUE(same(Arb::ResolveStatusColor({Arb::StatusColor::DefaultText}, true),
                     ZR::UI::Components::ColorFromHex("#EFEFEF")));
    EXPECT_TRUE(same(Arb::ResolveStatusColor({Arb::StatusColor::DefaultBackground}, true), darkGrey));
    EXPECT_TRUE(same(Arb::ResolveStatusColor({Arb::StatusColor::Fixed, "#3F326F"}, true),
                     ZR::UI::Components::ColorFromHex("#3F326F")));

    // Progress reaches the launch window and the hidden refresh item.
    window->ReportProgress("Prenos območij snemanj LiDAR");
    EXPECT_EQ(launch->Progress.back(), "Prenos območij snemanj LiDAR");
    // The pointer is used again after the refresh below, so the test counts on items being changed
    // in place rather than made anew.
    const Arb::StatusItem* refresh = window->FindStatusItem("refreshLocalData");
    ASSERT_NE(refresh, nullptr);
    // The text is kept up to date although the item stays hidden, so it is right whenever the item
    // is shown.
    EXPECT_EQ(refresh->text, "⟳ Prenos območij snemanj LiDAR");
    EXPECT_FALSE(refresh->visible);
    // A refresh whose loading fails (this server has no data currency) hides the item again.
    try {
        // Has to throw, because the default answers contain no data currency. The lines after the
        // catch show the state the failure leaves behind.
        window->RefreshLocalDataFromComponent();
        ADD_FAILURE() << "the data currency is missing";
    } catch (const std::runtime_error& error) {
        // rfind with position 0 looks at the start alone, so this asks whether the message begins
        // with the sentence; what follows it may vary.
        EXPECT_EQ(std::string(error.what()).rfind("Podatkov o ažurnosti tras ni mogoče najti.", 0), 0u) << error.what();
    }
    // The text of the step that was running when the loading failed: hiding the item does not
    // clear it.
    EXPECT_EQ(refresh->text, "⟳ Priprava geometrije ažurnosti");
    EXPECT_FALSE(refresh->visible);
}

TEST_F(MainWindowXvfb, EveryWorkModeShowsTheProjectionInTheStatusBar) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    // Taken from the session's coordinate system instead of being written out, so the test does
    // not depend on the wording of the projection database.
    const char* name = session->Crs->GetDescription();
    ASSERT_NE(name, nullptr);
    const std::string expected = "🌍 EPSG:3794\n(" + std::string(name) + ")";
    // The viewer comes twice, because going back to a mode that was already activated takes
    // another path than its first activation and must set the item too.
    const std::pair<const char*, std::function<void()>> modes[] = {
        {"viewer", [&] { window->ActivateViewerPane(); }},
        {"terrain editor", [&] { window->ActivateDtmEditorPane(); }},
        {"viewer again", [&] { window->ActivateViewerPane(); }},
    };
    for (const auto& [mode, activate] : modes) {
        activate();
        RunQueued(10);
        EXPECT_EQ(window->GetStatusBar().GetItemText("projection"), expected) << mode;
    }
}

TEST_F(MainWindowXvfb, StatusBarUserLineNamesOtherRoles) {
    // 3 is no named role and reaches GetRoleName's "Napaka"; the cast is needed to get such a
    // value past the enumeration.
    for (const auto& [role, name] :
         {std::pair{static_cast<Tarsel::UserRole>(3), "Napaka"}, std::pair{Tarsel::UserRole::Admin, "Skrbnik"}}) {
        // Does nothing on the first pass. On the second it removes the window before Open
        // exchanges the session and user under it.
        window.reset();
        Open(role, true);
        const Arb::StatusItem* line = window->FindStatusItem("user");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text, std::string("👤 Ana Novak\n🔑 ") + name + " - 📁 (Notranji)");
    }
}

TEST_F(MainWindowXvfb, ViewingRoleSeesOnlyTheViewer) {
    Open(Tarsel::UserRole::View, true);
    ShowAndSettle();
    using M = Arb::MainInstance;
    // These two also guard the negative checks below: if the main window were not shown, no child
    // would count as visible and the loops would pass without proving anything.
    EXPECT_TRUE(IsWindowVisible(window->GetSectionLabel(M::ProductLabel)));
    EXPECT_TRUE(IsWindowVisible(window->GetPaneButton(M::ViewerPane)));
    for (M::Label label : {M::LidarLabel, M::VegetationEditingLabel, M::PlanningLabel, M::SystemLabel})
        EXPECT_FALSE(IsWindowVisible(window->GetSectionLabel(label))) << label;
    // Goes through the panes by number, so a pane added later is expected to be hidden from this
    // role unless the test is changed.
    for (int pane = 0; pane < M::PaneCount; ++pane) {
        if (pane == M::ViewerPane)
            continue;
        EXPECT_FALSE(IsWindowVisible(window->GetPaneButton(static_cast<M::Pane>(pane)))) << pane;
    }
}

TEST_F(MainWindowXvfb, TheFourDatabaseEditorsAreMadeOverTheOperatorTables) {
    namespace C = Arb::Components;
    // Deletes first, so that the primary key 1 does not clash when the test is repeated on the
    // same database. The single triangle lies at 396000..396100, 108000..108100 in EPSG:3794.
    s_database->Query(R"(DELETE FROM dbo."Restrictions";
INSERT INTO dbo."Restrictions" ("Id", "Uuid", "Name", "Shape")
VALUES (1, 'r1', 'Gozd', 'SRID=3794;POLYGON Z ((396000 108000 0, 396100 108000 0, 396100 108100 0, 396000 108000 0))');)");
    Open(Tarsel::UserRole::Modify, true);
    // Asks the current window on each call, so it also serves the second window opened at the end.
    // It gives null for a mode whose component is not a database editor.
    const auto editor = [&](C::WorkMode mode) {
        return dynamic_cast<C::impl::DatabaseEditorComponentImpl*>(window->GetComponent(mode).GetRaw());
    };
    EXPECT_NE(dynamic_cast<C::impl::RestrictionEditorComponentImpl*>(editor(C::RestrictionEditorMode)), nullptr);
    EXPECT_NE(dynamic_cast<C::impl::ClearanceEditorComponentImpl*>(editor(C::ClearanceEditorMode)), nullptr);
    EXPECT_NE(dynamic_cast<C::impl::DtmEditorComponentImpl*>(editor(C::DtmEditorMode)), nullptr);
    auto* chm = dynamic_cast<C::impl::ChmEditorComponentImpl*>(editor(C::ChmEditorMode));
    ASSERT_NE(chm, nullptr);
    // The vegetation editor is checked not to be a kind of terrain editor, since a cast that
    // succeeded for both would hide a mix-up of the two modes.
    EXPECT_EQ(dynamic_cast<C::impl::DtmEditorComponentImpl*>(chm), nullptr);
    // The start does not wait for the tables: each editor asks for its own when its work
    // mode is first entered, and so does post-planning for the span clearances.
    auto* post = dynamic_cast<C::impl::PostPlanningComponentImpl*>(window->GetComponent(C::PostPlanningMode).GetRaw());
    ASSERT_NE(post, nullptr);
    EXPECT_FALSE(post->AreSpanClearancesPrepared());
    for (const C::WorkMode mode :
         {C::RestrictionEditorMode, C::ClearanceEditorMode, C::DtmEditorMode, C::ChmEditorMode}) {
        ASSERT_NE(editor(mode), nullptr) << mode;
        EXPECT_FALSE(editor(mode)->IsDatabasePrepared()) << mode;
        EXPECT_FALSE(editor(mode)->GetEditedLayer()) << mode;
    }
    // Entering a mode for the first time starts its reading. The five modes are entered back to
    // back, so each preparation must finish even though its mode has been left again by the time
    // the queue is pumped.
    window->ActivateRestrictionPane();
    window->ActivateClearancePane();
    window->ActivateDtmEditorPane();
    window->ActivateChmEditorPane();
    window->ActivatePostPlanningPane();
    RunQueued(20);
    // Post-planning is told by its own flag, the editors by the layer they now have.
    EXPECT_TRUE(post->AreSpanClearancesPrepared());
    for (const C::WorkMode mode :
         {C::RestrictionEditorMode, C::ClearanceEditorMode, C::DtmEditorMode, C::ChmEditorMode}) {
        ASSERT_NE(editor(mode), nullptr) << mode;
        EXPECT_TRUE(editor(mode)->GetEditedLayer()) << mode;
    }
    // The restriction editor reads its rows from the operator's table.
    auto* restrictions = editor(C::RestrictionEditorMode);
    // The view is put around the triangle before the download: 395000..400000 by 107000..109000
    // contains it whole.
    restrictions->ZoomToExtent({{395000.0, 107000.0}, {400000.0, 109000.0}});
    restrictions->DownloadFromDatabase();
    EXPECT_EQ(restrictions->GetEditedLayer()->GetShapeObjectCount(), 1);

    // Without the database the editors are made without a layer.
    window.reset();
    // Runs what the first window left in the queue before the second one is opened.
    RunQueued(20);
    Open(Tarsel::UserRole::Modify, false);
    for (const C::WorkMode mode :
         {C::RestrictionEditorMode, C::ClearanceEditorMode, C::DtmEditorMode, C::ChmEditorMode}) {
        ASSERT_NE(editor(mode), nullptr) << mode;
        // Must return quietly when there is no database, and leave the editor without a layer.
        editor(mode)->DownloadFromDatabase();
        EXPECT_FALSE(editor(mode)->GetEditedLayer()) << mode;
    }
}

TEST_F(MainWindowXvfb, WithoutDatabaseTheDatabasePanesAreDisabled) {
    // The administrator's role shows all sections, so a pane disabled here is disabled because of
    // the missing database and not because of the role.
    Open(Tarsel::UserRole::Admin, false);
    ShowAndSettle();
    using M = Arb::MainInstance;
    for (M::Label label : {M::ProductLabel, M::LidarLabel, M::VegetationEditingLabel, M::PlanningLabel})
        EXPECT_TRUE(IsWindowVisible(window->GetSectionLabel(label))) << label;
    // Disabled but still visible: the user sees that the five panes exist. The other four, checked
    // below, stay usable without the database.
    for (M::Pane pane :
         {M::RestrictionsPane, M::InterventionsPane, M::TerrainPane, M::VegetationPane, M::ExecutedPane}) {
        EXPECT_TRUE(IsWindowVisible(window->GetPaneButton(pane))) << pane;
        EXPECT_FALSE(IsWindowEnabled(window->GetPaneButton(pane))) << pane;
    }
    for (M::Pane pane : {M::ViewerPane, M::AcquisitionsPane, M::PlannedPane, M::SimulationPane})
        EXPECT_TRUE(IsWindowEnabled(window->GetPaneButton(pane))) << pane;
}

// The compiled markup of "APPLICATION_RIBBON": commands (id, label) and nodes (kind, parent
// index, command) as the resource compiler writes them.
struct CompiledRibbon {
    // Command id to label. A label may be empty, so the presence of the id is what counts.
    std::map<std::uint32_t, std::u16string> Labels;
    // One element of the ribbon's tree, stored flat. The tests search for children after their
    // parent's index, so a parent comes before its children.
    struct Node {
        int Kind;
        // An index into Nodes, or -1 at the top of the tree.
        int Parent;
        // 0 for an element without a command of its own; a search for the owner has to climb past
        // it.
        std::uint32_t Command;
    };
    std::vector<Node> Nodes;
};

// Returns an empty ribbon if the resource is missing or does not start with its signature, so
// callers assert that Nodes is not empty before they rely on the rest. The reading position "at"
// is shared by the two helper lambdas and moves with each call, so the order of the calls is the
// file format.
CompiledRibbon ReadCompiledRibbon() {
    CompiledRibbon ribbon;
    HRSRC resource = FindResourceW(nullptr, u"APPLICATION_RIBBON", u"UIFILE");
    if (resource == nullptr)
        return ribbon;
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, resource)));
    const std::size_t size = SizeofResource(nullptr, resource);
    std::size_t at = 0;
    // Past the end it gives 0 but still moves on. A damaged count therefore reads zeros and ends
    // the loops below instead of reading foreign memory. The bytes are copied because "at" need
    // not be a multiple of four.
    const auto u32 = [&] {
        std::uint32_t value = 0;
        if (at + 4 <= size)
            std::memcpy(&value, data + at, 4);
        at += 4;
        return value;
    };
    // A count of UTF-16 units, then the units with the low byte first. "OK" is 02 00 00 00 4F 00
    // 4B 00 and moves the position by eight bytes.
    const auto text = [&] {
        const std::uint32_t units = u32();
        std::u16string value;
        for (std::uint32_t i = 0; i < units && at + 2 <= size; ++i, at += 2)
            value += static_cast<char16_t>(data[at] | (data[at + 1] << 8));
        return value;
    };
    // The size is tested first, so that memcmp has its four bytes; an absent resource has size 0
    // and stops here too.
    if (size < 8 || std::memcmp(data, "ZRUI", 4) != 0)
        return ribbon;
    at = 4;
    const std::uint32_t version = u32();
    const std::uint32_t commands = u32();
    // The position is tested besides the count, so a wrong count ends at the end of the data.
    for (std::uint32_t i = 0; i < commands && at < size; ++i) {
        // Read in a statement of its own, because the id comes before the label in the data.
        const std::uint32_t id = u32();
        ribbon.Labels[id] = text();
        // A second text that is not needed here, read to get past it.
        text();
        // Skips a block that is preceded by its length, and the next line skips another. The right
        // side is evaluated first, so "at" has already moved over the length when the length is
        // added: from 100, with a length of 12, u32 moves it to 104 and the sum is 116.
        at += u32();
        at += u32();
        // Present from the second format version on; reading it in an older file would shift
        // everything that follows.
        if (version >= 2)
            text(); // the key tip
    }
    const std::uint32_t nodes = u32();
    // A node takes eight bytes: the kind in the first, the parent in the third and fourth, the
    // command in the last four. A node that does not fit whole is not read.
    for (std::uint32_t i = 0; i < nodes && at + 8 <= size; ++i) {
        const int kind = data[at];
        const int parent = data[at + 2] | (data[at + 3] << 8);
        at += 4;
        // 0xFFFF marks a node without a parent and becomes -1. The position has moved four bytes,
        // so u32 reads the command.
        ribbon.Nodes.push_back({kind, parent == 0xFFFF ? -1 : parent, u32()});
    }
    return ribbon;
}

// Holds three sources against each other: the compiled resource, the XML markup it was made from
// and the case file. Names come from the markup, labels and the tree from the resource.
TEST_F(MainWindowXvfb, RibbonMarkupMatchesTheCommandTable) {
    const CompiledRibbon ribbon = ReadCompiledRibbon();
    ASSERT_FALSE(ribbon.Nodes.empty());
    // The kind numbers as the compiled nodes carry them. A row with an element that is not listed
    // makes the later at() throw, so a new kind must be added here.
    const std::map<std::string, int> kinds = {{"ApplicationMenu", 1}, {"MenuGroup", 2},        {"Tab", 3},
                                              {"Group", 4},           {"Button", 5},           {"ToggleButton", 6},
                                              {"Spinner", 8},         {"DropDownGallery", 10}, {"TabGroup", 12},
                                              {"RecentItems", 13}};
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("MainWindow") / "ribbon.cases");
    // The symbols as the markup's source names them, read by Python's XML parser.
    const auto names = ZrTesting::RunPython(
        "import sys, xml.etree.ElementTree as E\n"
        "for c in E.parse(sys.argv[1]).getroot().iter('Command'): print(c.get('Name'), c.get('Id'))\n",
        {ZR_ARBORIST_RIBBON});
    ASSERT_EQ(names.status, 0);
    std::map<std::string, std::uint32_t> ids;
    std::istringstream lines(names.output);
    std::string symbol;
    std::uint32_t id = 0;
    // Reads pairs of name and number. A Command without an Id is printed as "None", which is no
    // number: the loop ends there, and the comparison of sizes below fails.
    while (lines >> symbol >> id)
        ids[symbol] = id;
    EXPECT_EQ(ids.size(), ribbon.Labels.size());

    // The case rows and the compiled nodes are walked side by side: each row apart from a
    // "Command" row uses up one node, so both must have the same order.
    std::size_t node = 0;
    std::map<std::uint32_t, std::string> symbols;
    for (const auto& c : cases) {
        // The fields are the element, its command's symbol, the command's id, the label and the
        // symbol of the nearest ancestor that has a command.
        ASSERT_EQ(c.Fields.size(), 5u) << c.Where();
        const std::uint32_t commandId = static_cast<std::uint32_t>(std::stoul(c.Fields[2]));
        if (!c.Fields[1].empty()) {
            // The brackets insert 0 for an unknown symbol, so a misspelt name shows up as a
            // difference on its own row. The sizes were compared before this loop because such an
            // insertion would change them.
            EXPECT_EQ(ids[c.Fields[1]], commandId) << c.Where();
            symbols[commandId] = c.Fields[1];
            ASSERT_EQ(ribbon.Labels.count(commandId), 1u) << c.Where();
            EXPECT_EQ(Core::Utf::ToUtf8(ribbon.Labels.at(commandId)), c.Fields[3]) << c.Where();
        }
        // Such a row stands for a command that no element of the tree uses. It has a label but no
        // place, so it takes no node and its parent field is "-".
        if (c.Fields[0] == "Command") {
            EXPECT_EQ(c.Fields[4], "-") << c.Where();
            continue;
        }
        ASSERT_LT(node, ribbon.Nodes.size()) << c.Where();
        const CompiledRibbon::Node& compiled = ribbon.Nodes[node++];
        EXPECT_EQ(compiled.Kind, kinds.at(c.Fields[0])) << c.Where();
        EXPECT_EQ(compiled.Command, commandId) << c.Where();
        // The nearest ancestor with a command.
        int parent = compiled.Parent;
        // Climbs over elements without a command. A button in an unnamed group on a tab thus
        // reports the tab's symbol, as the case file does.
        while (parent >= 0 && ribbon.Nodes[parent].Command == 0)
            parent = ribbon.Nodes[parent].Parent;
        // The parent's symbol was recorded by an earlier row, so parents must stand before their
        // children in the case file too. At the top of the tree the expected field is empty.
        EXPECT_EQ(parent < 0 ? std::string() : symbols[ribbon.Nodes[parent].Command], c.Fields[4]) << c.Where();
    }
    // Fails if the compiled ribbon has nodes after the last row.
    EXPECT_EQ(node, ribbon.Nodes.size());
    // Every command of the string table stands in the cases.
    EXPECT_EQ(symbols.size(), ribbon.Labels.size());
}

TEST_F(MainWindowXvfb, RibbonShowsItsCommandsAndTheirStates) {
    using namespace Arb::RibbonCommands;
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    // The home tab's commands are drawn.
    for (int command : {86, 88, 118, 119, 99, 59, 129, 90, 92, 93})
        EXPECT_TRUE(CommandShown(command)) << command;
    // No contextual tab before a component is active.
    for (int tab : {8, 9, 10, 13, 12, 15, 16, 26, 28, 29, 30, 32, 19, 20, 23, 24})
        EXPECT_FALSE(CommandShown(tab)) << tab;
    const UI::RibbonFramework& ribbon = window->GetRibbon();
    // The starting states, before a click: the toggles pressed below are judged against them.
    // Vegetation starts switched on, so its single click must switch it off.
    EXPECT_TRUE(ribbon->GetBooleanValue(SyncExtent));
    EXPECT_TRUE(ribbon->GetBooleanValue(EnableVegetation));
    EXPECT_TRUE(ribbon->GetBooleanValue(EnableAssessment));
    EXPECT_FALSE(ribbon->GetBooleanValue(EnableLidar));
    EXPECT_FALSE(ribbon->GetBooleanValue(EnableOverwrite));
    EXPECT_FALSE(ribbon->GetBooleanValue(EnableSkipPrediction));

    // The archive tab's toggles, pressed as the user does.
    ClickCommand(42);
    // A click is passed on once the window has read it: each state is waited for.
    ClickCommand(EnableSkipPrediction);
    // The window's own value and the ribbon's button state are two things that could drift apart,
    // so both are awaited.
    EXPECT_TRUE(RunUntil([&] { return window->GetSkipPrediction(); }));
    EXPECT_TRUE(RunUntil([&] { return ribbon->GetBooleanValue(EnableSkipPrediction); }))
        << "the ribbon keeps 180's state itself";
    ClickCommand(EnableSkipPrediction);
    EXPECT_TRUE(RunUntil([&] { return !window->GetSkipPrediction(); }));
    EXPECT_TRUE(RunUntil([&] { return !ribbon->GetBooleanValue(EnableSkipPrediction); }));
    ClickCommand(EnableLidar);
    EXPECT_TRUE(RunUntil([&] { return window->GetUpdateLidar(); }));
    EXPECT_TRUE(RunUntil([&] { return ribbon->GetBooleanValue(EnableLidar); }));
    ClickCommand(EnableVegetation);
    EXPECT_TRUE(RunUntil([&] { return !window->GetUpdateVegetation(); }));

    // Pane buttons switch the work mode and its contextual tabs.
    ClickWindow(window->GetPaneButton(Arb::MainInstance::RestrictionsPane));
    // Waiting for any active component is enough to go on; which one it is gets checked next.
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(window->GetActiveComponent()); }));
    EXPECT_EQ(window->GetActiveComponent().GetRaw(),
              window->GetComponent(Arb::Components::RestrictionEditorMode).GetRaw());
    EXPECT_TRUE(RunUntil([&] { return CommandShown(8); })) << "the restriction editor's tabs show";
    EXPECT_FALSE(CommandShown(26));
    ClickWindow(window->GetPaneButton(Arb::MainInstance::PlannedPane));
    EXPECT_TRUE(RunUntil([&] { return CommandShown(26); })) << "the planning tab shows";
    // Checked after the new tab has shown, so the exchange of the contextual tabs is known to have
    // happened.
    EXPECT_FALSE(CommandShown(8));

    // The body starts below the ribbon, also after the ribbon changes its height.
    const int top = TopOf(window->GetSectionLabel(Arb::MainInstance::ProductLabel));
    // The product label is the first thing under the ribbon, so its top is where the body begins.
    EXPECT_EQ(top, static_cast<int>(ribbon->GetRibbonHeight()));
    EXPECT_EQ(window->GetRibbonSpacerRule().kind, UI::Pixels);
    EXPECT_EQ(window->GetRibbonSpacerRule().value, ribbon->GetRibbonHeight());
    ribbon->MinimizeRibbon();
    RunQueued(10);
    EXPECT_EQ(TopOf(window->GetSectionLabel(Arb::MainInstance::ProductLabel)),
              static_cast<int>(ribbon->GetRibbonHeight()));
    // Makes sure that minimising changed the height at all; without a change the comparison above
    // would say nothing.
    EXPECT_NE(static_cast<int>(ribbon->GetRibbonHeight()), top);
}

// "Osnovne podlage" as the user opens it once the start has loaded the base maps: the list of
// them, each chosen by its row (the gallery may have been asked before they were there).
TEST_F(MainWindowXvfb, TheBaseMapGalleryListsTheLoadedMaps) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    // Has the gallery asked for its items while there are none, so that the later loading must
    // bring an already queried list up to date.
    window->GetRibbon()->InvalidateProperties(Arb::RibbonCommands::BaseMaps);
    RunQueued(10);
    window->LoadBaseMaps();
    RunQueued(10);
    ASSERT_EQ(window->GetCurrentBaseMap(), "ArcGIS Topografska karta");
    ClickCommand(Arb::RibbonCommands::BaseMaps);
    // The opened list captures the mouse, so the capture window tells both that it is open and
    // which window it is.
    ASSERT_TRUE(RunUntil([] { return GetCapture() != nullptr; })) << "the list opens";
    HWND list = GetCapture();
    RECT rows{};
    GetClientRect(list, &rows);
    EXPECT_GE(rows.bottom, 4 * 22) << "the four maps: " << rows.bottom;
    // The fourth row: "OpenStreetMap" (after the two ArcGIS maps and "None").
    POINT at{20, 3 * 22 + 12};
    ClientToScreen(list, &at);
    ZrTesting::ClickAt(m_display, at.x, at.y);
    EXPECT_TRUE(RunUntil([&] { return window->GetCurrentBaseMap() == "OpenStreetMap"; }))
        << window->GetCurrentBaseMap();
    // The third, shown as "Brez podlage", is still the map named "None".
    ClickCommand(Arb::RibbonCommands::BaseMaps);
    ASSERT_TRUE(RunUntil([] { return GetCapture() != nullptr; })) << "the list opens again";
    // 2 * 22 + 12 is 56, inside the third row, 44 to 66. The list is a new window each time it
    // opens, so its handle is asked for again.
    at = {20, 2 * 22 + 12};
    ClientToScreen(GetCapture(), &at);
    ZrTesting::ClickAt(m_display, at.x, at.y);
    EXPECT_TRUE(RunUntil([&] { return window->GetCurrentBaseMap() == "None"; })) << window->GetCurrentBaseMap();
}

TEST_F(MainWindowXvfb, MarkerStandsBesideTheActiveButton) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    // The marker is drawn in the system's highlight colour, converted to the byte order in which
    // Pixel answers.
    const unsigned long highlight = Rgb(GetSysColor(COLOR_HIGHLIGHT));
    const HWND viewer = window->GetPaneButton(Arb::MainInstance::ViewerPane);
    const HWND restrictions = window->GetPaneButton(Arb::MainInstance::RestrictionsPane);
    // Column 5 lies in the middle of the marker's strip, so an early or misplaced marker would be
    // seen there.
    EXPECT_NE(Pixel(5, MiddleOf(viewer)), highlight) << "no marker without an active button";

    ClickWindow(viewer);
    ASSERT_TRUE(RunUntil([&] { return window->GetActiveButton() == viewer; }));
    RunQueued(10);
    // Columns 0 and 9 are painted and 10 is not, so the marker is exactly ten pixels wide at 96
    // DPI.
    EXPECT_EQ(Pixel(0, MiddleOf(viewer)), highlight);
    EXPECT_EQ(Pixel(9, MiddleOf(viewer)), highlight);
    EXPECT_NE(Pixel(10, MiddleOf(viewer)), highlight);
    EXPECT_NE(Pixel(5, MiddleOf(restrictions)), highlight);

    ClickWindow(restrictions);
    ASSERT_TRUE(RunUntil([&] { return window->GetActiveButton() == restrictions; }));
    RunQueued(10);
    EXPECT_EQ(Pixel(5, MiddleOf(restrictions)), highlight);
    EXPECT_NE(Pixel(5, MiddleOf(viewer)), highlight);

    // A DPI change loads the pane icons again and puts them on the buttons; 108 on none.
    const std::array<UI::Icon, 10> before = window->GetPaneIcons();
    // Called directly with the DPI the window already has; the icons must be loaded again even so.
    window->OnDpiChanged(96);
    const std::array<UI::Icon, 10>& after = window->GetPaneIcons();
    using M = Arb::MainInstance;
    // Which icon slot belongs on which button. Slot 4 is missing, as its icon is loaded but stands
    // on none of these buttons.
    const std::pair<M::Pane, int> placed[] = {
        {M::ViewerPane, 0},        {M::RestrictionsPane, 1}, {M::AcquisitionsPane, 2},
        {M::InterventionsPane, 3}, {M::PlannedPane, 5},      {M::ExecutedPane, 6},
        {M::SimulationPane, 7},    {M::TerrainPane, 8},      {M::VegetationPane, 9}};
    for (int slot = 0; slot < 10; ++slot) {
        ASSERT_TRUE(after[slot]) << slot;
        EXPECT_NE(after[slot].GetRaw(), before[slot].GetRaw()) << slot;
    }
    for (const auto& [pane, slot] : placed)
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window->GetPaneButton(pane), BM_GETIMAGE, IMAGE_ICON, 0)),
                  after[slot]->GetHandle())
            << pane;
}

// Pane buttons chosen one after another by the mouse: none keeps the focus frame of an earlier
// choice (the focus goes to the work mode), the chosen one alone looks pushed.
TEST_F(MainWindowXvfb, OnlyTheFocusedPaneButtonShowsTheFocusFrame) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    using M = Arb::MainInstance;
    const unsigned long accent = 0x0078D7;
    const M::Pane panes[] = {M::AcquisitionsPane, M::PlannedPane, M::SimulationPane, M::ViewerPane,
                             M::RestrictionsPane};
    // After each choice all five buttons are examined, the earlier ones too, since a frame left
    // behind would be on one of those.
    for (const M::Pane chosen : panes) {
        const HWND button = window->GetPaneButton(chosen);
        ClickWindow(button);
        ASSERT_TRUE(RunUntil([&] { return window->GetActiveButton() == button; })) << chosen;
        RunQueued(20);
        for (const M::Pane pane : panes) {
            const HWND other = window->GetPaneButton(pane);
            const LRESULT state = SendMessageW(other, BM_GETSTATE, 0, 0);
            // The button's own idea of the focus must agree with the system's. The test does not
            // say who has the focus, merely that no button claims it wrongly.
            EXPECT_EQ((state & BST_FOCUS) != 0, GetFocus() == other) << chosen << " " << pane;
            EXPECT_EQ((state & BST_PUSHED) != 0, pane == chosen) << chosen << " " << pane;
            // The frame's inner line, half way down the button's left edge.
            RECT r{};
            GetWindowRect(other, &r);
            // One pixel in from the left edge, converted to the client area because that is where
            // Pixel reads. The accent colour may be there for the focused button alone.
            POINT at{r.left + 1, (r.top + r.bottom) / 2};
            ScreenToClient(window->GetWindowHandle(), &at);
            EXPECT_EQ(Pixel(at.x, at.y) == accent, GetFocus() == other)
                << chosen << " " << pane << ": " << std::hex << Pixel(at.x, at.y);
        }
    }
}

// A mode switch hides one mode's panel and shows the next one's: the main window itself is
// never hidden (under X that would unmap and map the top window at every switch).
namespace ShownTop {
// Globals, because a window procedure receives no argument of the test's own. The test resets the
// count and sets the previous procedure when it hooks the window.
WNDPROC g_previous = nullptr;
int g_hidden = 0;
LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_SHOWWINDOW with FALSE announces that the window is about to be hidden.
    if (message == WM_SHOWWINDOW && wParam == FALSE)
        ++g_hidden;
    // Passes each message on, whether counted or not, so the window behaves as it does without the
    // hook.
    return CallWindowProcW(g_previous, window, message, wParam, lParam);
}
} // namespace ShownTop

TEST_F(MainWindowXvfb, AModeSwitchNeverHidesTheMainWindow) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    const HWND top = window->GetWindowHandle();
    ShownTop::g_hidden = 0;
    // Puts the counting procedure in front of the window's own and keeps the old one for the calls
    // and for the restoration at the end.
    ShownTop::g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ShownTop::Procedure)));
    using M = Arb::MainInstance;
    for (const M::Pane pane :
         {M::AcquisitionsPane, M::PlannedPane, M::ExecutedPane, M::SimulationPane, M::RestrictionsPane, M::TerrainPane,
          M::VegetationPane, M::InterventionsPane, M::ViewerPane}) {
        const HWND button = window->GetPaneButton(pane);
        // A click on a disabled button would switch nothing, and the wait below would run out.
        if (!IsWindowEnabled(button))
            continue;
        ClickWindow(button);
        ASSERT_TRUE(RunUntil([&] { return window->GetActiveButton() == button; })) << pane;
        RunQueued(10);
        EXPECT_EQ(ShownTop::g_hidden, 0) << pane;
        EXPECT_TRUE(IsWindowVisible(top)) << pane;
    }
    // The count sees a hiding of the window itself.
    ShowWindow(top, SW_HIDE);
    // Without this counter-check, a hook that counted nothing would let the whole loop pass.
    EXPECT_EQ(ShownTop::g_hidden, 1);
    ShowWindow(top, SW_SHOW);
    // The window gets its own procedure back before TearDown destroys it.
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ShownTop::g_previous));
}

TEST_F(MainWindowXvfb, MarkerGrowsWithTheDpi) {
    // Overrides the 96 DPI of SetUp, and has to come before the window is made.
    ZRUser_SetSystemDpi(192);
    // As the program's entry makes its UI thread.
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    const unsigned long highlight = Rgb(GetSysColor(COLOR_HIGHLIGHT));
    window->ActivateViewerPane();
    RunQueued(20);
    const HWND viewer = window->GetPaneButton(Arb::MainInstance::ViewerPane);
    // Confirms that the window really runs at twice the usual density; otherwise the columns below
    // would be checked at the wrong scale.
    EXPECT_EQ(GetDpiForWindow(window->GetWindowHandle()), 192u);
    EXPECT_EQ(Pixel(0, MiddleOf(viewer)), highlight);
    // The marker's ten pixels at 96 DPI become 10 * 192 / 96 = 20, so column 19 is painted and 20
    // is not.
    EXPECT_EQ(Pixel(19, MiddleOf(viewer)), highlight);
    EXPECT_NE(Pixel(20, MiddleOf(viewer)), highlight);
    // Destroyed here rather than in TearDown, so that the window goes while the thread still has
    // the DPI awareness it was made under.
    window.reset();
    SetThreadDpiAwarenessContext(previous);
}

TEST_F(MainWindowXvfb, ClosingSignsOutAndEndsTheMainLoop) {
    // Two ways in which the sign-out can go wrong: the server drops the connection, or it takes 30
    // seconds to answer.
    for (const char* answer : {R"({"drop": true})", R"({"delayMs": 30000})"}) {
        // The second pass must not configure the server or exchange the session while the first
        // pass's window still lives.
        window.reset();
        s_server->Configure(
            ServerAnswers(std::string(R"(, "GET /api/user/logout": )") + answer, R"("users": {"ana": "geslo1"}, )"));
        s_server->ClearRequests();
        auto application = Core::MakeObject<Platform::Windows::Application::impl::ApplicationInstanceImpl>(nullptr);
        Open(Tarsel::UserRole::Modify, true);
        session->Application = Core::Ptr<Platform::Interfaces::IInstance>(application);
        const auto signIn = session->Services->AuthenticateUser("ana", Tarsel::impl::MakeSecureString("geslo1"));
        ASSERT_TRUE(signIn.WaitAlertable());
        ShowAndSettle();
        // Posted, not sent, so the message waits in the queue until Run below starts to read it.
        PostMessageW(window->GetWindowHandle(), WM_CLOSE, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        Core::IErrorCode* error = nullptr;
        // Returns when the close has ended the main loop. If the window did not end it, the test
        // would hang here rather than fail.
        EXPECT_EQ(application->Run(0, "", &error), 0) << answer;
        // 20 seconds is less than the server's delay of 30, so the close cannot have waited for
        // the full answer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << answer;
        EXPECT_TRUE(IsWindow(window->GetWindowHandle())) << "the program entry destroys the window";
        // The server records the request even if it drops or delays the answer, so this proves
        // that the sign-out was attempted.
        bool loggedOut = false;
        for (const auto& request : s_server->Requests())
            loggedOut = loggedOut || (request.Method == "GET" && request.Path == "/api/user/logout");
        EXPECT_TRUE(loggedOut) << answer;
    }
}

TEST_F(MainWindowXvfb, WindowLooksAsStored) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    ClickWindow(window->GetPaneButton(Arb::MainInstance::ViewerPane));
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(window->GetActiveComponent()); }));
    // A longer settling than elsewhere, since the whole window is compared with the stored picture
    // and late drawing would show as a difference.
    RunQueued(200);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/main-window.png");
}

TEST_F(MainWindowXvfb, EveryRibbonCommandShowsItsPicture) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    const CompiledRibbon ribbon = ReadCompiledRibbon();
    ASSERT_FALSE(ribbon.Nodes.empty());
    // The window class's icon, the program's, in the title bar and the task list.
    EXPECT_EQ(ZrTesting::WindowIconSizes(m_display, m_native), (std::vector<unsigned long>{32, 32}));
    // The work mode whose pane shows each contextual tab group.
    using M = Arb::MainInstance;
    // A contextual tab is shown while its work mode is active, so the test has to enter the mode
    // to reach the tab. A new tab group in the markup needs an entry here, or the assertion on
    // modes.count fails.
    const std::map<std::uint32_t, M::Pane> modes = {
        {7, M::RestrictionsPane}, {11, M::AcquisitionsPane}, {14, M::InterventionsPane}, {25, M::PlannedPane},
        {27, M::ExecutedPane},    {31, M::SimulationPane},   {17, M::TerrainPane},       {21, M::VegetationPane}};
    // Leaves out the containers: menu group, tab, group and tab group, by their kind numbers. The
    // rest is something the user can press and so needs a picture.
    const auto isControl = [](int kind) { return kind != 2 && kind != 3 && kind != 4 && kind != 12; };
    // The tab group seen last. 0 also stands for tabs outside any group, so these need no mode and
    // are not compared with a picture.
    std::uint32_t shownGroup = 0;
    int checked = 0;
    for (std::size_t tab = 0; tab < ribbon.Nodes.size(); ++tab) {
        if (ribbon.Nodes[tab].Kind != 3)
            continue;
        const int parent = ribbon.Nodes[tab].Parent;
        // A tab in a contextual group has the group as its parent; a tab without a parent belongs
        // to the main row and gets 0.
        const std::uint32_t group = parent >= 0 ? ribbon.Nodes[parent].Command : 0;
        if (group != 0 && group != shownGroup) {
            ASSERT_EQ(modes.count(group), 1u) << group;
            ClickWindow(window->GetPaneButton(modes.at(group)));
            ASSERT_TRUE(RunUntil([&] { return CommandShown(static_cast<int>(ribbon.Nodes[tab].Command)); }))
                << "the tabs of group " << group;
        }
        ClickCommand(static_cast<int>(ribbon.Nodes[tab].Command));
        // The tab's controls show once the click reaches the ribbon: a slow manager passes it on late.
        RunUntil([&] {
            for (std::size_t c = tab + 1; c < ribbon.Nodes.size(); ++c) {
                const int group = ribbon.Nodes[c].Parent;
                RECT control{};
                // The control's parent must be a group whose own parent is this tab. The test that
                // the index is greater than the tab's also keeps -1 from being used as an index.
                if (group > static_cast<int>(tab) && ribbon.Nodes[group].Parent == static_cast<int>(tab) &&
                    isControl(ribbon.Nodes[c].Kind) &&
                    !ZRRibbon_GetControlRect(Framework(), ribbon.Nodes[c].Command, &control))
                    return false;
            }
            // The outcome of the wait is not checked: if it runs out, the loop below names the
            // control that is missing.
            return true;
        });
        RunQueued(20);
        // One picture of the window serves all the checks of this tab; it has to be taken after
        // the controls have been drawn.
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
        ASSERT_NE(shot, nullptr);
        for (std::size_t g = tab + 1; g < ribbon.Nodes.size(); ++g) {
            if (ribbon.Nodes[g].Parent != static_cast<int>(tab))
                continue;
            for (std::size_t c = g + 1; c < ribbon.Nodes.size(); ++c) {
                if (ribbon.Nodes[c].Parent != static_cast<int>(g) || !isControl(ribbon.Nodes[c].Kind))
                    continue;
                const std::uint32_t command = ribbon.Nodes[c].Command;
                RECT control{};
                ASSERT_TRUE(ZRRibbon_GetControlRect(Framework(), command, &control))
                    << "tab " << ribbon.Nodes[tab].Command << ": " << command << " is not shown";
                // Works out from the control's rectangle where its picture stands, so that the
                // label's pixels are not counted as a picture.
                const auto spot = ZrTesting::RibbonPictureOf(control.left, control.top, control.right, control.bottom);
                // More than a twentieth of the square must be drawn, which an empty place does not
                // reach while a thin line icon can.
                EXPECT_GT(ZrTesting::DrawnShare(shot, spot.X, spot.Y, spot.Size, spot.Size), 0.05)
                    << "tab " << ribbon.Nodes[tab].Command << ": " << command << " shows no picture";
                ++checked;
            }
        }
        // The program's own picture on the application menu button.
        RECT menu{};
        ASSERT_TRUE(ZRRibbon_GetControlRect(Framework(), 61000, &menu));
        // A square of 16 pixels around the middle of the button.
        EXPECT_GT(
            ZrTesting::DrawnShare(shot, (menu.left + menu.right) / 2 - 8, (menu.top + menu.bottom) / 2 - 8, 16, 16),
            0.2);
        cairo_surface_destroy(shot);
        // Each work mode's first tab as a whole window.
        if (group != shownGroup) {
            ZrTesting::ExpectLooksLike(
                m_display, m_native, std::string(ZR_TEST_PICTURES) + "/ribbon-group-" + std::to_string(group) + ".png");
            // Changed after the picture has been compared, so the first tab of a group both enters
            // the mode and is compared, and its further tabs do neither.
            shownGroup = group;
        }
    }
    // Guards against a ribbon read with few controls or none, for which the loops would pass
    // without having checked much.
    EXPECT_GT(checked, 100);
}

// The program's commands: links, the view link, the server's state and the tool commands.

// The next message box of this thread is recorded (caption, text) and closed with Return.
std::vector<std::pair<std::string, std::string>>& BoxesSeen() {
    static std::vector<std::pair<std::string, std::string>> boxes;
    return boxes;
}
// Runs from the timer, which the message box's own loop serves while the code that opened the box
// is blocked. It returns and tries again at the next tick until the window in front is a popup
// with a child of id 0, the box's text.
void AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = GetForegroundWindow();
    if (box == nullptr || (GetWindowLongPtrW(box, GWL_STYLE) & WS_POPUP) == 0 || GetDlgItem(box, 0) == nullptr)
        return;
    // Stopped before the keys are sent, so that one box is answered and the next stays open for
    // whoever expects it.
    KillTimer(nullptr, id);
    BoxesSeen().emplace_back(WindowText(box), WindowText(GetDlgItem(box, 0)));
    // A press and a release of Return, which chooses the default button.
    ZRUser_InjectKey(box, 36, TRUE);
    ZRUser_InjectKey(box, 36, FALSE);
}
// Must be called before the code that opens the box, since that call does not return until the box
// is closed. A timer that finds no box keeps ticking and would answer a later one.
void AnswerNextMessageBox() { SetTimer(nullptr, 0, 5, &AnswerBox); }

// The shortest digits that read back as the same number, without trailing zeros: 460500.5 gives
// "460500.5", not "460500.500000". A double needs at most 24 characters in this form, so the
// buffer is large enough.
std::string ShortestText(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

// True if each of the four edges differs by less than the tolerance; an extent that only shifts or
// only grows is noticed as well.
bool Near(const Arb::Components::impl::MapUIComponentBaseImpl::Box2& a,
          const Arb::Components::impl::MapUIComponentBaseImpl::Box2& b, double tolerance) {
    return std::abs(a.min.x - b.min.x) < tolerance && std::abs(a.min.y - b.min.y) < tolerance &&
           std::abs(a.max.x - b.max.x) < tolerance && std::abs(a.max.y - b.max.y) < tolerance;
}

TEST_F(MainWindowXvfb, LinksFromAnotherThreadMoveTheMapAndChooseTheRasters) {
    int refreshed = 0;
    // The callback counts how often the window asks for its raster products to be refreshed; it
    // refers to the local counter, which lives as long as the window is used here.
    adjustContext = [&](Arb::MainWindowContext& context) { context.refreshRasterProducts = [&] { ++refreshed; }; };
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    window->ActivateViewerPane();
    RunQueued(20);
    auto* viewer = dynamic_cast<Arb::Components::impl::MapUIComponentBaseImpl*>(window->GetActiveComponent().GetRaw());
    ASSERT_NE(viewer, nullptr);
    // A starting choice in which the raster named by the link is off and two others are on, so
    // both directions of the change can be seen.
    window->SetRasterProductVisibility(
        {{"vegetation_chm_HighVeg", false}, {"vegetation_chm_MidVeg", true}, {"dtm", true}});
    const auto extent = [&] {
        Arb::Components::impl::MapUIComponentBaseImpl::Box2 box{};
        viewer->GetGeoreferencer()->GetViewExtent(box);
        return box;
    };
    const Arb::Components::impl::MapUIComponentBaseImpl::Box2 before = extent();

    // Capitals act as lower ones; the product keeps the catalogue's spelling.
    std::thread([&] {
        // join holds the window's thread until this call has returned. ParseIpcMessage must
        // therefore not wait for that thread; the work it posts is done by the pumping below.
        window->ParseIpcMessage("BRAMBOR-TEST:VIEW?EXTENT=460000,100000,461000,101000&RASTERS=VEGETATION_CHM_HIGHVEG");
    }).join();
    ASSERT_TRUE(RunUntil([&] { return refreshed == 1; }, 5000));
    RunQueued(20);
    const auto moved = extent();
    // The box is shown whole in the window's aspect: its centre is the view's centre.
    EXPECT_NEAR((moved.min.x + moved.max.x) / 2, 460500.0, 1.0);
    EXPECT_NEAR((moved.min.y + moved.max.y) / 2, 100500.0, 1.0);
    // The window is wider or higher than the square, so the view may reach beyond it. The edges
    // are therefore tested as limits, with half a unit for rounding.
    EXPECT_LE(moved.min.x, 460000.5);
    EXPECT_GE(moved.max.x, 460999.5);
    EXPECT_LE(moved.min.y, 100000.5);
    EXPECT_GE(moved.max.y, 100999.5);
    EXPECT_TRUE(window->GetRasterProductVisibility().at("vegetation_chm_HighVeg"));
    // The link's list is the full choice: products it does not name are switched off.
    EXPECT_FALSE(window->GetRasterProductVisibility().at("vegetation_chm_MidVeg"));
    EXPECT_FALSE(window->GetRasterProductVisibility().at("dtm"));
    EXPECT_FALSE(Near(before, moved, 1.0));

    // Three numbers, a first argument without "=", a quoted component, "nan", no "?": nothing.
    for (const char* link :
         {"brambor:view?extent=1,2,3", "brambor:view?extent&extent=1,2,3,4", "brambor:\"view\"?extent=1,2,3,4",
          "brambor:view?extent=nan,2,3,4", "C:\\Users\\ana\\a.las", ""})
        window->ParseIpcMessage(link);
    RunQueued(20);
    // Compared far more closely than before, since a refused link must not move the map at all.
    EXPECT_TRUE(Near(extent(), moved, 1e-6));
    EXPECT_EQ(refreshed, 1);

    // An empty raster list applies the extent and hides nothing.
    window->ParseIpcMessage("brambor-test:view?extent=395000,107000,400000,109000&rasters=");
    RunQueued(20);
    const auto third = extent();
    // (395000 + 400000) / 2 is 397500, away from the earlier 460500, so the extent was applied
    // although the list is empty.
    EXPECT_NEAR((third.min.x + third.max.x) / 2, 397500.0, 1.0);
    EXPECT_TRUE(window->GetRasterProductVisibility().at("vegetation_chm_HighVeg"));
    EXPECT_EQ(refreshed, 1);

    // A window released before the posted work runs is left alone.
    window->ParseIpcMessage("brambor:view?extent=1,2,3,4");
    // The link's work is already in the queue when the window goes, and the pump below runs it. It
    // must notice that its window is gone.
    window.reset();
    RunQueued(5);
}

TEST_F(MainWindowXvfb, CopyViewLinkPutsTheLinkOnTheClipboard) {
    // The program's own link writer, on the stand-in's tier 3.
    Open(Tarsel::UserRole::Modify, true);
    // The names come in the catalogue's order, which the processing parameters build.
    session->Inner->Parameters = ProductTests::Parameters(20, 100, 5);
    ShowAndSettle();
    window->ActivateViewerPane();
    RunQueued(20);
    // Given in an order of its own and with one product off: the link below has to leave "dtm" out
    // and follow the catalogue's order.
    window->SetRasterProductVisibility(
        {{"vegetation_chm_MidVeg", true}, {"dtm", false}, {"assessment_risk_MidVeg", true}});
    auto* viewer = dynamic_cast<Arb::Components::impl::MapUIComponentBaseImpl*>(window->GetActiveComponent().GetRaw());
    ASSERT_NE(viewer, nullptr);
    viewer->ZoomToExtent({{460000.0, 100000.0}, {461000.0, 101000.0}});
    RunQueued(10);
    Arb::Components::impl::MapUIComponentBaseImpl::Box2 box{};
    // The view is fitted to the window and is not the box asked for above, so the expected numbers
    // are read back from it.
    ASSERT_TRUE(viewer->GetGeoreferencer()->GetViewExtent(box));
    ClickCommand(Arb::RibbonCommands::CopyExtent);
    // The window takes the clipboard once it has read the click.
    const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    ASSERT_TRUE(RunUntil([&] { return XGetSelectionOwner(m_display, clipboard) != None; })) << "the clipboard is owned";
    // The scheme carries the tier's name. The numbers are written in the shortest form that reads
    // back exactly, so following the link gives the same extent.
    const std::string expected = "brambor-test:view?extent=" + ShortestText(box.min.x) + "," + ShortestText(box.min.y) +
                                 "," + ShortestText(box.max.x) + "," + ShortestText(box.max.y) +
                                 "&rasters=vegetation_chm_MidVeg,assessment_risk_MidVeg";
    // Another X client reads the selection while this thread serves it.
    std::string pasted;
    // xclip asks the selection's owner for the text, and the owner is this thread. Started here
    // directly, it would wait for an answer that a blocked thread cannot give, so it gets a thread
    // of its own while RunUntil pumps.
    std::thread reader([&] {
        // The suite's X server has a display of its own, and xclip takes the display from the
        // environment.
        setenv("DISPLAY", XServer().Display().c_str(), 1);
        pasted = ZrTesting::RunCommand({"/usr/bin/xclip", "-o", "-selection", "clipboard"}).output;
    });
    RunUntil([&] { return !pasted.empty(); }, 5000);
    reader.join();
    EXPECT_EQ(pasted, expected);
}

TEST_F(MainWindowXvfb, UnsynchronisedSwitchingGivesAFirstActivationTheDefaultBox) {
    using Arb::Components::impl::MapUIComponentBaseImpl;
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    window->ActivateViewerPane();
    RunQueued(20);
    auto* viewer = dynamic_cast<MapUIComponentBaseImpl*>(window->GetComponent(Arb::Components::ViewerMode).GetRaw());
    ASSERT_NE(viewer, nullptr);
    // The viewer's own first activation sets an extent too. The zoom below must come after it, or
    // it would be overwritten.
    ASSERT_TRUE(RunUntil([&] { return !viewer->IsFirstActivationPending(); }));
    // Far from the default box, so that the two cannot be confused in the checks at the end.
    viewer->ZoomToExtent({{450000.0, 120000.0}, {451000.0, 121000.0}});
    RunQueued(10);
    ClickCommand(Arb::RibbonCommands::SyncExtent);
    ASSERT_TRUE(RunUntil([&] { return !window->GetSynchronizeViews(); }));
    // The first time this mode is entered, and with synchronisation off it has no extent to take
    // over from the viewer.
    window->ActivateDtmEditorPane();
    auto* dtm = dynamic_cast<MapUIComponentBaseImpl*>(window->GetComponent(Arb::Components::DtmEditorMode).GetRaw());
    ASSERT_NE(dtm, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !dtm->IsFirstActivationPending(); }));
    RunQueued(10);
    MapUIComponentBaseImpl::Box2 box{};
    ASSERT_TRUE(dtm->GetGeoreferencer()->GetViewExtent(box));
    // Not the viewer's extent: the default box of a first activation.
    EXPECT_NEAR((box.min.x + box.max.x) / 2, 397500.0, 1.0);
    EXPECT_NEAR((box.min.y + box.max.y) / 2, 108000.0, 1.0);
}

TEST_F(MainWindowXvfb, TheTaskBarFollowsTheServersTasks) {
    // The sign-in further down needs a user and a password known to the server, and must find them
    // already configured.
    s_server->Configure(ServerAnswers("", R"("users": {"ana": "geslo1"}, )"));
    {
        // The braces close the file, so it is written out whole before the server reads it.
        std::ofstream tasks(s_server->Docs() / "tasks.json");
        tasks << R"([{"task": {"id": 1, "taskId": "m1", "taskType": 1, "moduleName": "Tarsel.Module.Pipeline",
                               "progressStep": 2, "progressCount": 5}},
                    {"task": {"id": 2, "taskId": "s1", "parentTaskId": "m1", "taskType": 0,
                              "moduleName": "Tarsel.Module.Vegetation",
                              "commandLine": "\"\\\\TARSEL\\m1\\s1\" \"\\\\TARSEL\\s1\" render chm -i 5b0e9a3c-1f2d-4c5e-8a7b-9c0d1e2f3a4b",
                              "progressMessage": "Rastriram", "progressStep": 3, "progressCount": 8}},
                    {"task": {"id": 3, "taskId": "s2", "parentTaskId": "m1", "taskType": 0, "moduleName": "x"}},
                    {"task": {"id": 4, "taskId": "s3", "parentTaskId": "m1", "taskType": 0, "moduleName": "y"}}])";
    }
    {
        // Two finished tasks, the newest first. The test expects the rendered raster to drop the
        // raster cache once and the status map to be reloaded once.
        std::ofstream history(s_server->Docs() / "history.json");
        history << R"([{"id": 9, "taskId": "h2", "commandLine": "Tarsel.Module.Vegetation render chm"},
                      {"id": 8, "taskId": "h1", "commandLine": "Tarsel.Module.Planning create statusmap 2026"}])";
    }
    int reloads = 0, drops = 0;
    adjustContext = [&](Arb::MainWindowContext& context) {
        context.reloadStatusMap = [&] { ++reloads; };
        context.dropRasterProductsCache = [&] { ++drops; };
    };
    Open(Tarsel::UserRole::Modify, true);
    ASSERT_TRUE(session->Services->AuthenticateUser("ana", Tarsel::impl::MakeSecureString("geslo1")).WaitAlertable());
    ShowAndSettle();
    Tarsel::SnapshotMetadata archive;
    // The same id as after "-i" in the running task's command line, which is how the status bar
    // can name the archive the task works on.
    archive.id = Data::Uuid::FromString("5b0e9a3c-1f2d-4c5e-8a7b-9c0d1e2f3a4b").GetValue();
    archive.name = "Arhiv 2026";
    archive.created = Data::DateTime::FromIso8601("2026-01-05T09:05:03Z");
    window->SetArchiveRecords({archive});
    // Marks one of the listed tasks as started by this program, which the polling interval checked
    // below depends on.
    window->AddRemoteTaskId("s2");

    // Gives a copy of the item as it is now, so each use looks it up again and sees the latest
    // state.
    const auto item = [&](const char* name) { return *window->FindStatusItem(name); };
    window->RequestRemoteTaskState();
    // Waits for the tasks and the history together, as the test needs the effects of both.
    ASSERT_TRUE(RunUntil([&] { return item("remoteTaskList").visible && drops == 1; }, 10000));
    // "(2/5)" is the parent task's progress. The line below it names the running child without its
    // module prefix and quoted paths, and its command is cut after 30 characters: 14 for "render
    // chm -i " and 16 of the id.
    EXPECT_EQ(item("remoteTaskList").text, "⏵⚙ Obdelujem (2/5)\n⏵ Vegetation (render chm -i 5b0e9a3c-1f2d-4c)");
    EXPECT_TRUE(item("remoteTaskSymbol").visible);
    EXPECT_TRUE(item("remoteTaskListProgress").visible);
    EXPECT_EQ(item("remoteTaskListProgress").text, "████▁▁▁▁▁▁");
    EXPECT_EQ(item("remoteTaskProgressMessage").text, "✉ 3/8 Rastriram");
    EXPECT_TRUE(item("remoteSnapshot").visible);
    EXPECT_EQ(item("remoteSnapshot").text, "Arhiv 2026 (" + archive.created.ToIso8601() + ")");
    // One of this run's tasks runs: the polling every second.
    EXPECT_EQ(window->GetTaskTimerInterval(), 1000u);
    EXPECT_EQ(reloads, 1);
    // Looks for a request for the signed-in user among those sent up to now.
    bool askedUser = false;
    for (const auto& request : s_server->Requests())
        askedUser = askedUser || (request.Method == "GET" && request.Path == "/api/user");
    EXPECT_TRUE(askedUser);

    // The same history again changes nothing; no task running hides the six items.
    std::filesystem::remove(s_server->Docs() / "tasks.json");
    window->RequestRemoteTaskState();
    ASSERT_TRUE(RunUntil([&] { return !item("remoteTaskList").visible; }, 10000));
    // Gives a late answer time to arrive, so that the unchanged counters below mean something.
    RunQueued(50);
    for (const char* name : {"remoteTaskSymbol", "remoteTaskList", "remoteTaskListProgress", "remoteTaskProgress",
                             "remoteTaskProgressMessage", "remoteSnapshot"})
        EXPECT_FALSE(item(name).visible) << name;
    // Back to the slow rate of ten seconds, as none of this program's tasks is running.
    EXPECT_EQ(window->GetTaskTimerInterval(), 10000u);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(drops, 1);
}

TEST_F(MainWindowXvfb, TheConnectionItemSaysWhetherTheServerAnswers) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    const auto text = [&] { return window->FindStatusItem("loadingTARSEL")->text; };
    window->CheckTarselConnection();
    // "Not Ready" is the item's text before the first check, so any other text is the check's
    // result.
    ASSERT_TRUE(RunUntil([&] { return text() != "Not Ready"; }, 10000));
    EXPECT_EQ(text(), "✔️ Povezan na strežnik");
    // Replaces the whole configuration, so the usual answers are given again and the extra one is
    // appended; it begins with the comma that ServerAnswers needs.
    s_server->Configure(ServerAnswers(R"(, "GET /api/healthcheck": {"status": 503})"));
    window->CheckTarselConnection();
    // Waits for the text to change instead of for the expected one, so that the comparison below
    // can show a wrong text.
    ASSERT_TRUE(RunUntil([&] { return text() != "✔️ Povezan na strežnik"; }, 10000));
    EXPECT_EQ(text(), "❌ Ni povezave s strežnikom");
}

// Every message box of this thread is recorded (caption, text) and answered with Return, each
// once, while the timer runs.
std::vector<HWND>& BoxesAnswered() {
    static std::vector<HWND> boxes;
    return boxes;
}
// Unlike AnswerBox it leaves the timer running, so it also answers a second box that follows the
// first. An answered box can still be in front at the next tick, so its handle is remembered to
// keep it from being recorded twice.
void AnswerEveryBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = GetForegroundWindow();
    if (box == nullptr || (GetWindowLongPtrW(box, GWL_STYLE) & WS_POPUP) == 0 || GetDlgItem(box, 0) == nullptr ||
        std::find(BoxesAnswered().begin(), BoxesAnswered().end(), box) != BoxesAnswered().end())
        return;
    // Remembered before the keys are sent, so that a further call cannot answer the same box
    // again.
    BoxesAnswered().push_back(box);
    BoxesSeen().emplace_back(WindowText(box), WindowText(GetDlgItem(box, 0)));
    ZRUser_InjectKey(box, 36, TRUE);
    ZRUser_InjectKey(box, 36, FALSE);
}

TEST_F(MainWindowXvfb, ARefreshWithoutTheServerSaysSoAndTheConnectionItemFollowsAtOnce) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    const auto text = [&] { return window->FindStatusItem("loadingTARSEL")->text; };
    window->CheckTarselConnection();
    ASSERT_TRUE(RunUntil([&] { return text() == "✔️ Povezan na strežnik"; }, 10000));
    // Stopped after the item has shown a connection, so the later change of its text is caused by
    // this.
    s_server->Stop();

    // Refresh, Yes: the failure in a box of its own, the item says so while the box is up.
    ZrTesting::LogCapture log;
    BoxesSeen().clear();
    BoxesAnswered().clear();
    std::string itemAtTheBox;
    // Runs until it is stopped, since two boxes follow each other: the question and the failure.
    const UINT_PTR answering = SetTimer(nullptr, 0, 20, &AnswerEveryBox);
    const auto clicked = std::chrono::steady_clock::now();
    ClickCommand(Arb::RibbonCommands::RefreshData);
    // The boxes open and close inside this wait, whose pumping also serves the click and the
    // timer.
    ASSERT_TRUE(RunUntil([&] { return BoxesSeen().size() == 2; }, 20000)) << BoxesSeen().size();
    KillTimer(nullptr, answering);
    EXPECT_EQ(BoxesSeen()[0].first, "Osveževanje podatkov");
    EXPECT_EQ(BoxesSeen()[1].first, "Osveževanje podatkov");
    // In the interface's words; curl's reason goes to the log.
    EXPECT_EQ(BoxesSeen()[1].second, "Osvežitev podatkov ni uspela.\nPovezave s strežnikom ni mogoče vzpostaviti. "
                                     "Preverite omrežno povezavo in poskusite znova. Več informacij najdete v "
                                     "beležki (log).");
    const auto logged = ZrTesting::LogCapture::Messages();
    // The box must speak in plain words, so curl's own sentence is looked for in the log instead.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("Couldn't connect to server") != std::string::npos;
    })) << "the technical reason is logged";
    ASSERT_TRUE(RunUntil([&] { return text() == "❌ Ni povezave s strežnikom"; }, 10000)) << text();
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(10));
    EXPECT_TRUE(window->GetRibbon()->IsCommandEnabled(Arb::RibbonCommands::RefreshData)) << "it can be tried again";

    // A new server (on a port of its own) for a new window: a failed poll of the remote tasks has
    // the connection checked at once, without waiting for the connection's timer.
    s_serverStarted = s_server->Start();
    ASSERT_TRUE(s_serverStarted);
    s_server->Configure(ServerAnswers());
    // The old window's client keeps the address of the stopped server, and Open reads the new one,
    // so the window has to be made again after the start.
    window.reset();
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    window->CheckTarselConnection();
    ASSERT_TRUE(RunUntil([&] { return text() == "✔️ Povezan na strežnik"; }, 10000));
    s_server->Stop();
    // No connection check is asked for here: the failed poll alone has to change the item.
    window->RequestRemoteTaskState();
    ASSERT_TRUE(RunUntil([&] { return text() == "❌ Ni povezave s strežnikom"; }, 10000)) << text();
    // The suite shares this server, and SetUp asserts the flag, so it is started again for the
    // tests that follow.
    s_serverStarted = s_server->Start();
}

TEST_F(MainWindowXvfb, ToolCommandsOpenOnlyWebPagesAndPostTheirWork) {
    std::vector<std::string> opened;
    std::vector<std::vector<Tarsel::CommandItem>> posted;
    // What the folder picker gives back: no value for a cancelled dialog, an empty list for one
    // that returned no folder, otherwise the chosen folders. The three cases are tried in this
    // order.
    std::optional<std::vector<std::string>> folders;
    // The process id keeps two runs on one machine from sharing the folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("arborist-capture-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    adjustContext = [&](Arb::MainWindowContext& context) {
        context.openInShell = [&](const std::string& address) { opened.push_back(address); };
        // Records the commands instead of sending them to the server, so the exact text can be
        // compared.
        context.runRemoteCommands = [&](const std::vector<Tarsel::CommandItem>& items) { posted.push_back(items); };
        context.pickFolders = [&] { return folders; };
        context.clock = [] {
            using namespace std::chrono;
            // A constant time, 5 January 2026 at 09:05:03, so the name of the captured file is
            // known.
            return sys_days(year(2026) / January / day(5)) + hours(9) + minutes(5) + seconds(3);
        };
    };
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();

    // The service pages of an http address on this machine.
    window->OpenServicePages();
    EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(s_server->Port()) + "/docs/"}));

    window->SynchronizeExecutedInterventions();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(posted[0].size(), 1u);
    EXPECT_EQ(posted[0][0].command, "Tarsel.Module.Planning clearances synchronize");

    // No LiDAR layer; a cancelled folder picker says nothing, one that gave no folder does.
    BoxesSeen().clear();
    // Meant for the histogram's message. The cancelled capture that follows has no answer
    // prepared, as no box may open there.
    AnswerNextMessageBox();
    window->ShowCoverageHistogram();
    window->CaptureMap();
    folders = std::vector<std::string>{};
    AnswerNextMessageBox();
    window->CaptureMap();
    // The exact list also proves that the cancelled picker showed nothing: there are two boxes for
    // three calls.
    EXPECT_EQ(BoxesSeen(),
              (std::vector<std::pair<std::string, std::string>>{{"Napaka", "V sistemu ni podatkov o snemanjih"},
                                                                {"mapa ni bila izbrana", "mapa ni bila izbrana"}}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // The capture of the viewer's map, named by the time.
    window->ActivateViewerPane();
    RunQueued(50);
    // The second folder does not exist, and the capture must still succeed with the first.
    folders = std::vector<std::string>{folder.string(), "/nonexistent"};
    window->CaptureMap();
    // The numbers in the name have no leading zeros: 09:05:03 becomes 9-5-3.
    const std::filesystem::path file = folder / "zajem_2026-1-5_9-5-3.png";
    EXPECT_TRUE(std::filesystem::exists(file));
    const auto info = ZrTesting::RunCommand({"/usr/bin/file", "-b", file.string()});
    EXPECT_NE(info.output.find("PNG image data"), std::string::npos) << info.output;
    // The picture has the canvas's size.
    auto* viewer = dynamic_cast<Arb::Components::impl::MapUIComponentBaseImpl*>(window->GetActiveComponent().GetRaw());
    ASSERT_NE(viewer, nullptr);
    RECT canvas{};
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height, which
    // the "file" program prints as "width x height".
    GetClientRect(viewer->GetCanvasControl()->GetHandle(), &canvas);
    EXPECT_NE(info.output.find(std::to_string(canvas.right) + " x " + std::to_string(canvas.bottom)), std::string::npos)
        << info.output;
    // Setting ZR_KEEP_CAPTURE to a path keeps a copy of the picture for viewing, since the folder
    // is removed next.
    if (const char* keep = std::getenv("ZR_KEEP_CAPTURE"))
        std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(folder);
}

// "Dnevnik napak" on a desktop that cannot open the log (no opener, or xdg-open's "no method
// available") says where the log is, a web page its address; an opener that takes them says nothing. "Sinhroniziraj
// posege" says that the server runs the work it was given, with the task's id.
TEST_F(MainWindowXvfb, TheLogAndTheSynchronisationSayWhatTheyDid) {
    Open(Tarsel::UserRole::Modify, true);
    ShowAndSettle();
    const std::filesystem::path log = session->GetLogFile();
    std::filesystem::create_directories(log.parent_path());
    std::ofstream(log) << "line\n";
    const std::filesystem::path opener = log.parent_path() / "opener";
    const std::string where =
        "Namizje nima programa, ki bi odprl dnevnik napak.\nDnevnik je v datoteki:\n" + log.string();
    // Each row has the opener's script and whether the user must be told. An empty script stands
    // for an opener that is not there, and "exit 3" for one that runs but cannot open anything.
    for (const auto& [script, told] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {"echo 'xdg-open: no method available' >&2; exit 3", true}, {"exit 0", false}}) {
        SCOPED_TRACE(script);
        if (script.empty()) {
            ZRShell_SetOpener((log.parent_path() / "no opener").c_str());
        } else {
            // The temporary stream is closed at the end of the statement, so the script is
            // complete before it is run. It needs the execute permission set on the next line.
            std::ofstream(opener) << "#!/bin/sh\n" << script << "\n";
            std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
            ZRShell_SetOpener(opener.c_str());
        }
        BoxesSeen().clear();
        // Armed on the pass without a box as well, so that an unexpected box is recorded and fails
        // the test instead of blocking it.
        AnswerNextMessageBox();
        window->OpenLogFile();
        RunQueued(50);
        if (told)
            EXPECT_EQ(BoxesSeen(), (std::vector<std::pair<std::string, std::string>>{{"Dnevnik napak", where}}));
        else
            EXPECT_TRUE(BoxesSeen().empty());
        // A web page the desktop cannot open gives its address.
        BoxesSeen().clear();
        // The page is a second, separate case: the same opener, but a message with another caption
        // and the address to copy.
        AnswerNextMessageBox();
        window->OpenServicePages();
        RunQueued(50);
        const std::string page = "http://127.0.0.1:" + std::to_string(s_server->Port()) + "/docs/";
        if (told)
            EXPECT_EQ(BoxesSeen(), (std::vector<std::pair<std::string, std::string>>{
                                       {"Povezava", "Namizje nima programa, ki bi odprl naslov:\n" + page}}));
        else
            EXPECT_TRUE(BoxesSeen().empty());
    }
    // The opener is set outside the window, so it must be taken back here or later tests would use
    // a script that is about to be deleted.
    ZRShell_SetOpener(nullptr);
    std::filesystem::remove_all(log.parent_path());

    // This test gives the window no runRemoteCommands of its own, so the command goes to the
    // server and is looked for in the requests.
    s_server->ClearRequests();
    BoxesSeen().clear();
    AnswerNextMessageBox();
    window->SynchronizeExecutedInterventions();
    ASSERT_EQ(BoxesSeen().size(), 1u);
    EXPECT_EQ(BoxesSeen()[0].first, "Sinhroniziraj posege");
    const std::string& text = BoxesSeen()[0].second;
    // The task's id stands between the two parts and differs from run to run, so the beginning and
    // the end are checked apart.
    EXPECT_EQ(text.rfind("Sinhronizacija izvedenih posegov z MX se izvaja na strežniku (opravilo ", 0), 0u) << text;
    EXPECT_NE(text.find("). Napredek je prikazan v vrstici stanja."), std::string::npos) << text;
    bool posted = false;
    for (const auto& request : s_server->Requests())
        posted |=
            request.Path == "/api/tasks/run/worker" && request.Body.find("clearances synchronize") != std::string::npos;
    EXPECT_TRUE(posted);
}

TEST_F(MainWindowXvfb, IdentifiedFeaturesAreMarkedUntilTheDialogCloses) {
    {
        // The server's answer to a feature query: two features at the same point, from two raster
        // products. The stream is closed by the braces before a request can read it.
        std::ofstream features(s_server->Docs() / "featureinfo.json");
        features << R"({"type": "FeatureCollection", "features": [
            {"type": "Feature", "geometry": {"type": "Point", "coordinates": [460500, 100500]},
             "properties": {"layer": "vegetation_chm_HighVeg", "value": 12.5}},
            {"type": "Feature", "geometry": {"type": "Point", "coordinates": [460500, 100500]},
             "properties": {"layer": "dtm", "value": 301.25}}]})";
    }
    // What the map looks like while the dialog is open. It has to be noted inside the callback, as
    // the markers are gone when IdentifyAtPoint returns.
    struct Seen {
        int features = 0;
        int drawingLayers = 0;
        float outlineSize = 0, markerSize = 0;
        Geometry::Color4<float> outlineColor{};
        std::string icon;
        bool iconFlag = false;
        bool prediction = false;
    };
    std::vector<Seen> seen;
    // Declared before the callback, which refers to it, and set after Open; the callback does not
    // run until a test step identifies a point.
    Arb::Components::impl::MapUIComponentBaseImpl* viewer = nullptr;
    adjustContext = [&](Arb::MainWindowContext& context) {
        context.identifyDialog = [&](const ZR::Spatial::Shape::ShapeLayer& features, Geometry::Point2<double>,
                                     bool prediction) {
            Seen s;
            s.features = features->GetShapeObjectCount();
            s.prediction = prediction;
            const auto drawing = viewer->GetShapeDrawing();
            s.drawingLayers = drawing->GetLayerCount();
            // The two copies of the features that carry the marker.
            ZR::Spatial::Shape::impl::ShapeLayerImpl *outline = nullptr, *marker = nullptr;
            for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i) {
                auto* layer = dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl*>(drawing->GetLayerAt(i).GetRaw());
                // The drawing holds the map's own layers too. The marker layers are told by their
                // "Icon" attribute and from each other by their size, 9 for the outline.
                if (layer == nullptr || !layer->ContainsHeaderObject("Icon"))
                    continue;
                const float size = layer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Size;
                (size == 9.0f ? outline : marker) = layer;
            }
            // If one of the two is missing, the noted values stay at zero, and the comparisons
            // afterwards fail instead of the callback crashing.
            if (outline != nullptr && marker != nullptr && marker->GetShapeObjectCount() > 0) {
                const auto& point = outline->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point];
                s.outlineSize = point.Size;
                s.outlineColor = {point.Color.r, point.Color.g, point.Color.b, point.Color.a};
                s.markerSize = marker->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Size;
                s.icon = marker->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("Icon").Value.ToString();
                Core::Ptr<Data::Interfaces::ISchema> schema;
                marker->GetAttributeSchema(schema.GetAddressOf(), nullptr);
                s.iconFlag = schema && Data::Schema(schema).GetAttributeFlag("Icon");
            }
            // Noted before the exception below, so that the failing call is counted as well.
            seen.push_back(s);
            // Makes the prediction's dialog fail, to show that the markers are removed on that
            // path too.
            if (prediction)
                throw std::runtime_error("dialog failed");
        };
    };
    Open(Tarsel::UserRole::Modify, true);
    // The visible rasters are named in the catalogue's order, which the parameters build.
    session->Inner->Parameters = ProductTests::Parameters(20, 100, 5);
    ShowAndSettle();
    viewer = dynamic_cast<Arb::Components::impl::MapUIComponentBaseImpl*>(
        window->GetComponent(Arb::Components::ViewerMode).GetRaw());
    ASSERT_NE(viewer, nullptr);
    // The measure for the checks below: two layers more while the dialog is open, and the same
    // number afterwards.
    const int layersBefore = viewer->GetShapeDrawing()->GetLayerCount();

    // No raster visible: the request names no layer.
    s_server->ClearRequests();
    window->IdentifyAtPoint({460500.0, 100500.0}, false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].features, 2);
    EXPECT_EQ(seen[0].drawingLayers, layersBefore + 2);
    EXPECT_FLOAT_EQ(seen[0].outlineSize, 9.0f);
    EXPECT_FLOAT_EQ(seen[0].markerSize, 6.0f);
    // Colour parts are not negative, so a sum of zero means that all three are zero: the outline
    // is black, and the next line shows that it is opaque.
    EXPECT_FLOAT_EQ(seen[0].outlineColor.r + seen[0].outlineColor.g + seen[0].outlineColor.b, 0.0f);
    EXPECT_FLOAT_EQ(seen[0].outlineColor.a, 1.0f);
    EXPECT_EQ(seen[0].icon, "📍");
    EXPECT_TRUE(seen[0].iconFlag);
    EXPECT_EQ(viewer->GetShapeDrawing()->GetLayerCount(), layersBefore);
    std::string asked;
    // Keeps the last matching request; the list was cleared before the call, so it belongs to this
    // one.
    for (const auto& request : s_server->Requests())
        if (request.Path.find("/wms?request=getfeatureinfo") != std::string::npos)
            asked = request.Path;
    // The "&" right after the equals sign shows that the value is empty, not merely that the
    // parameter is there.
    EXPECT_NE(asked.find("query_layers=&"), std::string::npos) << asked;

    // The prediction asks for its three products; a failing dialog still takes the markers away.
    s_server->ClearRequests();
    // The dialog's exception has to reach the caller; the count of layers afterwards shows that
    // the cleaning happened on the way.
    EXPECT_THROW(window->IdentifyAtPoint({460500.0, 100500.0}, true), std::runtime_error);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].prediction);
    EXPECT_EQ(viewer->GetShapeDrawing()->GetLayerCount(), layersBefore);
    asked.clear();
    for (const auto& request : s_server->Requests())
        if (request.Path.find("/wms?request=getfeatureinfo") != std::string::npos)
            asked = request.Path;
    EXPECT_NE(asked.find("query_layers=simulation_chm_HighVeg,simulation_chm_MidVeg,assessment_spatialfilter&"),
              std::string::npos)
        << asked;

    // An answer the shape library refuses: no marker, no dialog.
    {
        // Overwrites the earlier answer with a feature whose geometry is an empty collection.
        std::ofstream features(s_server->Docs() / "featureinfo.json");
        features << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {},
            "geometry": {"type": "GeometryCollection", "geometries": []}}]})";
    }
    EXPECT_THROW(window->IdentifyAtPoint({460500.0, 100500.0}, false), std::runtime_error);
    // Still two: the callback was not reached, so the answer was refused before the dialog.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(viewer->GetShapeDrawing()->GetLayerCount(), layersBefore);
    // The server's folder is shared by the suite, so later tests must not find this answer in it.
    std::filesystem::remove(s_server->Docs() / "featureinfo.json");
}

} // namespace
