// The shape access window over the database source on the fixture's PostGIS server: the
// filter value typed into the window reaches PostgreSQL as a value, a bound parameter or one
// PostgreSQL literal, as the server's own statement log (log_statement = all) shows.
#include <Core/ErrorCode.h>
#include <Core/Utf.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>

#include <Outside/User/CommCtrl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessDatabaseImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/UI/Components/ShapeAccessWindow.h>

#include <ZrTesting/PostgresServer.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/keysym.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using ZR::Api::Database::DatabaseObject;
using ZR::UI::Components::ShapeAccessWindow;
using Box2 = ShapeAccessWindow::Box2;

Core::Ptr<::Data::Interfaces::ISecureString> SecureText(const std::string& text) {
    ::Data::String plain(text);
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

const ZR::Interfaces::IDatabaseObject* ChildNamed(const ZR::Interfaces::IDatabaseObject* parent,
                                                  const std::string& name) {
    if (parent == nullptr)
        return nullptr;
    for (std::uint64_t i = 0; i < parent->GetChildCount(); ++i) {
        const ZR::Interfaces::IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

bool Pump(const std::function<bool()>& condition, int limitMs = 30000) {
    return ZrTesting::PumpAlertably(condition, std::chrono::milliseconds(limitMs));
}

void Wait(int ms) { ZrTesting::PumpFor(std::chrono::milliseconds(ms)); }

std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return Core::Utf::ToUtf8(text);
}

class ShapeAccessPostgres : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        s_database = ZrTesting::PostgresDatabase::Create("zr_shapeaccwin").release();
        if (s_database == nullptr)
            return;
        s_database->Query("CREATE TABLE window_trees (id integer PRIMARY KEY, name text, geom geometry(Point,3794));"
                          "INSERT INTO window_trees VALUES (1, 'oak', 'SRID=3794;POINT(500000 100000)'),"
                          "(2, 'ash', 'SRID=3794;POINT(500010 100010)'),"
                          "(3, 'x', 'SRID=3794;POINT(500020 100020)');"
                          // Every statement of this database's new sessions goes to the server log.
                          "ALTER DATABASE " +
                          s_database->Name() + " SET log_statement = 'all';");
        StartXServer({.screen = "1400x800x24", .fonts = ZR_TEST_FONTS_CONF});
    }
    static void TearDownTestSuite() {
        StopXServer();
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override {
        if (s_database == nullptr)
            GTEST_SKIP() << "needs the CTest fixture Postgres";
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        ZRUser_SetSystemDpi(96);
        ZR::Spatial::Drawing::impl::ShapeDrawingImpl::pickTolerance = 2.0;
    }
    void TearDown() override {
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    static inline ZrTesting::PostgresDatabase* s_database = nullptr;
};

TEST_F(ShapeAccessPostgres, TheFilterValueArrivesAsAValue) {
    auto db = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("trees db",
                                                                          SecureText(s_database->ConnectionString()));
    {
        auto task = db->RefreshAsync();
        task.WaitProcessingMessages();
        ASSERT_TRUE(task.GetValue());
    }
    const DatabaseObject table(ChildNamed(ChildNamed(db->_abi_GetObject(0, nullptr), "public"), "window_trees"));
    const Box2 box{{499000.0, 99000.0}, {501000.0, 101000.0}};
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(table, box);
    auto* source = dynamic_cast<ZR::Spatial::Shape::Services::ShapeAccessDatabaseImpl*>(access.GetInterface().GetRaw());
    ASSERT_NE(source, nullptr);

    Graphics::GraphicsInfrastructure infrastructure;
    Core::Ptr<Graphics::IGraphicsDevice> made;
    ASSERT_TRUE(infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, made.GetAddressOf()));
    Graphics::GraphicsDevice device(made);
    Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice> engine =
        Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
            new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice());
    auto window = Core::MakeObject<ShapeAccessWindow>(infrastructure, engine, device, access, box, "en");
    HWND list = window->GetControls().List;
    ASSERT_TRUE(Pump([&] { return !access->IsLoading() && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 3; }));

    SetWindowPos(window->GetWindow(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window->GetWindow(), SW_SHOW);
    const unsigned long native = ZRUser_GetNativeWindow(window->GetWindow());
    ASSERT_NE(native, 0u);
    Wait(300);
    ASSERT_TRUE(window->ZoomTo(Box2{{499950.0, 99950.0}, {500050.0, 100050.0}}));
    // The filter on "name", chosen in the attribute list.
    HWND filterList = window->GetControls().FilterList;
    const LRESULT index =
        SendMessageW(filterList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"name"));
    ASSERT_GE(index, 0);
    SendMessageW(filterList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(window->GetWindow(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(filterList), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(filterList));
    ASSERT_TRUE(Pump([&] { return source->GetLoadCount() >= 2 && !access->IsLoading(); }));

    // The value typed as a user types it.
    XRaiseWindow(m_display, native);
    XSetInputFocus(m_display, native, RevertToParent, CurrentTime);
    XSync(m_display, False);
    Wait(200);
    HWND edit = window->GetControls().ValueEdit;
    RECT rect{};
    GetClientRect(edit, &rect);
    POINT at{rect.right / 2, rect.bottom / 2};
    ClientToScreen(edit, &at);
    ZrTesting::ClickAt(m_display, at.x, at.y);
    // The keys reach the edit once it has the focus and its window the X keyboard; a key is
    // pressed and released apart, never held so long that the server repeats it.
    ASSERT_TRUE(Pump([&] { return GetFocus() == edit && ZrTesting::HoldsKeyboard(m_display, native); }));
    XKeyboardControl noRepeat{};
    noRepeat.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(m_display, KBAutoRepeatMode, &noRepeat);
    const std::string value = "x' OR 1=1 --";
    const std::uint64_t before = source->GetLoadCount();
    ZrTesting::TypeText(m_display, value);
    ASSERT_TRUE(Pump([&] { return WindowText(edit) == value; })) << WindowText(edit);
    ASSERT_TRUE(window->IsFilterActive());
    // The last application of the edits has run: nothing matches, nothing is added.
    ASSERT_TRUE(Pump([&] {
        return source->GetLoadCount() > before && !access->IsLoading() &&
               SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0;
    }));
    Wait(1500);
    ASSERT_TRUE(Pump([&] { return !access->IsLoading(); }));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_FALSE(window->IsItemVisible("error"));

    // In the log the value is a parameter of the statement, never SQL of its own nor a literal
    // in the statement's text. The server is shared with other suites, whose own injection
    // tests bind the same text in their statements: only this table's statements and their
    // parameter lines count.
    int bound = 0;
    for (const auto& [statement, parameters] : ZrTesting::PostgresDatabase::LoggedStatements("window_trees")) {
        EXPECT_EQ(statement.find("OR 1=1"), std::string::npos) << statement;
        if (parameters.find("OR 1=1") != std::string::npos) {
            EXPECT_EQ(parameters, "$1 = 'x'' OR 1=1 --%'") << statement;
            ++bound;
        }
    }
    EXPECT_GT(bound, 0) << "the server logged no statement with the value";
    SendMessageW(window->GetWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->ShowDialog().empty());
}

} // namespace
