#include "WorkspaceTestSupport.h"

#include <filesystem>

namespace WorkspaceTests {
namespace {

constexpr const char* FirstId = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* SecondId = "aaaaaaaa-0000-4000-8000-000000000002";
constexpr const char* ThirdId = "aaaaaaaa-0000-4000-8000-000000000003";

TEST_F(WorkspaceTest, ExportsCheckTheirPointers) {
    Manager manager;
    const auto id = Id(FirstId);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(ZRWorkspace_CreateInMemory(nullptr, manager.GetAddressOf(), e));
              }),
              "Pointer of struct Data::Structures::_UUID must not be null!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(ZRWorkspace_CreateOnFilesystem(&id, nullptr, 1, manager.GetAddressOf(), e));
              }),
              "Pointer of char must not be null!");
    Manager held = InMemory();
    ZR::Interfaces::IWorkspaceManager* occupied = held.GetRaw();
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { EXPECT_FALSE(ZRWorkspace_CreateInMemory(&id, &occupied, e)); }),
              "Pointer of struct ZR::Interfaces::IWorkspaceManager must be null in order to avoid memory leaks!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { EXPECT_FALSE(ZRWorkspace_GenerateDefaultSecret(nullptr, e)); }),
              "Pointer of struct ZR::Interfaces::IWorkspaceManager must not be null!");
    // Without an error out-parameter the failure is only the result.
    EXPECT_FALSE(ZRWorkspace_GenerateDefaultSecret(nullptr, nullptr));
    ZRWorkspace_SetLogger(nullptr);
}

TEST_F(WorkspaceTest, InMemoryWorkspaceHoldsDataSourcesWithoutFolder) {
    Manager manager = InMemory();
    Core::Ptr<::Data::Interfaces::IString> folder;
    ASSERT_TRUE(manager->GetFolder(folder.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(folder), "");
    Core::Ptr<::Data::Interfaces::IString> name;
    ASSERT_TRUE(manager->GetName(name.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(name), "");

    ::Data::Properties folderProperties;
    folderProperties.RegisterProperty("FolderPath", "Path to the folder on the filesystem", ValueType::String,
                                      "class Data::String", "struct Data::Interfaces::IString", true);
    folderProperties.RegisterProperty("RecurseScan", "Recurse scan folder for files", ValueType::Bool, "bool", "bool",
                                      true);
    folderProperties.SetValue("FolderPath", ::Data::Variant::FromString("/data/scans"));
    folderProperties.SetValue("RecurseScan", ::Data::Variant(false));
    Create(manager, FirstId, "scans", 12, folderProperties);
    // The data source keeps a copy: a later change of the caller's set does not reach it.
    folderProperties.SetValue("FolderPath", ::Data::Variant::FromString("/elsewhere"));

    DataSource found = Find(manager, FirstId);
    ASSERT_FALSE(found.IsEmpty());
    ::Data::Properties properties = PropertiesOf(found);
    EXPECT_TRUE(properties.GetInterface()->Exists("FolderPath"));
    EXPECT_FALSE(properties.GetInterface()->Exists("FilePath"));
    EXPECT_EQ(TextValue(properties, "FolderPath"), "/data/scans");
    EXPECT_FALSE(properties.GetValue("RecurseScan").ToBool());
    std::int32_t type = 0;
    ASSERT_TRUE(found->GetKind(&type, nullptr));
    EXPECT_EQ(type, 12);
    Core::Ptr<::Data::Interfaces::IString> ownerFolder;
    ASSERT_TRUE(found->GetWorkspaceFolder(ownerFolder.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(ownerFolder), "");

    // Secret values stay usable in a workspace in memory without a default secret.
    ::Data::Properties web;
    AddSecret(web, "ApiKey", "k-123");
    Create(manager, SecondId, "Web", 14, web);
    EXPECT_EQ(Reveal(PropertiesOf(Find(manager, SecondId)), "ApiKey"), "k-123");
}

TEST_F(WorkspaceTest, DataSourceErrors) {
    Manager manager = InMemory();
    Create(manager, FirstId, "a", 11, FileProperties("/a.tif"));
    DataSource out;
    const ::Data::Properties properties = FileProperties("/b.tif");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(manager->CreateDataSource(IdOf(FirstId), "b", 11, properties.GetInterface().GetRaw(),
                                                         out.GetAddressOf(), e));
              }),
              "Workspace in memory: data source aaaaaaaa-0000-4000-8000-000000000001 already exists!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(manager->GetDataSource(IdOf(SecondId), out.GetAddressOf(), e));
              }),
              "Data source aaaaaaaa-0000-4000-8000-000000000002 does not exist in workspace in memory!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(manager->CreateDataSource(IdOf(SecondId), "b", 11, nullptr, out.GetAddressOf(), e));
              }),
              "Pointer of struct Data::Interfaces::IProperties must not be null!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { EXPECT_FALSE(manager->GetDataSource(nullptr, out.GetAddressOf(), e)); }),
              "Pointer of struct Data::Structures::_UUID must not be null!");
    EXPECT_TRUE(out.IsEmpty());
    // The first data source is untouched by the refused duplicate.
    EXPECT_EQ(TextValue(PropertiesOf(Find(manager, FirstId)), "FilePath"), "/a.tif");
}

TEST_F(WorkspaceTest, WrittenWorkspaceReadsBackAfterReopening) {
    const std::string path = m_folder / "survey.zrdb";
    {
        Manager manager = Open(path, 1, FirstId);
        Create(manager, FirstId, "poles", 11, FileProperties("poles.gpkg"));
        ::Data::Properties web;
        web.RegisterProperty("Url", "Service url", ValueType::String, "class Data::String",
                             "struct Data::Interfaces::IString", true);
        web.RegisterProperty("Type", "Service type", ValueType::String, "class Data::String",
                             "struct Data::Interfaces::IString", true);
        web.SetValue("Url", ::Data::Variant::FromString("https://example.org/wfs?x=1"));
        web.SetValue("Type", ::Data::Variant::FromString("Generic"));
        Create(manager, SecondId, "Web", 14, web);
    }
    // Another identifier does not rename a workspace that exists.
    Manager reopened = Open(path, 0, ThirdId);
    Core::Ptr<::Data::Interfaces::IString> name;
    ASSERT_TRUE(reopened->GetName(name.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(name), "survey");
    Core::Ptr<::Data::Interfaces::IString> folder;
    ASSERT_TRUE(reopened->GetFolder(folder.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(folder), m_folder.Path().string());

    DataSource file = Find(reopened, FirstId);
    ASSERT_FALSE(file.IsEmpty());
    EXPECT_EQ(TextValue(PropertiesOf(file), "FilePath"), "poles.gpkg");
    Core::Ptr<::Data::Interfaces::IString> dataSourceName;
    ASSERT_TRUE(file->GetName(dataSourceName.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(dataSourceName), "poles");
    Core::Ptr<::Data::Interfaces::IString> ownerFolder;
    ASSERT_TRUE(file->GetWorkspaceFolder(ownerFolder.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(ownerFolder), m_folder.Path().string());

    ::Data::Properties web = PropertiesOf(Find(reopened, SecondId));
    EXPECT_EQ(web.GetNames(), (std::vector<std::string>{"Url", "Type"}));
    EXPECT_EQ(TextValue(web, "Url"), "https://example.org/wfs?x=1");
    Core::Ptr<::Data::Interfaces::IString> description;
    ASSERT_TRUE(web.GetInterface()->GetDescription("Type", description.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(description), "Service type");
    EXPECT_TRUE(web.GetInterface()->IsRequired("Url", nullptr));

    // sqlite3 reads the file: the workspace under the first identifier, the data sources
    // with their kinds, the texts as texts.
    EXPECT_EQ(Sqlite(path, "SELECT Id, Name FROM Workspace"), std::string(FirstId) + "|survey\n");
    EXPECT_EQ(Sqlite(path, "SELECT Id, Name, Type FROM DataSources ORDER BY Id"),
              std::string(FirstId) + "|poles|11\n" + SecondId + "|Web|14\n");
    EXPECT_EQ(Sqlite(path, "SELECT PropertyName, PropertyValueType, PropertyValue FROM DataSourceProperties WHERE "
                           "DataSourceId = '" +
                               std::string(SecondId) + "' ORDER BY Position"),
              "Url|19|https://example.org/wfs?x=1\nType|19|Generic\n");
    EXPECT_EQ(Sqlite(path, "PRAGMA integrity_check"), "ok\n");
}

TEST_F(WorkspaceTest, ValuesOfEveryStoredTypeReadBack) {
    struct Case {
        const char* Name;
        ::Data::Variant Value;
    };
    const std::vector<Case> cases = {
        {"Int16", ::Data::Variant(std::int16_t(-12345))},
        {"UInt16", ::Data::Variant(std::uint16_t(54321))},
        {"Int32", ::Data::Variant(std::int32_t(-2000000000))},
        {"UInt32", ::Data::Variant(std::uint32_t(4000000000u))},
        {"Int64", ::Data::Variant(std::int64_t(-9000000000000000000))},
        {"UInt64", ::Data::Variant(std::uint64_t(18000000000000000000u))},
        {"Byte", ::Data::Variant(std::uint8_t(200))},
        {"SByte", ::Data::Variant(std::int8_t(-100))},
        {"Double", ::Data::Variant(0.1)},
        {"Float", ::Data::Variant(1.5f)},
        {"Bool", ::Data::Variant(true)},
        {"Uuid", ::Data::Variant(Id(ThirdId))},
        {"Text", ::Data::Variant::FromString("Åsa's \"poles\"; DROP TABLE x")},
        {"Empty", ::Data::Variant::FromString("")},
    };
    const std::string path = m_folder / "types.zrdb";
    {
        ::Data::Properties properties;
        for (const Case& c : cases)
            properties.Register(c.Name, c.Value, std::string("the ") + c.Name);
        properties.RegisterProperty("Unset", "no value", ValueType::Int32, "int", "int", false);
        Manager manager = Open(path, 1);
        Create(manager, FirstId, "types", 11, properties);
    }
    ::Data::Properties back = PropertiesOf(Find(Open(path, 0), FirstId));
    for (const Case& c : cases) {
        const ::Data::Variant value = back.GetValue(c.Name);
        EXPECT_EQ(value.GetType(), c.Value.GetType()) << c.Name;
        EXPECT_TRUE(value == c.Value) << c.Name << ": " << value.ToString();
    }
    EXPECT_TRUE(::Data::Structures::IsNullOrEmpty(back.GetValue("Unset")));
    EXPECT_EQ(back.GetInterface()->GetValueType("Unset", nullptr), 4);
}

TEST_F(WorkspaceTest, ImmediateWriteReachesTheFileAtOnce) {
    const std::string path = m_folder / "live.zrdb";
    Manager manager = Open(path, 1);
    DataSource dataSource = Create(manager, FirstId, "a", 11, FileProperties("a.tif"));
    ::Data::Properties properties = PropertiesOf(dataSource);
    const std::string query = "SELECT PropertyValue FROM DataSourceProperties WHERE PropertyName = 'FilePath'";
    EXPECT_EQ(Sqlite(path, query), "a.tif\n");

    properties.SetValue("FilePath", ::Data::Variant::FromString("b.tif"));
    EXPECT_EQ(Sqlite(path, query), "b.tif\n");

    // Switched off, changes wait until the data source and its property set are released.
    manager->SetImmediateWrite(false);
    properties.SetValue("FilePath", ::Data::Variant::FromString("c.tif"));
    EXPECT_EQ(Sqlite(path, query), "b.tif\n");
    dataSource = nullptr;
    EXPECT_EQ(Sqlite(path, query), "b.tif\n");
    properties = ::Data::Properties(nullptr);
    EXPECT_EQ(Sqlite(path, query), "c.tif\n");

    // Changes of a looked-up data source are written the same way.
    manager->SetImmediateWrite(true);
    ::Data::Properties again = PropertiesOf(Find(manager, FirstId));
    again.RegisterProperty("Note", "a note", ValueType::String, "class Data::String",
                           "struct Data::Interfaces::IString", false);
    again.SetValue("Note", ::Data::Variant::FromString("checked"));
    EXPECT_EQ(Sqlite(path, "SELECT PropertyName, PropertyValue FROM DataSourceProperties ORDER BY Position"),
              "FilePath|c.tif\nNote|checked\n");
}

TEST_F(WorkspaceTest, FileWrittenBySqlite3Opens) {
    const std::string path = m_folder / "peer.zrdb";
    Sqlite(path, "CREATE TABLE Workspace (Id TEXT NOT NULL PRIMARY KEY, Name TEXT NOT NULL);"
                 "CREATE TABLE DataSources (Id TEXT NOT NULL PRIMARY KEY, Name TEXT NOT NULL, Type INTEGER NOT NULL);"
                 "CREATE TABLE DataSourceProperties (DataSourceId TEXT NOT NULL, Position INTEGER NOT NULL,"
                 " PropertyName TEXT NOT NULL, PropertyDescription TEXT NOT NULL, PropertyInterfaceType TEXT NOT NULL,"
                 " PropertyValueType INTEGER NOT NULL, PropertyClassType TEXT NOT NULL, PropertyValue,"
                 " IsRequired INTEGER NOT NULL, PRIMARY KEY (DataSourceId, Position));"
                 "INSERT INTO Workspace VALUES ('" +
                     std::string(SecondId) +
                     "', 'Corridor 7');"
                     "INSERT INTO DataSources VALUES ('" +
                     FirstId +
                     "', 'lines', 12);"
                     "INSERT INTO DataSourceProperties VALUES ('" +
                     FirstId +
                     "', 0, 'FolderPath', 'd', '', 19, '', 'lines', 1),"
                     " ('" +
                     FirstId +
                     "', 1, 'RecurseScan', 'd', 'bool', 15, 'bool', x'01', 1),"
                     " ('" +
                     FirstId + "', 2, 'Spans', 'd', 'int', 4, 'int', 42, 0);");
    Manager manager = Open(path, 0);
    Core::Ptr<::Data::Interfaces::IString> name;
    ASSERT_TRUE(manager->GetName(name.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(name), "Corridor 7");
    ::Data::Properties properties = PropertiesOf(Find(manager, FirstId));
    EXPECT_EQ(TextValue(properties, "FolderPath"), "lines");
    EXPECT_TRUE(properties.GetValue("RecurseScan").ToBool());
    // A plain number cell, as a peer may write it, reads as the property's type.
    EXPECT_EQ(properties.GetValue("Spans").GetType(), ValueType::Int32);
    EXPECT_EQ(properties.GetValue("Spans").ToInt32(), 42);
}

} // namespace
} // namespace WorkspaceTests
