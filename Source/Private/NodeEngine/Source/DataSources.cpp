/*
 * Turns file, folder and URL texts into workspace data sources and registers the JSON handlers and
 * conversions that nodes use for them. A file or folder text is checked against the configured
 * roots, made relative to the workspace folder where it lies inside it, wrapped in a descriptor
 * and handed to the workspace manager. Serializing goes the other way and writes an absolute path,
 * which the deserializer sends through the same creation steps. The root list is process-wide
 * state behind a mutex, replaced as a whole by SetDataSourceRoots. The deserializers and the URL
 * conversion look up the workspace manager in options captured at registration.
 */
#include <ZR/NodeEngine/External.h>

#include <ZR/NodeEngine/PropertySet.h>

#include <ZR/Core/DataSourceProperties.h>
#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/String.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace ZR::Api::Workspace {

namespace {

const std::string& StringInterfaceName() {
    // Built on the first call and kept, so the three descriptor constructors share one string.
    static const std::string name = Core::TypeName<Data::Interfaces::IString*()>();
    return name;
}

} // namespace

FileDataSource::FileDataSource(const std::string& path) { RegisterFileDataSource(*this, path, StringInterfaceName()); }

FolderDataSource::FolderDataSource(const std::string& path) {
    RegisterFolderDataSource(*this, path, StringInterfaceName());
}

WorkspaceDataSource::WorkspaceDataSource(const std::string& url) {
    RegisterUrlDataSource(*this, url, StringInterfaceName());
}

} // namespace ZR::Api::Workspace

namespace ZR::NodeEngine::External {

namespace fs = std::filesystem;

namespace {

// Guards the list in Roots(); hold it for each read or write of that list. Both are function-local
// statics, so they exist by the time they are first used, even during static initialization.
std::mutex& RootsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<fs::path>& Roots() {
    static std::vector<fs::path> roots;
    return roots;
}

// A null object and a null UTF-8 pointer both give an empty string, since constructing std::string
// from null is undefined.
std::string TextOf(Data::Interfaces::IString* text) {
    return text != nullptr && text->GetUtf8() != nullptr ? std::string(text->GetUtf8()) : std::string();
}

fs::path WorkspaceFolder(Interfaces::IWorkspaceManager& workspace) {
    Core::Ptr<Data::Interfaces::IString> folder;
    Core::CallChecked([&](Core::IErrorCode** error) { return workspace.GetFolder(folder.GetAddressOf(), error); });
    return fs::path(TextOf(folder.GetRaw()));
}

bool StartsWithFileScheme(const std::string& text) {
    return Core::EqualsIgnoreCase(std::string_view(text).substr(0, 8), "file:///");
}

// The path and query of a path text or a file URL.
std::pair<std::string, std::string> SplitFileText(const std::string& text) {
    // A plain path is returned untouched: a '?' or '%' in it is part of the name, and its query is
    // empty.
    if (!StartsWithFileScheme(text))
        return {text, {}};
    std::string rest = text.substr(7); // keeps the leading "/"
    std::string query;
    if (const std::size_t mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest.resize(mark);
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // The bound makes sure that two characters follow the '%'. With "%2F", high is 2 and low
        // is 15, so the byte is 2 * 16 + 15 = 47, a '/'. If either digit is missing or not
        // hexadecimal, the '%' is copied as it stands, as in "100%".
        const int high = rest[i] == '%' && i + 2 < rest.size() ? Core::HexDigitValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? Core::HexDigitValue(rest[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own increment steps past the '%'.
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return {path, query};
}

// A relative path is taken from base, an absolute one ignores it.
fs::path Absolute(const fs::path& base, const std::string& path) {
    fs::path p(path);
    if (p.is_relative())
        p = base / p;
    // Resolves symbolic links in the part that exists and normalizes the rest, so the target need
    // not exist yet and ".." cannot survive to mislead the comparisons made on the result.
    return fs::weakly_canonical(p);
}

std::string WithQuery(const std::string& text, const std::string& out, const std::string& query) {
    // The query goes back on only where SplitFileText took one off. A file URL without a query
    // therefore comes out as a plain path.
    if (StartsWithFileScheme(text) && !query.empty())
        return Core::StringFormat("file:///%s?%s", out.c_str(), query.c_str());
    return out;
}

// Expects path to be canonical already, as Absolute returns it; only folder is made canonical
// here.
bool IsWithin(const fs::path& path, const fs::path& folder) {
    if (folder.empty())
        return false;
    const fs::path root = fs::weakly_canonical(folder);
    const fs::path relative = path.lexically_relative(root);
    // Compares whole path elements, not characters: with root "/ws", "/ws/data" gives "data" and
    // passes, while "/ws2/x" gives "../ws2/x" and fails. The folder itself gives "." and passes.
    // An empty result means that no relative path exists, for instance across drives.
    return !relative.empty() && *relative.begin() != "..";
}

// Unattended hosts confine the paths documents name to the workspace and the roots.
void CheckConfined(const fs::path& base, const std::string& text) {
    std::vector<fs::path> roots;
    {
        // Copies the list so that the file system calls below run without the lock.
        std::lock_guard lock(RootsLock());
        roots = Roots();
    }
    // No configured roots means no confinement at all, not that everything is refused.
    if (roots.empty())
        return;
    const fs::path resolved = Absolute(base, SplitFileText(text).first);
    if (IsWithin(resolved, base))
        return;
    for (const fs::path& root : roots)
        if (IsWithin(resolved, root))
            return;
    throw std::runtime_error("Path " + resolved.string() +
                             " is outside the workspace and the configured data-source roots!");
}

// Returns an empty pointer when the option holds no object; callers turn that into an empty
// variant.
Core::Ptr<Interfaces::IWorkspaceManager> WorkspaceOf(const Data::Properties& options) {
    const Data::Variant value = PropertySet::GetRequiredValue(options, "WorkspaceManager");
    const Core::Ptr<Core::IObject> object = PropertySet::AsObject(value);
    if (object.IsEmpty())
        return {};
    return object.Cast<Interfaces::IWorkspaceManager>();
}

Core::Ptr<Interfaces::IWorkspaceDataSource> CreateDataSource(Interfaces::IWorkspaceManager& workspace,
                                                             const std::string& path, std::int32_t kind,
                                                             const Data::Properties& descriptor) {
    std::string trimmed = path;
    // Without this, "data/sales/" would have an empty file name and so an empty source name. From
    // "data/sales.csv" the name becomes "sales".
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    const std::string name = fs::path(trimmed).filename().stem().string();
    Data::Structures::_UUID id{};
    // Each call gets a fresh id, so creating a source twice from the same path uses two different
    // ids.
    Data_NewUuid(&id);
    Core::Ptr<Interfaces::IWorkspaceDataSource> created;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return workspace.CreateDataSource(&id, name.c_str(), kind, descriptor.GetInterface().GetRaw(),
                                          created.GetAddressOf(), error);
    });
    return created;
}

// The value already is a data source object, so the conversion only casts it to the interface. A
// value without an object converts to an empty variant.
Data::Variant PassThrough(const Data::Variant& value) {
    const Core::Ptr<Core::IObject> object = PropertySet::AsObject(value);
    if (object.IsEmpty())
        return {};
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(object.Cast<Interfaces::IWorkspaceDataSource>()));
}

// Shared by the file and folder variants, which differ in key, property name, folder flag and
// source class. The serializer keeps property as a bare pointer, so it must outlive the factory;
// both callers pass string literals.
void AddPathSupport(const NodeFactoryPtr& factory, const TypeConverter& converter, const Data::Properties& options,
                    const char* key, const char* property, bool folder, const std::string& sourceClass) {
    factory->AddSerializer(key, [property](Core::Ptr<Core::IObject> value) {
        if (value.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Core::IObject>());
        auto source = value.Cast<Interfaces::IWorkspaceDataSource>();
        Core::Ptr<Data::Interfaces::IProperties> set;
        Core::CallChecked([&](Core::IErrorCode** error) { return source->GetProperties(set.GetAddressOf(), error); });
        const std::string text = PropertySet::GetRequiredValue(Data::Properties(set), property).ToString();
        Core::Ptr<Data::Interfaces::IString> folderText;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return source->GetWorkspaceFolder(folderText.GetAddressOf(), error); });
        Data::JsonObject root = Data::JsonObject::CreateObject();
        // The stored text may be relative to the workspace folder, so it is made absolute here and
        // the JSON does not depend on that folder.
        root.AddMember("Path", ToAbsoluteFileText(fs::path(TextOf(folderText.GetRaw())), text));
        return root.ToJsonDocument();
    });
    // Captures options by value because the handler runs after this function has returned. JSON
    // that is not an object, a missing "Path" or an absent workspace manager gives an empty
    // variant.
    factory->AddDeserializer(key, [options, folder](Data::JsonDocument document) -> Data::Variant {
        const Data::JsonObject root = Json::FromJsonDocument(document);
        if (!root.GetValue().IsObject() || !Json::HasMember(root, "Path"))
            return {};
        const std::string text = Json::ToVariant(Json::GetMember(root, "Path")).ToString();
        const Core::Ptr<Interfaces::IWorkspaceManager> workspace = WorkspaceOf(options);
        if (workspace.IsEmpty())
            return {};
        auto created = folder ? CreateFolderDataSource(*workspace, text) : CreateFileDataSource(*workspace, text);
        return Data::Variant::FromObject(Core::Ptr<Core::IObject>(created.GetRaw()));
    });
    if (converter.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::TypeConverterImpl>());
    converter->AddConversion(sourceClass, Core::TypeName<Api::Workspace::WorkspaceDataSource>(), PassThrough, true,
                             Data::Properties());
}

} // namespace

// Replaces the whole list; passing an empty one switches the confinement off. Sources created
// earlier are not checked again.
void SetDataSourceRoots(std::vector<fs::path> roots) {
    std::lock_guard lock(RootsLock());
    Roots() = std::move(roots);
}

std::string ToAbsoluteFileText(const fs::path& base, const std::string& text) {
    const auto [path, query] = SplitFileText(text);
    return WithQuery(text, Absolute(base, path).string(), query);
}

// Shortens a path inside base to a relative one and leaves others absolute.
std::string ToWorkspaceFileText(const fs::path& base, const std::string& text) {
    const auto [path, query] = SplitFileText(text);
    const fs::path c = Absolute(base, path);
    // Joining r back onto base must give c again. With base "/ws", "/ws/data/a.csv" gives
    // "data/a.csv" and is kept relative. "/other/a.csv" gives "../other/a.csv", whose join
    // "/ws/../other/a.csv" differs from c, so the absolute path is used.
    const fs::path r = c.lexically_relative(base.empty() ? fs::path() : fs::weakly_canonical(base));
    const std::string out =
        (!base.empty() && !r.empty() && fs::weakly_canonical(base) / r == c) ? r.string() : c.string();
    return WithQuery(text, out, query);
}

Core::Ptr<Interfaces::IWorkspaceDataSource> CreateFileDataSource(Interfaces::IWorkspaceManager& workspace,
                                                                 const std::string& path) {
    const fs::path base = WorkspaceFolder(workspace);
    // Runs before the descriptor and the source are made, so a refused path throws with nothing
    // created.
    CheckConfined(base, path);
    return CreateDataSource(workspace, path, Interfaces::WorkspaceDataSourceFilePath,
                            Api::Workspace::FileDataSource(ToWorkspaceFileText(base, path)));
}

Core::Ptr<Interfaces::IWorkspaceDataSource> CreateFolderDataSource(Interfaces::IWorkspaceManager& workspace,
                                                                   const std::string& path) {
    const fs::path base = WorkspaceFolder(workspace);
    // The same order as for files: check first, then create.
    CheckConfined(base, path);
    return CreateDataSource(workspace, path, Interfaces::WorkspaceDataSourceFolderPath,
                            Api::Workspace::FolderDataSource(ToWorkspaceFileText(base, path)));
}

void AddFileDataSourceSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                              const Data::Properties& options) {
    AddPathSupport(factory, converter, options, "FileDataSource", "FilePath", false,
                   Core::TypeName<Api::Workspace::FileDataSource>());
}

void AddFolderDataSourceSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                                const Data::Properties& options) {
    AddPathSupport(factory, converter, options, "FolderDataSource", "FolderPath", true,
                   Core::TypeName<Api::Workspace::FolderDataSource>());
}

// Adds a conversion from string only, with no JSON handlers, so the factory parameter stays
// unnamed.
void AddUrlDataSourceSupport(const NodeFactoryPtr&, const TypeConverter& converter, const Data::Properties& options) {
    if (converter.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::TypeConverterImpl>());
    converter->AddConversion(
        "Data::String", Core::TypeName<Api::Workspace::WorkspaceDataSource>(),
        [options](Data::Variant value) -> Data::Variant {
            const std::string text = value.ToString();
            const Core::Ptr<Interfaces::IWorkspaceManager> workspace = WorkspaceOf(options);
            if (workspace.IsEmpty())
                return {};
            const Api::Workspace::WorkspaceDataSource descriptor(text);
            Data::Structures::_UUID id{};
            Data_NewUuid(&id);
            Core::Ptr<Interfaces::IWorkspaceDataSource> created;
            Core::CallChecked([&](Core::IErrorCode** error) {
                // The whole text serves as the name here, where CreateDataSource would cut it down
                // to a file stem.
                return workspace->CreateDataSource(&id, text.c_str(), Interfaces::WorkspaceDataSourceSimpleUrl,
                                                   descriptor.GetInterface().GetRaw(), created.GetAddressOf(), error);
            });
            return Data::Variant::FromObject(Core::Ptr<Core::IObject>(created.GetRaw()));
        },
        true, Data::Properties());
}

} // namespace ZR::NodeEngine::External
