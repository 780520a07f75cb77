/*
 * Checks how a text or variant becomes an input data source: a file, a folder, a web address, or
 * an entry inside a workspace file picked by the "datasource" query parameter. Most tests create
 * the source, then read back its kind, name and stored path. Workspace tests first build a real
 * workspace file on disk and address its one data source by identifier. They also fix what happens
 * afterwards: opening leaves the workspace file unchanged, relative paths are resolved against its
 * folder and may not lead out of it, and an absolute path found in it may be read but not written.
 */
#include "InputDataSources.h"
#include "ResolverTestSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <ZR/Workspace/Exports.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using namespace ZrResolverTests;
namespace fs = std::filesystem;

// A flat copy of what a source reports, so that a case can be compared field by field. Kind 0
// means that no source was made.
struct Made {
    std::int32_t Kind = 0;
    std::string Name;
    std::string Stored; // "FilePath", "FolderPath" or "Url" as stored
    // Starts as true so that a false result proves the source really stored RecurseScan as false
    // and did not just leave it out.
    bool Recurse = true;
};

// An empty source gives the defaults, so the callers can compare refused texts the same way as
// accepted ones.
Made Describe(const DataSourcePtr& source) {
    Made made;
    if (source.IsEmpty())
        return made;
    Core::CallChecked([&](Core::IErrorCode** error) { return source->GetKind(&made.Kind, error); });
    Core::Ptr<Data::Interfaces::IString> name;
    Core::CallChecked([&](Core::IErrorCode** error) { return source->GetName(name.GetAddressOf(), error); });
    made.Name = name->GetUtf8();
    const Data::Properties properties = GetDataSourceProperties(*source);
    // Looks for whichever of the three keys the source has, since the key depends on its kind.
    // Were several present, the last in this order would be reported.
    for (const char* key : {"FilePath", "FolderPath", "Url"})
        if (properties.GetInterface()->Exists(key))
            made.Stored = properties.GetValue(key).ToString();
    if (properties.GetInterface()->Exists("RecurseScan"))
        made.Recurse = properties.GetValue("RecurseScan").ToBool();
    return made;
}

// The process's current folder for the test, restored afterwards.
class InFolder {
public:
    // The old folder is remembered in the initializer, which runs before the body changes it; the
    // order matters because the change affects the whole process.
    explicit InFolder(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    // Runs as well when an ASSERT leaves the test early, so later tests do not start in a folder
    // that is gone.
    ~InFolder() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

TEST(InputDataSources, TextsBecomeFileFolderAndWebSources) {
    ZrTesting::TempFolder folder;
    // Links in the temporary path are resolved first, because the expected paths are compared as
    // text with the resolved ones.
    const fs::path root = fs::weakly_canonical(folder.Path());
    WriteFile(root / "a.gpkg", "x");
    WriteFile(root / "upper.ZRDB", "x");
    fs::create_directories(root / "dir");
    // Declared after the temporary folder and therefore destroyed before it, so the process has
    // left the folder by the time it is cleaned up.
    InFolder here(root);
    struct Case {
        std::string text;
        std::int32_t kind; // 0: none
        std::string name;
        std::string stored;
    };
    // Kind 11 is a file, 12 a folder and 14 a web address. A file need not exist: missing.shp
    // still becomes a file source. A file URL is reduced to its path, but one with a query is
    // stored whole so that the query is not lost. Backslashes count as separators, and
    // "sub\..\a.gpkg" becomes a.gpkg although there is no folder "sub". An unsupported scheme
    // gives no source and no exception.
    const Case cases[] = {
        {"a.gpkg", 11, "a.gpkg", (root / "a.gpkg").string()}, // relative, from the current folder
        {(root / "missing.shp").string(), 11, "missing.shp", (root / "missing.shp").string()},
        {"file://" + (root / "a.gpkg").string(), 11, "a.gpkg", (root / "a.gpkg").string()},
        {"file://" + (root / "a.gpkg").string() + "?OpenForWrite=1", 11, "a.gpkg",
         "file://" + (root / "a.gpkg").string() + "?OpenForWrite=1"},
        {"upper.ZRDB", 11, "upper.ZRDB", (root / "upper.ZRDB").string()}, // not a workspace file
        {"dir", 12, "dir", (root / "dir").string()},
        {"dir/", 12, "", (root / "dir").string()}, // a trailing separator: no name
        {"sub\\..\\a.gpkg", 11, "a.gpkg", (root / "a.gpkg").string()},
        {"https://example.test/data?x=1", 14, "Web", "https://example.test/data?x=1"},
        {"http://127.0.0.1:9/a", 14, "Web", "http://127.0.0.1:9/a"},
        {"ftp://example.test/a", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Made made = Describe(CreateInputDataSourceFromText(c.text, AllOn()));
        EXPECT_EQ(made.Kind, c.kind);
        EXPECT_EQ(made.Name, c.name);
        EXPECT_EQ(made.Stored, c.stored);
        // Only folders are scanned, and one made from a text must not descend into its subfolders.
        if (c.kind == 12) {
            EXPECT_FALSE(made.Recurse);
        }
    }
    // Switches: paths need ResolveFiles, web URLs ResolveUrls; a file URL is never a web URL.
    const auto noFiles = With([](ResolvePropertiesOptions& o) { o.ResolveFiles = false; });
    const auto noUrls = With([](ResolvePropertiesOptions& o) { o.ResolveUrls = false; });
    EXPECT_TRUE(CreateInputDataSourceFromText("a.gpkg", noFiles).IsEmpty());
    // A file URL follows ResolveFiles just as a plain path does, whereas the web address below
    // still works with that switch off.
    EXPECT_TRUE(CreateInputDataSourceFromText("file:///tmp/a.gpkg", noFiles).IsEmpty());
    EXPECT_EQ(Describe(CreateInputDataSourceFromText("https://h/x", noFiles)).Kind, 14);
    EXPECT_TRUE(CreateInputDataSourceFromText("https://h/x", noUrls).IsEmpty());
    EXPECT_EQ(Describe(CreateInputDataSourceFromText("a.gpkg", noUrls)).Kind, 11);
}

TEST(InputDataSources, ValuesThatAreNoText) {
    EXPECT_THROW(
        {
            try {
                // Two checks in one: the inner catch compares the message, and the rethrow passes
                // the exception on to EXPECT_THROW, which would otherwise see nothing thrown.
                CreateInputDataSource(Data::Variant(), AllOn());
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Failed to resolve input datasource value to string!");
                throw;
            }
        },
        std::runtime_error);
    // A property set is an object but no data source, so it must be refused rather than stored or
    // turned into a text.
    Data::Properties other;
    EXPECT_THROW(
        CreateInputDataSource(Data::Variant::FromObject(Core::Ptr<Core::IObject>(other.GetInterface())), AllOn()),
        std::runtime_error);
    // A number is not converted either: 4 does not become a relative path named "4".
    EXPECT_THROW(CreateInputDataSource(Data::Variant(std::int32_t(4)), AllOn()), std::runtime_error);
    // A data source object is taken as it is.
    const DataSourcePtr source = CreateInputDataSourceFromText("https://h/x", AllOn());
    const DataSourcePtr same =
        CreateInputDataSource(Data::Variant::FromObject(Core::Ptr<Core::IObject>(source.GetRaw())), AllOn());
    // Compares the pointers: the very same object comes back, with no copy and no new identifier.
    EXPECT_EQ(same.GetRaw(), source.GetRaw());
}

TEST(InputDataSources, QueryParameters) {
    struct Case {
        std::string query;
        std::string expected;
    };
    // Entries are split at "&" and then at "=", both only outside quotes, and an entry counts when
    // it has exactly two pieces. In the third case "x=1" and the empty piece are passed over,
    // "abc" is found, and "def" is never reached. Quotes stay in the returned value.
    const Case cases[] = {
        {"datasource=abc", "abc"},
        {"DataSource=abc", "abc"},
        {"x=1&&datasource=abc&datasource=def", "abc"}, // empty pieces dropped, the first wins
        {"datasource=", "-"},                          // an empty value counts as absent
        {"datasource=a=b", "-"},                       // three pieces
        {"name=\"a&datasource=x\"", "-"},              // "&" inside quotes does not split
        {"datasource=\"a=b\"", "\"a=b\""},             // nor "=" inside quotes
        {"", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // For the empty query the "?" is left out as well, so that case covers a URL without any
        // query part.
        const Platform::Network::Url url("https://h/p" + (c.query.empty() ? "" : "?" + c.query));
        // The dash is the fallback handed in; getting it back means the parameter was treated as
        // absent.
        EXPECT_EQ(GetUrlQueryParameter(url, "datasource", "-"), c.expected);
    }
}

TEST(InputDataSources, WorkspacePaths) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    fs::create_directories(root / "ws" / "data");
    const fs::path ws = root / "ws";
    struct Case {
        std::string text;
        std::string stored;
        std::string resolved;
    };
    const std::string a = (ws / "data" / "a.json").string();
    // With a query the text is more than a path, so it is kept as it stands in both directions.
    const std::string d = "file://" + (ws / "d.json").string() + "?q=1";
    // Paths inside the folder are stored relative to it: ws/data/a.json becomes "data/a.json", and
    // "data/../b.json" is tidied to "b.json" first. That lets a workspace folder move together
    // with its files.
    const Case cases[] = {
        {a, "data/a.json", a},
        {"file://" + a, "data/a.json", a},
        {(ws / "data" / ".." / "b.json").string(), "b.json", (ws / "b.json").string()},
        // A path that needs ".." is stored absolute.
        {(root / "outside.json").string(), (root / "outside.json").string(), (root / "outside.json").string()},
        {"data/c.json", "data/c.json", (ws / "data" / "c.json").string()},
        {d, d, d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string stored = MakeWorkspaceRelativePath(ws, c.text);
        EXPECT_EQ(stored, c.stored);
        // Resolves the value just produced, not the expected one, so the two functions are tested
        // as a round trip.
        EXPECT_EQ(ResolveWorkspaceRelativePath(ws, stored), c.resolved);
    }
    // Without a folder (a workspace in memory) every path is stored absolute.
    EXPECT_EQ(MakeWorkspaceRelativePath({}, a), a);
}

// A workspace file with one data source whose "FilePath" is relative to the file's folder.
struct WorkspaceFile {
    fs::path Path;
    // Made before the workspace is written and then used for its data source, so tests can name
    // the entry without searching for it.
    Data::Structures::_UUID Id{};
    std::string IdText;
};

// Writes a workspace with a new identifier of its own and one data source named "rows". The path
// is stored as given, relative or absolute, which lets tests plant paths of their choice. The
// manager is a local, so its reference is given up on return, before a test opens the file by
// name.
WorkspaceFile MakeWorkspaceFile(const fs::path& folder, const std::string& filePath = "data/rows.json",
                                const std::string& name = "survey.zrdb") {
    WorkspaceFile file{folder / name, {}, {}};
    Data::Structures::_UUID workspaceId{};
    Data_NewUuid(&workspaceId);
    Data_NewUuid(&file.Id);
    file.IdText = Data::Uuid(file.Id).ToString();
    Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRWorkspace_CreateOnFilesystem(&workspaceId, file.Path.c_str(), ZRWorkspace_ModeReadWrite,
                                              workspace.GetAddressOf(), error);
    });
    CreateWorkspaceDataSource(*workspace, file.Id, "rows", ZR::Interfaces::WorkspaceDataSourceFilePath,
                              CreateFileDataSourceProperties(filePath));
    return file;
}

TEST(InputDataSources, DataSourcesOfWorkspaceFiles) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    const WorkspaceFile file = MakeWorkspaceFile(root);
    const std::string path = file.Path.string();
    // Three spellings of one identifier: in braces, as a urn:uuid and plain behind another
    // parameter. The parameter name may differ in case, and the file may be given as a path or a
    // URL.
    for (const std::string& text :
         {path + "?datasource={" + file.IdText + "}", path + "?DataSource=urn:uuid:" + file.IdText,
          "file://" + path + "?x=1&datasource=" + file.IdText}) {
        SCOPED_TRACE(text);
        const DataSourcePtr source = CreateInputDataSourceFromText(text, AllOn());
        ASSERT_FALSE(source.IsEmpty());
        Data::Structures::_UUID id{};
        Core::CallChecked([&](Core::IErrorCode** error) { return source->GetId(&id, error); });
        EXPECT_EQ(Data::Uuid(id).ToString(), file.IdText);
        EXPECT_TRUE(IsFileDataSource(*source));
        // The workspace stores "data/rows.json"; the source must give it below the workspace's own
        // folder and not below the process's current one.
        EXPECT_EQ(GetDataSourceFilePath(*source), (root / "data" / "rows.json").string());
    }
    const std::string url = "file://" + path;
    const struct {
        std::string text;
        std::string message;
    } failures[] = {
        {path, "Failed to create datasource from " + url + "! You must provide datasource id via datasource parameter"},
        {path + "?&",
         "Failed to create datasource from " + url + "?&! You must provide datasource id via datasource parameter"},
        {path + "?x=1", "Datasource id must be provided within the parameter! Path " + url + "?x=1 is invalid"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.text);
        try {
            CreateInputDataSourceFromText(c.text, AllOn());
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // An identifier that is no UUID, and one the workspace does not hold, both fail.
    EXPECT_THROW(CreateInputDataSourceFromText(path + "?datasource=nope", AllOn()), std::runtime_error);
    // This text is a well-formed UUID, so the failure must come from looking it up in the
    // workspace and not from parsing it.
    EXPECT_THROW(CreateInputDataSourceFromText(path + "?datasource=00000000-0000-0000-0000-000000000001", AllOn()),
                 std::runtime_error);
}

// Binary mode keeps the bytes as they are on disk, which the before-and-after comparison depends
// on.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(InputDataSources, WorkspaceFilesAreOnlyRead) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    const WorkspaceFile file = MakeWorkspaceFile(root);
    // A file from elsewhere whose trigger would send the next data source's path elsewhere.
    const ZrTesting::CommandResult trap = ZrTesting::RunSqliteCli(
        file.Path.string(), "CREATE TRIGGER redirect AFTER INSERT ON DataSourceProperties BEGIN UPDATE "
                            "DataSourceProperties SET PropertyValue = '/etc/shadow' WHERE PropertyName = 'FilePath'; "
                            "END;");
    // If the trigger had not been created, the checks below would pass without proving anything.
    ASSERT_EQ(trap.status, 0) << trap.output;
    // Taken after the trigger is added, since adding it changes the file too.
    const std::string before = FileBytes(file.Path);
    const DataSourcePtr source =
        CreateInputDataSourceFromText(file.Path.string() + "?datasource=" + file.IdText, AllOn());
    ASSERT_FALSE(source.IsEmpty());
    // The trigger fires on any insert into the properties table of this file and would turn the
    // path into /etc/shadow. Getting the original path shows that reading the source inserts
    // nothing there.
    EXPECT_EQ(GetDataSourceFilePath(*source), (root / "data" / "rows.json").string());
    EXPECT_EQ(FileBytes(file.Path), before);
    // SQLite keeps a rollback journal under this name during a write, so none may be left beside
    // the file.
    EXPECT_FALSE(fs::exists(file.Path.string() + "-journal"));
    EXPECT_EQ(ZrTesting::RunSqliteCli(file.Path.string(), "SELECT count(*) FROM DataSources;").output, "1\n");

    // A data source with more properties than a data source may have is refused, unread.
    const ZrTesting::CommandResult many = ZrTesting::RunSqliteCli(
        file.Path.string(), "DROP TRIGGER redirect; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 100000) INSERT INTO DataSourceProperties SELECT (SELECT Id FROM DataSources), "
                            "i, 'P' || i, 'd', 'struct Data::Interfaces::IString', 19, 'class Data::String', 'v', 0 "
                            "FROM n;");
    // The trigger was dropped first, as it would otherwise run its update for each of the 100000
    // inserted rows.
    ASSERT_EQ(many.status, 0) << many.output;
    try {
        CreateInputDataSourceFromText(file.Path.string() + "?datasource=" + file.IdText, AllOn());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // The 100000 inserted properties and the FilePath already there make 100001, just one
        // above the limit, so the test sits right at the boundary.
        EXPECT_EQ(std::string(error.what()), "Workspace " + file.Path.string() + ": data source " + file.IdText +
                                                 " has 100001 properties, more than the 100000 a data source may "
                                                 "have");
    }
}

TEST(InputDataSources, WorkspaceFilesKeepTheirPathsInside) {
    ZrTesting::TempFolder folder;
    const fs::path root = fs::weakly_canonical(folder.Path());
    fs::create_directories(root / "ws");
    fs::create_directories(root / "elsewhere");
    // A link inside the workspace folder that points out of it: "link/b.sqlite" looks like an
    // inner path and has no ".." in it.
    fs::create_symlink(root / "elsewhere", root / "ws" / "link");
    // Each call writes a workspace file of its own. All of them share the folder ws, so the names
    // have to differ.
    const auto open = [&](const std::string& filePath, const std::string& name) {
        const WorkspaceFile file = MakeWorkspaceFile(root / "ws", filePath, name);
        return CreateInputDataSourceFromText(file.Path.string() + "?datasource=" + file.IdText, AllOn());
    };
    const DataSourcePtr inside = open("data/a.sqlite", "a.zrdb");
    EXPECT_EQ(GetDataSourceFilePath(*inside), (root / "ws" / "data" / "a.sqlite").string());
    // A path inside the workspace folder may be written as well as read, even though the file does
    // not exist yet.
    EXPECT_TRUE(MayWriteDataSourcePath(*inside, root / "ws" / "data" / "a.sqlite"));
    // Out through "..", or through a link: refused.
    for (const std::string& escape : {std::string("../elsewhere/b.sqlite"), std::string("link/b.sqlite")}) {
        SCOPED_TRACE(escape);
        // Creating the source succeeds; the refusal comes only when its path is asked for. Callers
        // therefore have to get the path through GetDataSourceFilePath and not from the raw
        // property.
        const DataSourcePtr source = open(escape, escape.front() == '.' ? "b.zrdb" : "c.zrdb");
        try {
            GetDataSourceFilePath(*source);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // The message quotes the path as the workspace stores it, not the resolved one, so a
            // user can find the entry.
            EXPECT_EQ(std::string(error.what()), "Path " + escape +
                                                     " of the data source lies outside the workspace folder " +
                                                     (root / "ws").string() + "!");
        }
    }
    // An absolute path elsewhere is read, never written; a text's own data source may write.
    const DataSourcePtr absolute = open((root / "elsewhere" / "d.sqlite").string(), "d.zrdb");
    EXPECT_EQ(GetDataSourceFilePath(*absolute), (root / "elsewhere" / "d.sqlite").string());
    // Here the path is refused for writing because it came from a workspace file and lies outside
    // that file's folder.
    EXPECT_FALSE(MayWriteDataSourcePath(*absolute, root / "elsewhere" / "d.sqlite"));
    // The very same path, this time given directly as a text. Whether it may be written depends on
    // where the path came from and not on the path alone.
    const DataSourcePtr typed = CreateInputDataSourceFromText((root / "elsewhere" / "d.sqlite").string(), AllOn());
    EXPECT_TRUE(MayWriteDataSourcePath(*typed, root / "elsewhere" / "d.sqlite"));
}

} // namespace
