/*
 * Turns a value that names a place (a path, file URL, folder, data source in a .zrdb file or web
 * URL) into one workspace data source, and reads paths and URLs back out of such sources. Plain
 * places are registered in a fresh in-memory workspace, while a .zrdb file is opened for reading
 * and asked for the data source its query names. Paths are stored relative to the workspace folder
 * where they lie below it, and made absolute again on reading. That second step is also where
 * relative paths leading out of the folder are stopped.
 */
#include "InputDataSources.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>
#include <Data/String.h>
#include <Platform/CommandLine.h>
#include <ZR/Core/DataSourceProperties.h>
#include <ZR/Workspace/Exports.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace ZR::Api::Extensions::Internal {

namespace fs = std::filesystem;
using Data::Structures::ValueType;

namespace {

std::string TextOf(Data::Interfaces::IString* text) {
    // A null string object and a null text both come out as an empty string.
    const char* utf8 = text != nullptr ? text->GetUtf8() : nullptr;
    return utf8 != nullptr ? std::string(utf8, text->GetLength()) : std::string();
}

// Pieces between separators; a separator inside double quotes does not split, empty pieces go.
std::vector<std::string> SplitQuoted(const std::string& text, char separator) {
    // With '&', the text a="x&y"&&b=1 gives a="x&y" and b=1. The quotes stay in the pieces, and
    // after an unclosed quote the rest is one piece.
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is cleared before it is filled
            // again.
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

// The prefix is 8 characters long. A shorter text is compared whole and simply does not match.
bool StartsWithFileUrl(const std::string& text) { return Core::ToLower(text.substr(0, 8)) == "file:///"; }

// The stored or resolved path text, with the query of a file URL kept.
std::string WithQuery(const std::string& given, const ParsedUrl& url, const fs::path& absolute,
                      const std::string& chosen) {
    if (!StartsWithFileUrl(given) || url.Query.empty())
        return chosen;
    // A query needs the URL form, and a file URL's path is absolute here.
    return "file://" + absolute.string() + "?" + url.Query;
}

// The last element of a path text: what follows the last slash or backslash.
std::string LastElement(const std::string& path) {
    const std::size_t mark = path.find_last_of("/\\");
    // "in/a.xml" gives "a.xml"; a path that ends in a slash gives an empty name.
    return mark == std::string::npos ? path : path.substr(mark + 1);
}

Data::Structures::_UUID NewId() {
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    return id;
}

Core::Ptr<ZR::Interfaces::IWorkspaceManager> CreateTemporaryWorkspace() {
    const Data::Structures::_UUID id = NewId();
    Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRWorkspace_CreateInMemory(&id, workspace.GetAddressOf(), error); });
    if (workspace.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::IWorkspaceManager>();
    return workspace;
}

// The identifier of a "datasource" parameter: "urn:uuid:" removed, else blanks and braces trimmed.
Data::Structures::_UUID DataSourceId(std::string text, const std::string& shown) {
    text = std::string(Core::UuidTextCore(text, " \t{}"));
    Data::Structures::_UUID id{};
    // The message shows the identifier as already trimmed, and the whole URL beside it.
    if (!Data_UuidFromString1(text.data(), text.size(), &id))
        throw std::runtime_error(Core::StringFormat("Datasource id %s is not a valid identifier! Path %s is invalid",
                                                    text.c_str(), shown.c_str()));
    return id;
}

DataSourcePtr FromWorkspaceFile(const ParsedUrl& url) {
    const std::string shown = url.Url.ToString();
    // All checks of the query come before the workspace is opened, so a bad URL never touches the
    // file. Empty pieces are dropped, so a query of only "&" counts as none.
    if (SplitQuoted(url.Query, '&').empty())
        throw std::runtime_error(Core::StringFormat(
            "Failed to create datasource from %s! You must provide datasource id via datasource parameter",
            shown.c_str()));
    const std::string given = GetUrlQueryParameter(url.Url, "datasource", "");
    // Also the case for "datasource=", since a parameter without a value is treated as absent.
    if (given.empty())
        throw std::runtime_error(Core::StringFormat(
            "Datasource id must be provided within the parameter! Path %s is invalid", shown.c_str()));
    const Data::Structures::_UUID id = DataSourceId(given, shown);
    // A fresh identifier for this opening of the workspace; the one from the query names the data
    // source inside it.
    const Data::Structures::_UUID workspaceId = NewId();
    const std::string path = url.Path.string();
    Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace;
    // An input is only read: a workspace file from elsewhere is never written, and nothing
    // its schema holds runs.
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRWorkspace_CreateOnFilesystem(&workspaceId, path.c_str(), ZRWorkspace_ModeRead,
                                              workspace.GetAddressOf(), error);
    });
    if (workspace.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::IWorkspaceManager>();
    // Secret values of the data source need the installation's secret; without one they stay sealed.
    ZRWorkspace_GenerateDefaultSecret(workspace.GetRaw(), nullptr);
    DataSourcePtr source;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return workspace->GetDataSource(&id, source.GetAddressOf(), error); });
    return source;
}

} // namespace

DataSourcePtr CreateInputDataSource(const Data::Variant& value, const ResolvePropertiesOptions& options) {
    // The options matter for texts only. A data source object is accepted even with files and URLs
    // switched off.
    if (value.GetType() == ValueType::String)
        return CreateInputDataSourceFromText(value.ToString(), options);
    if (value.GetType() == ValueType::Null)
        throw std::runtime_error("Failed to resolve input datasource value to string!");
    const Core::Ptr<Core::IObject> object = value.ToObject();
    // An empty object pointer casts to null as well, so it gets the same error as an object of the
    // wrong type.
    auto* source = dynamic_cast<ZR::Interfaces::IWorkspaceDataSource*>(object.GetRaw());
    if (source == nullptr)
        throw std::runtime_error("Failed to resolve input datasource value to string!");
    return DataSourcePtr(source);
}

DataSourcePtr CreateInputDataSourceFromText(const std::string& text, const ResolvePropertiesOptions& options) {
    if (options.ResolveFiles) {
        // Files are tried before web URLs. Once the scheme is "file", this branch returns or
        // throws and the URL branch is not reached.
        const ParsedUrl url = ParseUrl(text);
        if (url.Scheme == "file") {
            const Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace = CreateTemporaryWorkspace();
            const fs::file_status status = PathStatus(url.Path);
            const std::string name = LastElement(url.Url->GetPath());
            const fs::path folder = GetWorkspaceFolder(*workspace);
            // A missing path gives a file data source too, even with the .zrdb extension, so
            // callers that read have to test for existence. The extension is compared with case,
            // so "a.ZRDB" is an ordinary file. The original text is passed on, not the parsed
            // path, because the query of a file URL has to survive.
            if (!fs::exists(status) || (fs::is_regular_file(status) && url.Path.extension() != ".zrdb"))
                return CreateWorkspaceDataSource(
                    *workspace, NewId(), name, ZR::Interfaces::WorkspaceDataSourceFilePath,
                    CreateFileDataSourceProperties(MakeWorkspaceRelativePath(folder, text)));
            // Regular files left at this point have the .zrdb extension.
            if (fs::is_regular_file(status))
                return FromWorkspaceFile(url);
            // Here the parsed path is passed, so a query on a folder URL is dropped.
            if (fs::is_directory(status))
                return CreateWorkspaceDataSource(
                    *workspace, NewId(), name, ZR::Interfaces::WorkspaceDataSourceFolderPath,
                    CreateFolderDataSourceProperties(MakeWorkspaceRelativePath(folder, url.Path.string())));
            // A pipe (standard input), terminal, device or socket holds no file to read.
            throw Platform::CommandLine::UsageError(
                Core::StringFormat("The input %s is not a file or folder (a pipe, terminal, device or socket): "
                                   "inputs are read from files",
                                   text.c_str()));
        }
    }
    if (options.ResolveUrls) {
        const ParsedUrl url = ParseUrl(text);
        if (IsWebScheme(url.Scheme)) {
            const Core::Ptr<ZR::Interfaces::IWorkspaceManager> workspace = CreateTemporaryWorkspace();
            return CreateWorkspaceDataSource(*workspace, NewId(), "Web", ZR::Interfaces::WorkspaceDataSourceSimpleUrl,
                                             CreateUrlDataSourceProperties(url.Url.ToString()));
        }
    }
    // No source: the scheme is neither file nor web, or the option for it is off. Callers test for
    // the empty pointer.
    return {};
}

Data::Properties GetDataSourceProperties(ZR::Interfaces::IWorkspaceDataSource& source) {
    Core::Ptr<Data::Interfaces::IProperties> properties;
    // Fetched anew on each call; the small readers below keep nothing between them.
    Core::CallChecked([&](Core::IErrorCode** error) { return source.GetProperties(properties.GetAddressOf(), error); });
    if (properties.IsEmpty())
        ThrowNotAccessible<Data::Interfaces::IProperties>();
    return Data::Properties(properties);
}

bool IsFileDataSource(ZR::Interfaces::IWorkspaceDataSource& source) {
    // The kind is told by which property exists, not by a type number, so it works the same for
    // sources found in a workspace file. A folder source answers false to this and to
    // IsUrlDataSource.
    return GetDataSourceProperties(source).GetInterface()->Exists("FilePath");
}

bool IsUrlDataSource(ZR::Interfaces::IWorkspaceDataSource& source) {
    return GetDataSourceProperties(source).GetInterface()->Exists("Url");
}

std::string GetDataSourceFilePath(ZR::Interfaces::IWorkspaceDataSource& source) {
    return GetDataSourceStoredPath(source, "FilePath");
}

std::string GetDataSourceStoredPath(ZR::Interfaces::IWorkspaceDataSource& source, const char* property) {
    const std::string stored = GetDataSourceProperties(source).GetValue(property).ToString();
    const fs::path folder = GetDataSourceWorkspaceFolder(source);
    const std::string resolved = ResolveWorkspaceRelativePath(folder, stored);
    // A relative path of a workspace file may not lead out of the workspace's folder.
    if (!folder.empty() && ParseUrl(stored).Path.is_relative() && !IsBeneath(ParseUrl(resolved).Path, folder))
        throw std::runtime_error(Core::StringFormat("Path %s of the data source lies outside the workspace folder %s!",
                                                    stored.c_str(), folder.c_str()));
    return resolved;
}

bool IsBeneath(const fs::path& path, const fs::path& folder) {
    // Compared by path elements, since a text prefix would take /wx as lying below /w. Here /wx
    // against /w gives "../wx" and is refused. weakly_canonical also accepts paths whose last
    // parts do not exist yet.
    const fs::path relative =
        fs::weakly_canonical(fs::absolute(path)).lexically_relative(fs::weakly_canonical(fs::absolute(folder)));
    // The folder itself gives "." and counts as beneath. An empty result means that no relative
    // path exists between the two.
    return !relative.empty() && *relative.begin() != "..";
}

bool MayWriteDataSourcePath(ZR::Interfaces::IWorkspaceDataSource& source, const fs::path& path) {
    const fs::path folder = GetDataSourceWorkspaceFolder(source);
    // Without a workspace folder there is no boundary to keep, so writing is allowed.
    return folder.empty() || IsBeneath(path, folder);
}

std::string GetDataSourceUrl(ZR::Interfaces::IWorkspaceDataSource& source) {
    return GetDataSourceProperties(source).GetValue("Url").ToString();
}

std::string GetUrlQueryParameter(const Platform::Network::Url& url, const std::string& name,
                                 const std::string& defaultValue) {
    const std::string wanted = Core::ToLower(name);
    for (const std::string& part : SplitQuoted(url->GetQuery(), '&')) {
        const std::vector<std::string> pieces = SplitQuoted(part, '=');
        // Exactly two pieces are needed: "a=" gives one and "a=b=c" three, so both are skipped.
        // The first match wins, and a quoted value is returned with its quotes.
        if (pieces.size() == 2 && Core::ToLower(pieces[0]) == wanted)
            return pieces[1];
    }
    return defaultValue;
}

Data::Properties CreateFileDataSourceProperties(const std::string& path) {
    Data::Properties properties;
    // The Register functions fill the set in place, which is why each of these three builders
    // starts from an empty one.
    Api::Workspace::RegisterFileDataSource(properties, path, Core::TypeName<Data::Interfaces::IString>());
    return properties;
}

Data::Properties CreateFolderDataSourceProperties(const std::string& path) {
    Data::Properties properties;
    Api::Workspace::RegisterFolderDataSource(properties, path, Core::TypeName<Data::Interfaces::IString>());
    return properties;
}

Data::Properties CreateUrlDataSourceProperties(const std::string& url) {
    Data::Properties properties;
    Api::Workspace::RegisterUrlDataSource(properties, url, Core::TypeName<Data::Interfaces::IString>());
    return properties;
}

std::string MakeWorkspaceRelativePath(const fs::path& folder, const std::string& text) {
    const ParsedUrl url = ParseUrl(text);
    fs::path path = url.Path;
    // Without a folder, a relative path is taken against the current directory by fs::absolute
    // below.
    if (path.is_relative() && !folder.empty())
        path = folder / path;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path));
    std::string chosen = canonical.string();
    if (!folder.empty()) {
        const fs::path base = fs::weakly_canonical(fs::absolute(folder));
        const fs::path relative = canonical.lexically_relative(base);
        // Joining the parts again proves that the path lies below the folder. With base /w,
        // /w/sub/a.txt gives "sub/a.txt", which joins back to the same path. /x/a.txt gives
        // "../x/a.txt", and /w/../x/a.txt differs from it as a path, so the absolute form is kept.
        // The folder itself gives "." and stays absolute too.
        if (!relative.empty() && base / relative == canonical)
            chosen = relative.string();
    }
    return WithQuery(text, url, canonical, chosen);
}

std::string ResolveWorkspaceRelativePath(const fs::path& folder, const std::string& text) {
    const ParsedUrl url = ParseUrl(text);
    fs::path path = url.Path;
    // The reverse of MakeWorkspaceRelativePath: "sub/a.txt" with folder /w becomes /w/sub/a.txt.
    // An empty folder leaves the path relative, and fs::absolute then uses the current directory.
    if (path.is_relative())
        path = folder / path;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path));
    return WithQuery(text, url, canonical, canonical.string());
}

fs::path GetWorkspaceFolder(ZR::Interfaces::IWorkspaceManager& workspace) {
    Core::Ptr<Data::Interfaces::IString> folder;
    Core::CallChecked([&](Core::IErrorCode** error) { return workspace.GetFolder(folder.GetAddressOf(), error); });
    // A workspace that reports no folder gives an empty path, which the functions above test for
    // before they apply the folder rules.
    return fs::path(TextOf(folder.GetRaw()));
}

fs::path GetDataSourceWorkspaceFolder(ZR::Interfaces::IWorkspaceDataSource& source) {
    Core::Ptr<Data::Interfaces::IString> folder;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return source.GetWorkspaceFolder(folder.GetAddressOf(), error); });
    return fs::path(TextOf(folder.GetRaw()));
}

DataSourcePtr CreateWorkspaceDataSource(ZR::Interfaces::IWorkspaceManager& workspace, const Data::Structures::_UUID& id,
                                        const std::string& name, std::int32_t type,
                                        const Data::Properties& properties) {
    DataSourcePtr created;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // The temporary from GetInterface() lives until the call returns, so the raw pointer is
        // valid throughout it.
        return workspace.CreateDataSource(&id, name.c_str(), type, properties.GetInterface().GetRaw(),
                                          created.GetAddressOf(), error);
    });
    // A call that reports success but delivers nothing is an error as well, so callers get a
    // usable source or an exception.
    if (created.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::IWorkspaceDataSource>();
    return created;
}

} // namespace ZR::Api::Extensions::Internal
