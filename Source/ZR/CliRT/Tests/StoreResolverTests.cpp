/*
 * Runs the resolvers that turn a property value into a database, workspace or container, using
 * real files in temporary folders and, for the spatio-temporal database, a local service. A case
 * builds a property set with SetWith, hands it with a value to a resolver through Attempt, and
 * compares the text that comes back: "true" for a resolved value, "false" for a declined one, or
 * the exact error message. Values are plain text or a data source object built by DataSourceValue,
 * and the same path can end differently in the two forms. After a success, Stored reads the object
 * back out of the set for closer checks.
 */
#include "InputDataSources.h"
#include "ResolverTestSupport.h"
#include "StoreResolvers.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Uuid.h>
#include <ZR/Data/Exports.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IIndicatorDatabase.h>
#include <ZR/Interfaces/IQuestionnairesDatabase.h>
#include <ZR/Interfaces/ISafeContainer.h>
#include <ZR/Interfaces/ISentinel5Container.h>
#include <ZR/Interfaces/ISpatioTemporalDatabase.h>
#include <ZR/Workspace/Exports.h>
#include <ZrTesting/DdaServer.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

namespace {

using namespace ZrResolverTests;
namespace fs = std::filesystem;

// Runs the sqlite3 command-line tool, which must be installed. A failed ASSERT_EQ returns from
// this helper only, so the calling test is marked as failed but carries on with its next line.
void Sqlite(const fs::path& file, const std::string& sql) {
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", file.string(), sql}).status, 0);
}

// A workspace data source in a new in-memory workspace, as a property value.
Data::Variant DataSourceValue(const Data::Properties& properties, std::int32_t kind = 0) {
    // The default kind 0 is none of the named kinds (11, 12 and 14), so a case that leaves it out
    // gives the resolver only the properties to go by.
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRWorkspace_CreateInMemory(&id, workspace.GetAddressOf(), error); });
    const DataSourcePtr source = CreateWorkspaceDataSource(*workspace, id, "source", kind, properties);
    // The local workspace pointer ends with this function; what the caller gets is the data
    // source, held by the variant.
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(source.GetRaw()));
}

// Takes two steps: the bytes go into a plain string object first, because the secure string is
// created from one. The length is passed along, so text.data() is not read up to a terminator.
Core::Ptr<Data::Interfaces::ISecureString> Secure(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// A connection-string data source of the type.
Data::Properties ConnectionSource(const std::string& type, const std::string& connection) {
    Data::Properties properties;
    // Both properties are declared with their types before a value is set: the type name is a
    // plain string, while the connection string is an object holding a secure string, which is why
    // it goes through Secure below.
    properties.RegisterProperty("DatabaseType", "", ValueType::String, "class Data::String",
                                "struct Data::Interfaces::IString", false);
    properties.RegisterProperty("ConnectionString", "", ValueType::IObject, "class Data::SecureString",
                                "struct Data::Interfaces::ISecureString", false);
    properties.SetValue("DatabaseType", Data::Variant::FromString(type));
    properties.SetValue("ConnectionString", Data::Variant(Secure(connection)));
    return properties;
}

// Options for the cases where a plain path names a database file that does not exist yet and has
// to be made. With AllOn() the same kind of path ends in "not found!".
const auto WriteOn = With([](ResolvePropertiesOptions& o) { o.OpenForWrite = true; });

TEST(StoreResolvers, SqliteDatabases) {
    ZrTesting::TempFolder folder;
    // Resolves symbolic links in the temporary path, since the expected messages are compared
    // letter by letter with paths built from root.
    const fs::path root = fs::weakly_canonical(folder.Path());
    Sqlite(root / "survey.gpkg", "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    fs::create_directories(root / "folder");
    struct Case {
        std::string value;
        bool write;
        std::string outcome;
    };
    // The two paths without a file differ only in the write flag: new.sqlite resolves,
    // missing.sqlite gives an error. The web address is declined with "false" and raises no error,
    // although its name ends in .sqlite.
    const Case cases[] = {
        {(root / "survey.gpkg").string(), false, "true"},
        {(root / "new.sqlite").string(), true, "true"}, // made when the database first connects
        {(root / "missing.sqlite").string(), false, "File " + (root / "missing.sqlite").string() + " not found!"},
        {"https://h/db.sqlite", false, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new set for every case, so that nothing stored by one case can affect the next.
        Data::Properties set = SetWith("IDatabase");
        EXPECT_EQ(Attempt(&ResolveDatabaseProperty, set, c.value, c.write ? WriteOn : AllOn()), c.outcome);
    }
    // SQLite itself can create a file on opening, so this makes sure that the refused read-only
    // attempt left none behind.
    EXPECT_FALSE(fs::exists(root / "missing.sqlite"));
    // A folder given as text is a folder data source, which names no database.
    Data::Properties set = SetWith("IDatabase");
    EXPECT_EQ(Attempt(&ResolveDatabaseProperty, set, (root / "folder").string()), "false");
    // Named as a file, a folder passes the existence test; the database layer refuses it when it connects.
    Data::Properties folderSet = SetWith("IDatabase");
    EXPECT_EQ(Attempt(&ResolveDatabaseProperty, folderSet,
                      DataSourceValue(CreateFileDataSourceProperties((root / "folder").string()),
                                      ZR::Interfaces::WorkspaceDataSourceFilePath),
                      AllOn()),
              "true");
    // The name is the file name without its extension.
    Data::Properties named = SetWith("IDatabase");
    // Fatal on failure, because the next line dereferences the stored database.
    ASSERT_EQ(Attempt(&ResolveDatabaseProperty, named, (root / "survey.gpkg").string()), "true");
    EXPECT_STREQ(Stored<ZR::Interfaces::IDatabase>(named)->GetName(), "survey");
}

TEST(StoreResolvers, SurveyDatabases) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    fs::create_directories(root / "folder");
    // Both resolvers must give the same outcomes, so they run through the same steps and even the
    // same property type.
    for (const Resolver resolver : {&ResolveQuestionnairesDatabaseProperty, &ResolveIndicatorDatabaseProperty}) {
        const std::string missing = (root / "missing.sqlite").string();
        // This one set goes through three unsuccessful attempts and then a successful one, so a
        // refusal must leave it fit for another try.
        Data::Properties set = SetWith("ISurveyDatabase");
        EXPECT_EQ(Attempt(resolver, set, missing), "File " + missing + " not found!");
        EXPECT_EQ(Attempt(resolver, set, (root / "folder").string()), "false"); // a folder data source
        EXPECT_EQ(Attempt(resolver, set, "http://h/x.sqlite"), "false");
        // The comparison yields 0 or 1, so the first resolver works on "db0" and the second on
        // "db1". With one shared name the second would find the file of the first and no longer
        // test creation. The names also show that no extension is required.
        const std::string created =
            (root / ("db" + std::to_string(resolver == &ResolveIndicatorDatabaseProperty))).string();
        ASSERT_EQ(Attempt(resolver, set, created, WriteOn), "true");
        // The file must exist as soon as the resolver returns, unlike new.sqlite in the test
        // above, which appears on first connection.
        EXPECT_TRUE(fs::exists(created));
        // Opens the new file a second time without the write option, while the first set is still
        // in scope.
        Data::Properties again = SetWith("ISurveyDatabase");
        EXPECT_EQ(Attempt(resolver, again, created), "true");
    }
}

TEST(StoreResolvers, Workspaces) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    fs::create_directories(root / "folder");
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    {
        // The inner block drops this pointer before the cases below open the same file.
        Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace;
        const std::string path = (root / "work.zrdb").string();
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRWorkspace_CreateOnFilesystem(&id, path.c_str(), ZRWorkspace_ModeReadWrite,
                                                  workspace.GetAddressOf(), error);
        });
    }
    const std::string missing = (root / "missing.zrdb").string();
    struct Case {
        Resolver resolver;
        std::string value;
        ResolvePropertiesOptions options;
        std::string outcome;
    };
    const auto noFiles = With([](auto& o) { o.ResolveFiles = false; });
    // The two resolvers treat the same text differently. A manager needs an existing workspace
    // file, so a missing path and a folder each give their own error, whereas a data source merely
    // describes a place and accepts the missing path. ResolveFiles and ResolveUrls act separately:
    // with files off, a folder is declined but https still resolves, and with URLs off, https is
    // declined. The ftp address is declined even with everything on.
    const Case cases[] = {
        {&ResolveWorkspaceManagerProperty, (root / "work.zrdb").string(), AllOn(), "true"},
        {&ResolveWorkspaceManagerProperty, missing, AllOn(), "Folder " + missing + " does not exists!"},
        {&ResolveWorkspaceManagerProperty, (root / "folder").string(), AllOn(),
         "Key Value must point to a file on the filesystem!"},
        {&ResolveWorkspaceManagerProperty, "https://h/work.zrdb", AllOn(), "false"},
        {&ResolveWorkspaceManagerProperty, (root / "work.zrdb").string(), noFiles, "false"},
        {&ResolveWorkspaceDataSourceProperty, (root / "folder").string(), AllOn(), "true"},
        {&ResolveWorkspaceDataSourceProperty, missing, AllOn(), "true"},
        {&ResolveWorkspaceDataSourceProperty, "https://h/x", noFiles, "true"},
        {&ResolveWorkspaceDataSourceProperty, "https://h/x", With([](auto& o) { o.ResolveUrls = false; }), "false"},
        {&ResolveWorkspaceDataSourceProperty, "ftp://h/x", AllOn(), "false"},
        {&ResolveWorkspaceDataSourceProperty, (root / "folder").string(), noFiles, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Data::Properties set = SetWith("IWorkspace");
        EXPECT_EQ(Attempt(c.resolver, set, c.value, c.options), c.outcome);
    }
    Data::Properties set = SetWith("IWorkspaceManager");
    ASSERT_EQ(Attempt(&ResolveWorkspaceManagerProperty, set, (root / "work.zrdb").string(),
                      With([](auto& o) { o.GenerateDefaultSecret = true; })),
              "true");
    // The workspace reports the folder that holds its file, so root/work.zrdb gives root. The
    // comparison relies on root being in its resolved form.
    EXPECT_EQ(GetWorkspaceFolder(*Stored<ZR::Interfaces::IWorkspaceManager>(set)), root);
}

// Starts one service and makes one database for the whole suite, as both are costly to set up per
// test. A null s_server means that the service did not start, and SetUp then skips each test
// instead of failing it.
class SpatioTemporalResolver : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        if (!s_server->Start()) {
            s_server.reset();
            return;
        }
        // The service never creates tables: make the database with the local store first.
        const std::string file = *s_folder / "obs.sqlite";
        {
            // The block ends the store's hold on the file before the sqlite3 tool opens it.
            Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> database;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return ZRData_OpenSpatioTemporalDatabase(file.c_str(), true, database.GetAddressOf(), error);
            });
        }
        // Switches the file to a rollback journal. SQLite can leave write-ahead logging only when
        // no other connection has the database open, so this has to come after the block above and
        // before the service uses the file.
        ZrTesting::RunCommand({"sqlite3", file, "PRAGMA journal_mode=DELETE;"});
        // The name and key here must match what the test sends: the path /databases/obs,
        // Database=obs and the key k3y.
        s_server->WriteManifest(R"({"apiKey": "k3y", "databases": [{"name": "obs", "file": "obs.sqlite"}]})");
    }
    static void TearDownTestSuite() {
        // The service goes before the folder, because it works on files inside it.
        s_server.reset();
        s_folder.reset();
    }
    void SetUp() override {
        if (!s_server)
            GTEST_SKIP() << "the stand-in service did not start";
    }

    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::DdaServer> s_server;
};

TEST_F(SpatioTemporalResolver, JsonFilesUrlsAndConnectionStrings) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    const std::string url = s_server->Address() + "/databases/obs";
    const std::string missing = (root / "missing.sqlite").string();
    struct Case {
        Data::Variant value;
        ResolvePropertiesOptions options;
        std::string outcome;
    };
    const Case cases[] = {
        {Data::Variant::FromString(R"({"url":")" + url + R"(","apiKey":"k3y"})"), AllOn(), "true"},
        {Data::Variant::FromString(R"({"apiKey":"k3y","x":1})"), AllOn(),
         R"(Missing 'url' property within json! Json was: {"x":1})"},
        {Data::Variant::FromString(R"({"url":"ftp://h/databases/x"})"), AllOn(),
         R"(Url must start with https:// or http://! Json was: {"url":"ftp://h/databases/x"})"},
        {Data::Variant::FromString(missing), AllOn(), "File " + missing + " not found!"},
        {Data::Variant::FromString("file://" + missing + "?OpenForWrite=TRUE"), AllOn(),
         "File " + missing + " not found!"},
        {Data::Variant::FromString("file://" + (root / "q1.sqlite").string() + "?OpenForWrite=1"), AllOn(), "true"},
        {Data::Variant::FromString("file://" + (root / "q2.sqlite").string() + "?openforwrite=true"), AllOn(), "true"},
        {Data::Variant::FromString((root / "w.sqlite").string()), WriteOn, "true"},
        {DataSourceValue(ConnectionSource("sqlite", (root / "q1.sqlite").string())), AllOn(), "false"},
        {DataSourceValue(ConnectionSource("Postgres", "Server=h")), AllOn(), "false"},
        {DataSourceValue(ConnectionSource("SQLite", (root / "q1.sqlite").string())), AllOn(), "true"},
        {DataSourceValue(ConnectionSource("DDA", "Server=" + s_server->Address() + ";Database=obs;ApiKey=k3y")),
         AllOn(), "true"},
        {DataSourceValue(Data::Properties()), AllOn(), "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.ToString());
        Data::Properties set = SetWith("ISpatioTemporalDatabase");
        EXPECT_EQ(Attempt(&ResolveSpatioTemporalDatabaseProperty, set, c.value, c.options), c.outcome);
    }
    // A missing file named in a SQLite connection string fails in the database layer.
    Data::Properties set = SetWith("ISpatioTemporalDatabase");
    const std::string fromLayer = Attempt(&ResolveSpatioTemporalDatabaseProperty, set,
                                          DataSourceValue(ConnectionSource("SQLite", missing)), AllOn());
    // The wording of the database layer is left open. What matters is that the resolver's own "not
    // found!" text is absent, which shows that the file check for plain paths does not run for
    // connection strings.
    EXPECT_NE(fromLayer, "true");
    EXPECT_EQ(fromLayer.find("not found!"), std::string::npos) << fromLayer;
    // The API key is sent, and no message or log shows it.
    bool sawKey = false;
    // Depends on the cases above having contacted the service. It searches the values of all
    // headers for the key as a substring, so neither the header's name nor a prefix before the key
    // matters.
    for (const auto& request : s_server->Requests())
        for (const auto& [name, value] : request.Headers)
            sawKey = sawKey || value.find("k3y") != std::string::npos;
    EXPECT_TRUE(sawKey);
}

// GoogleTest builds a new fixture object for each test, so each gets its own empty m_folder.
class ContainerResolvers : public testing::Test {
protected:
    // A Sentinel-5P granule written by the test generator.
    static void Granule(const fs::path& path, const std::string& shortName = "L2__NO2___") {
        // The generator gets a full file path, so the folders above it are made first.
        fs::create_directories(path.parent_path());
        const auto result = ZrTesting::RunCommand(
            {"/usr/bin/python3", ZR_NETCDF_MAKER, "granule", path.string(), "--short", shortName}, true);
        ASSERT_EQ(result.status, 0) << result.output;
    }
    ZrTesting::TempFolder m_folder;
};

TEST_F(ContainerResolvers, NetCdfAndSentinel5) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    Granule(root / "nc" / "a_OFFL_1.nc");
    Granule(root / "nc" / "deeper" / "b_OFFL_2.nc");
    // A file of another type beside the granule, which the count of 1 below must leave out.
    WriteFile(root / "nc" / "notes.txt", "x");
    // Of these three files one qualifies. x_OFFL_y.nc has both the OFFL mark and the extension and
    // is found a level further down; z_NRTI_y.nc lacks the mark; UPPER_OFFL.NC fails because the
    // extension is matched by case.
    Granule(root / "s5" / "L2__NO2___" / "2023" / "x_OFFL_y.nc");
    Granule(root / "s5" / "L2__NO2___" / "z_NRTI_y.nc");
    Granule(root / "s5" / "L2__NO2___" / "UPPER_OFFL.NC");
    // Folders reach these resolvers as data sources whose "FilePath" names them.
    const auto folderSource = [](const fs::path& path) {
        // Given as text, the same folders are declined in the cases further down. The shape of the
        // data source decides whether these resolvers look at the path at all.
        return DataSourceValue(CreateFileDataSourceProperties(path.string()),
                               ZR::Interfaces::WorkspaceDataSourceFilePath);
    };
    Data::Properties netCdf = SetWith("INetCdfContainer");
    ASSERT_EQ(Attempt(&ResolveNetCdfContainerProperty, netCdf, folderSource(root / "nc"), AllOn()), "true");
    EXPECT_EQ(Stored<ZR::Interfaces::INetCdfContainer>(netCdf)->GetCount(), 1u); // not the subfolder's
    Data::Properties one = SetWith("INetCdfContainer");
    ASSERT_EQ(Attempt(&ResolveNetCdfContainerProperty, one, (root / "nc" / "deeper" / "b_OFFL_2.nc").string()), "true");
    EXPECT_EQ(Stored<ZR::Interfaces::INetCdfContainer>(one)->GetCount(), 1u);
    Data::Properties s5 = SetWith("ISentinel5Container");
    ASSERT_EQ(Attempt(&ResolveSentinel5ContainerProperty, s5, folderSource(root / "s5"), AllOn()), "true");
    Core::Ptr<ZR::Interfaces::INetCdfContainer> no2;
    auto s5container = Stored<ZR::Interfaces::ISentinel5Container>(s5);
    // The container is keyed by the name of the product folder directly under the root, and this
    // check guards the lookup that follows.
    ASSERT_TRUE(s5container->Contains("L2__NO2___"));
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return s5container->GetContainer("L2__NO2___", no2.GetAddressOf(), error); });
    EXPECT_EQ(no2->GetCount(), 1u); // only the OFFL file with ".nc", found below 2023/
    struct Case {
        Resolver resolver;
        Data::Variant value;
        std::string outcome;
    };
    const std::string missing = (root / "missing").string();
    const Case cases[] = {
        {&ResolveNetCdfContainerProperty, Data::Variant::FromString((root / "nc").string()),
         "false"}, // a folder source
        {&ResolveSentinel5ContainerProperty, Data::Variant::FromString((root / "s5").string()), "false"},
        {&ResolveNetCdfContainerProperty, Data::Variant::FromString(missing), "Path does not exists: " + missing},
        {&ResolveSentinel5ContainerProperty, Data::Variant::FromString("http://h/x.nc"), "false"},
        // A file has no product-type folders: an empty container.
        {&ResolveSentinel5ContainerProperty, Data::Variant::FromString((root / "nc" / "notes.txt").string()), "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.ToString());
        Data::Properties set = SetWith("IContainer");
        EXPECT_EQ(Attempt(c.resolver, set, c.value, AllOn()), c.outcome);
    }
}

TEST_F(ContainerResolvers, SentinelTwoProducts) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    // A folder that holds no product and a loose file, both of which the count of 1 below must
    // pass over.
    fs::create_directories(root / "safe" / "not a product");
    WriteFile(root / "safe" / "notes.txt", "x");
    const auto made =
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_SENTINEL2_MAKER, "product", (root / "safe").string()}, true);
    ASSERT_EQ(made.status, 0) << made.output;
    Data::Properties set = SetWith("ISafeContainer");
    // Here a folder given as text resolves, in contrast to the NetCDF and Sentinel-5 resolvers,
    // which decline one.
    ASSERT_EQ(Attempt(&ResolveSafeContainerProperty, set, (root / "safe").string()), "true");
    EXPECT_EQ(Stored<ZR::Interfaces::ISafeContainer>(set)->GetCount(), 1u); // the product folder only
    const std::string missing = (root / "missing").string();
    struct Case {
        Data::Variant value;
        std::string outcome;
    };
    // notes.txt appears twice on purpose. Wrapped as a folder source it reaches the check on disk
    // and gives an error; as plain text it becomes a file source, which this resolver declines
    // without an error.
    const Case cases[] = {
        {DataSourceValue(CreateFolderDataSourceProperties(missing)), "Folder " + missing + " does not exists!"},
        {DataSourceValue(CreateFolderDataSourceProperties((root / "safe" / "notes.txt").string())),
         "Key Value must point to a folder on the filesystem!"},
        {Data::Variant::FromString((root / "safe" / "notes.txt").string()), "false"}, // a file data source
        {Data::Variant::FromString("http://h/safe"), "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.ToString());
        Data::Properties other = SetWith("ISafeContainer");
        EXPECT_EQ(Attempt(&ResolveSafeContainerProperty, other, c.value, AllOn()), c.outcome);
    }
}

} // namespace
