/*
 * Supplies the fakes and data that LiDAR component tests run on. The module instance passes nearly
 * all calls to the component host's instance and keeps only the sources and parameters itself,
 * while the ribbon stores the handlers the component registers so that a test can fire them by
 * command number. The data helpers build on each other: the empty table defines the attributes,
 * the server layer fills it with one square footprint per row, and the LAS writer produces
 * matching point files. The attribute names of the table must agree with those the server layer
 * sets.
 */
#pragma once

// The main window's objects for the LiDAR work mode: the component host's, with a module
// instance that has LiDAR data sources and the processing parameters, and a ribbon that also
// records enabled states and selected-item refreshes.

#include "ComponentHost.h"

#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace LidarTests {

namespace detail {
using namespace Tarsel;

// Wraps the host's module instance instead of deriving from it. What a test changes in Base
// therefore shows through here, except for the parameters, the sources and the proxy kind, which
// are answered by this class.
class LidarInstance final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    // Public so that tests can reach through it, for instance to set the root folder or exchange
    // the services client while the component is running.
    Core::Ptr<ComponentTests::ModuleInstance> Base = Core::MakeObject<ComponentTests::ModuleInstance>();
    // One source by default. Its name appears in the upload address as source=LidarStore, and
    // tests that key server answers by address rely on it.
    std::vector<LidarDataSource> Sources{{"LidarStore", 0, "/data/lidar", true, false}};
    PipelineConfiguration Parameters = CreateDefaultPipelineConfiguration();

    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override { return Base->GetCrs(); }
    std::string GetSystemPath() override { return Base->GetSystemPath(); }
    std::string GetApplicationPath() override { return Base->GetApplicationPath(); }
    std::string GetSqlPath() override { return Base->GetSqlPath(); }
    std::string GetModulePath() override { return Base->GetModulePath(); }
    std::string GetLogPath() override { return Base->GetLogPath(); }
    std::string GetLogFile() override { return Base->GetLogFile(); }
    std::string GetDataPath() override { return Base->GetDataPath(); }
    std::string GetRasterPath() override { return Base->GetRasterPath(); }
    std::string GetShapePath() override { return Base->GetShapePath(); }
    std::string GetFileStoragePath() override { return Base->GetFileStoragePath(); }
    std::string GetLidarMetadataPath() override { return Base->GetLidarMetadataPath(); }
    std::string GetTempPath() override { return Base->GetTempPath(); }
    std::string GetApplicationName() override { return Base->GetApplicationName(); }
    std::string GetSecurityPackage() override { return Base->GetSecurityPackage(); }
    std::string NewUniqueName() override { return Base->NewUniqueName(); }
    std::int32_t GetDeploymentTier() override { return Base->GetDeploymentTier(); }
    bool IsBasicAuthentication() override { return Base->IsBasicAuthentication(); }
    bool IsNegotiateAuthentication() override { return Base->IsNegotiateAuthentication(); }
    bool GetReservedFlag() override { return Base->GetReservedFlag(); }
    Data::Structures::_UUID GetSecondInstanceId() override { return Base->GetSecondInstanceId(); }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return Base->GetOptionalId(); }
    Data::Structures::_UUID GetInstanceId() override { return Base->GetInstanceId(); }
    std::string GetDatabaseConnectionString() override { return Base->GetDatabaseConnectionString(); }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { return Base->GetHostConsole(); }
    CommandLineContext& GetCommandLine() override { return Base->GetCommandLine(); }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { return Base->GetLogger(); }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override {
        return Base->GetApplicationInstance();
    }
    void SetProgressMessage(const std::string& a0) override { return Base->SetProgressMessage(a0); }
    std::string Unzip(const std::string& a0) override { return Base->Unzip(a0); }
    Core::Ptr<ITarselDatabase> GetDatabase() override { return Base->GetDatabase(); }
    Core::Ptr<ITarselServices> GetServices() override { return Base->GetServices(); }
    // Returns a reference to the member, so changes made by the component or by a test last for
    // the life of the instance.
    PipelineConfiguration& GetParameters() override { return Parameters; }
    std::int32_t GetDataAccessMode() override { return Base->GetDataAccessMode(); }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override {
        return Base->GetIdentityProvidersJson();
    }
    std::string GetUserId() override { return Base->GetUserId(); }
    std::int32_t GetReservedValue() override { return Base->GetReservedValue(); }
    std::string GetReservedText() override { return Base->GetReservedText(); }
    std::int32_t GetReservedValue2() override { return Base->GetReservedValue2(); }
    std::int32_t GetReservedValue3() override { return Base->GetReservedValue3(); }
    // Fixed here and not passed to Base, so a setting made there has no effect.
    std::int32_t GetProxyKind() override { return 0; }
    // Returned as a copy at each call. A test may change Sources after the component was built,
    // and the next call delivers the new list, but a list fetched earlier stays as it was.
    std::vector<LidarDataSource> GetLidarDataSources() override { return Sources; }
};

} // namespace detail
using detail::LidarInstance;

namespace detail {
using namespace UI;

// Keeps the action and boolean handlers, enabled states and refreshes. Registrations of other
// kinds are dropped and queries return fixed values, so a component runs against it without a real
// ribbon, and a test sees only what is stored in the maps and lists.
class RecordingRibbon final : public Core::impl::ObjectImpl<UI::IRibbonFramework> {
public:
    // The last state set for each command. A command that was never set has no entry, which
    // differs from one that was disabled.
    std::map<int, bool> Enabled;
    std::vector<int> SelectedItems;
    // The order lists keep repeats: registering a command twice adds two entries here but leaves
    // one handler in the map.
    std::vector<int> BooleanOrder;
    std::vector<int> ActionOrder;
    // The sign tells the two kinds apart, so it works for command numbers above zero. Invalidating
    // the value of 7 adds 7, and invalidating its properties adds -7.
    std::vector<int> Invalidated; // negative: the properties, positive: the value
    std::map<int, std::function<bool()>> Booleans;
    std::map<int, std::function<void()>> Actions;

    // Runs the stored handler directly on the calling thread. A command without a handler throws
    // std::out_of_range, so a missing registration fails the test instead of passing unnoticed.
    void Execute(int command) { Actions.at(command)(); }
    // Asks the provider anew at each call, so it gives the component's present state and not the
    // state at registration. An unregistered command throws here too.
    bool Checked(int command) { return Booleans.at(command)(); }
    // Clears the registration orders and the invalidations, so that a later step can be checked by
    // itself. The handlers stay and can still be executed; the enabled states and selected items
    // are kept as well.
    void Forget() {
        BooleanOrder.clear();
        ActionOrder.clear();
        Invalidated.clear();
    }

    void SetOnCommandCreated(std::function<void(int)> callback) override {}
    // A later registration replaces the handler, so Execute calls the newest one.
    void SetOnCommandExecute(int command, std::function<void()> handler) override {
        ActionOrder.push_back(command);
        Actions[command] = handler;
    }
    void AddContextMenuItem(int command, const std::string& menu, const std::string& subMenu,
                            const std::string& text) override {}
    void SetOnDecimalExecute(int command, std::function<void(double)> handler) override {}
    void SetOnColorExecute(int command, std::function<void(int)> handler) override {}
    void SetOnComboBoxExecute(int command, std::function<void(const std::u16string&)> handler) override {}
    void SetOnComboBoxItems(int command, std::function<void(std::vector<std::u16string>&)> provider) override {}
    void SetOnComboBoxText(int command, std::function<std::u16string()> provider) override {}
    void SetOnSpinnerValues(int command, std::function<SpinnerInitValues()> provider) override {}
    void SetOnBooleanValue(int command, std::function<bool()> provider) override {
        BooleanOrder.push_back(command);
        Booleans[command] = provider;
    }
    void SetOnDecimalValue(int command, std::function<double()> provider) override {}
    void SetOnStringValue(int command, std::function<std::u16string()> provider) override {}
    // Dropped: the enabled states a test can see are those pushed through SetCommandEnabled.
    void SetOnEnabled(int command, std::function<bool()> provider) override {}
    void SetOnComboBoxEnabled(int command, std::function<bool()> provider) override {}
    void SetOnLabel(int command, std::function<std::u16string()> provider) override {}
    void SetOnColor(int command, std::function<int()> provider) override {}
    void SetOnContextAvailable(int command, std::function<unsigned char()> provider) override {}
    void SetOnRibbonResized(std::function<void()> callback) override {}
    void SetOnGalleryItems(int command, std::function<void(std::vector<RibbonItem>&)> provider) override {}
    void SetOnGalleryCategories(int command, std::function<void(std::vector<RibbonCategory>&)> provider) override {}
    void SetOnGalleryExecute(int command, std::function<void(const std::u16string&)> handler) override {}
    void SetOnGallerySelection(int command, std::function<std::u16string()> provider) override {}
    void SetOnGalleryEnabled(int command, std::function<bool()> provider) override {}
    bool Initialize(const Control& host) override { return true; }
    HRESULT SetCommandEnabled(int command, bool enabled) override {
        Enabled[command] = enabled;
        return S_OK;
    }
    // Answers true for each command whatever was recorded; tests read the Enabled map instead.
    bool IsCommandEnabled(int command) override { return true; }
    bool GetBooleanValue(int command) override { return false; }
    void InvalidateValue(int command) override { Invalidated.push_back(command); }
    void InvalidateProperties(int command) override { Invalidated.push_back(-command); }
    void InvalidateState(int command) override {}
    // Keeps each refresh in call order, repeats included, and reports success so that the
    // component carries on.
    HRESULT InvalidateSelectedItem(int command) override {
        SelectedItems.push_back(command);
        return S_OK;
    }
    HRESULT InvalidateItemsSource(int command) override { return S_OK; }
    HRESULT InvalidateCategories(int command) override { return S_OK; }
    void MinimizeRibbon() override {}
    void RestoreRibbon() override {}
    void ShowRibbon() override {}
    void HideRibbon() override {}
    std::uint32_t GetRibbonHeight() override { return 0; }
    double GetDecimalValue(int command) override { return 0; }
    std::u16string GetStringValue(int command) override { return {}; }
    HRESULT SetDecimalValue(int command, double value) override { return S_OK; }
    HRESULT SetStringValue(int command, const std::u16string& value) override { return S_OK; }
    void ApplyLightTheme() override {}
    void ApplyDarkTheme() override {}
    void ApplyTheme(bool dark, const RibbonColor& background, const RibbonColor& highlight, const RibbonColor& text,
                    const RibbonColor& applicationButton) override {}
    HRESULT FlushPendingInvalidations() override { return S_OK; }
    bool LoadMarkup(const std::string& resourceName) override { return true; }
    bool LoadApplicationRibbon() override { return true; }
    void BuildContextMenu(ContextMenu& target) override {}
};

} // namespace detail
using detail::RecordingRibbon;

// ---- test data

// The operator's LiDAR table as the data-source module describes it.
inline Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> LidarTable() {
    // Builds a new layer on each call, so one test's rows never show up in another's table.
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName("Lidar");
    layer->AddHeaderObject("Id", ZR::Api::Spatial::AttributeTypes::Integer);
    for (const char* name : {"Uuid", "Name", "Source"})
        layer->AddHeaderObject(name, ZR::Api::Spatial::AttributeTypes::String);
    for (const char* name : {"Acquired", "Inserted", "Updated"})
        layer->AddHeaderObject(name, ZR::Api::Spatial::AttributeTypes::DateTime);
    layer->AddHeaderObject("SrsId", ZR::Api::Spatial::AttributeTypes::Integer);
    return layer;
}

// Only the year is needed: Date(2022) gives 2022-06-15T10:00:00Z. The hour lies well inside the
// day, so a shift of a few hours to local time keeps the date.
inline Data::Variant Date(int year, int month = 6, int day = 15) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT10:00:00Z", year, month, day);
    return Data::Variant(Data::DateTime::FromIso8601(text).GetInterface());
}

// Creates a fresh identifier in text form, the form in which the table stores it.
inline std::string NewId() {
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    return Data::Uuid(id).ToString();
}

// Filled by position in the tests, so the order of the members matters. Rows that name only id,
// name and year take the default corner and a new identifier.
struct ServerRow {
    int id;
    std::string name;
    int year; // 0: no date
    double x = 400000, y = 100000;
    // The initializer runs for each row that gives no identifier, so such rows do not share one.
    std::string uuid = NewId();
};

// Turns the rows into a layer like the one the server delivers, in the order given, so row 0 here
// is object 0 of the layer. An empty list gives the bare table.
inline Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> ServerLayer(const std::vector<ServerRow>& rows) {
    auto layer = LidarTable();
    for (const ServerRow& row : rows) {
        char wkt[256];
        // The ring repeats its first corner at the end, as WKT requires for a closed polygon. A
        // row at 400100, 100100 covers 400100 to 400600 east and 100100 to 100600 north, and so
        // stays inside one cell of 1000 m.
        std::snprintf(wkt, sizeof wkt, "POLYGON ((%f %f, %f %f, %f %f, %f %f, %f %f))", row.x, row.y, row.x + 500,
                      row.y, row.x + 500, row.y + 500, row.x, row.y + 500, row.x, row.y);
        ZR::Spatial::Shape::impl::ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt(wkt);
        // Looks the attribute up by name in this layer. For year 2022 the row is acquired on
        // 2022-06-15 and inserted on 2023-01-02; year 0 leaves both empty, and the update date is
        // empty in either case.
        auto set = [&](const char* name, const Data::Variant& value) {
            shape->SetAttributeValue(layer->GetHeaderObject(name), value, false);
        };
        set("Id", Data::Variant(std::int64_t{row.id}));
        set("Uuid", Data::Variant::FromString(row.uuid));
        set("Name", Data::Variant::FromString(row.name));
        set("Source", Data::Variant::FromString("Brambor"));
        set("Acquired", row.year > 0 ? Date(row.year) : Data::Variant());
        set("Inserted", row.year > 0 ? Date(row.year + 1, 1, 2) : Data::Variant());
        set("Updated", Data::Variant());
        set("SrsId", Data::Variant(std::int64_t{3794}));
    }
    return layer;
}

// Writes a LAS file with the shared writer: points over 100 m at (x, y), classes 2 and 6.
inline void WriteLas(const std::filesystem::path& path, double x, double y, const std::string& options = "") {
    // The arguments are, in order, the folder with the writer module, the target path, x, y and
    // the options. The fixed seed makes the same 400 points relative to the corner on each run.
    // The options are a Python dict in text form, laid over the default version, point format and
    // offset, and an empty text changes nothing.
    const std::string script = "import sys, random\n"
                               "sys.path.insert(0, sys.argv[1])\n"
                               "import las_writer as lw\n"
                               "rnd = random.Random(5)\n"
                               "x, y = float(sys.argv[3]), float(sys.argv[4])\n"
                               "pts = [{'x': x + rnd.random() * 100, 'y': y + rnd.random() * 100, 'z': 300 + "
                               "rnd.random() * 20, 'classification': rnd.choice([2, 6]), 'intensity': 100, "
                               "'gps_time': 1.7e8 + i} for i in range(400)]\n"
                               "kw = dict(version=(1, 4), point_format=6, offset=(x, y, 0))\n"
                               "kw.update(eval(sys.argv[5] or '{}'))\n"
                               "lw.write_las(sys.argv[2], pts, **kw)\n";
    const auto result = ZrTesting::RunPython(
        script, {ZrTesting::CaseFolder("Las").string(), path.string(), std::to_string(x), std::to_string(y), options});
    // A fatal assertion needs a function returning void. It leaves only this helper, so the caller
    // goes on without the file, and the Python output in the message tells why.
    ASSERT_EQ(result.status, 0) << result.output;
}

} // namespace LidarTests
