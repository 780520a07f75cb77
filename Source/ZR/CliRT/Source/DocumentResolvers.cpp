/*
 * Turns a property value into an RTF, HTML or XML document and stores it under a key. The three
 * public resolvers each pass their own DocumentKind to one shared template, which tries the value
 * as inline text first, then as a file, then as a web address. Text that is not valid inline is no
 * error, since it may still name a place; content read from a file or a download has to be valid.
 * A value that fits none of these goes to HandleNotResolved, whose result becomes the resolver's
 * own.
 */
#include "DocumentResolvers.h"

#include "InputDataSources.h"
#include "ResolverDownloads.h"
#include "ResolverSupport.h"

#include <Data/Exports.h>
#include <Data/Interfaces/IXmlDocument.h>

namespace ZR::Api::Extensions::Internal {

namespace {

// What tells the three document resolvers apart.
template <class Document>
struct DocumentKind {
    // The three kinds below fill these fields by position, so a change of order here has to be
    // repeated in each of them.
    bool (*Create)(Document**);
    // A pointer to member: it picks which option switches inline text on for this kind, and is
    // read as options.*kind.Inline.
    bool ResolvePropertiesOptions::*Inline;
    std::uint32_t Accept;
    const char* Name; // in the log line
    const char* Word; // in the failure messages
    bool TypedValue;  // stored as its own value type, else as a plain object
    const char* Function;
};

template <class Document>
Core::Ptr<Document> LoadDocument(const DocumentKind<Document>& kind, const std::string& text) {
    // Creation fails in two ways, a false return or an empty pointer, and both end in the same
    // error. Whether the text parsed is not checked here; callers ask IsValid() and choose their
    // own reaction.
    Core::Ptr<Document> document;
    if (!kind.Create(document.GetAddressOf()) || document.IsEmpty())
        ThrowNotAccessible<Document>();
    document->SetText(text.data(), text.size());
    return document;
}

template <class Document>
bool Store(Data::Properties& properties, const std::string& key, const DocumentKind<Document>& kind,
           const Core::Ptr<Document>& document) {
    // Of the three kinds XML alone takes this branch. RTF and HTML documents are stored through
    // their IObject base.
    if (kind.TypedValue)
        properties.SetValue(key, Data::Variant(document));
    else
        StoreObject(properties, key, Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(document.GetRaw())));
    return true;
}

template <class Document>
bool ResolveDocument(const DocumentKind<Document>& kind, Data::Properties& properties, const std::string& key,
                     const Data::Variant& value, const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    // The line is a parameter so that the record shows the branch that created the document, not
    // this lambda.
    const auto logCreating = [&](int line) {
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, kind.Function, __FILE__, line,
                                    "Creating %s from key %s with value %s", kind.Name, key.c_str(), text.c_str());
    };
    // Invalid text falls through without a message, so a path passed to a resolver with inline
    // text enabled still reaches the file branch.
    if (options.*kind.Inline) {
        const Core::Ptr<Document> document = LoadDocument(kind, text);
        if (document->IsValid()) {
            logCreating(__LINE__);
            return Store(properties, key, kind, document);
        }
    }
    // Throws for null and for objects that are not data sources; an empty result comes from a text
    // that names no source.
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    if (IsFileDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
        if (url.Scheme == "file") {
            // A missing path still yields a file data source, so existence has to be tested here
            // before reading.
            if (!PathExists(url.Path))
                FailResolve(kind.Function, __FILE__, __LINE__,
                            Core::StringFormat("Path does not exists: %s", url.Url.ToString().c_str()));
            logCreating(__LINE__);
            const Core::Ptr<Document> document = LoadDocument(kind, ReadWholeFile(url.Path, true));
            if (!document->IsValid())
                FailResolve(kind.Function, __FILE__, __LINE__,
                            Core::StringFormat("Path content is not %s!: %s", kind.Word, url.Url.ToString().c_str()));
            return Store(properties, key, kind, document);
        }
    }
    if (IsUrlDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceUrl(*source));
        if (IsWebScheme(url.Scheme)) {
            logCreating(__LINE__);
            const DownloadResult downloaded = Download(url.Url, kind.Accept, DownloadBody::Text);
            // The error is tested before Value is used, so a failed download is reported as such
            // and not as invalid content.
            if (downloaded.Failed())
                FailResolve(
                    kind.Function, __FILE__, __LINE__,
                    Core::StringFormat("Failed to download %s content: %s", kind.Word, downloaded.Error.c_str()));
            const Core::Ptr<Document> document = LoadDocument(kind, downloaded.Value.ToString());
            if (!document->IsValid())
                FailResolve(kind.Function, __FILE__, __LINE__,
                            Core::StringFormat("Downloaded content is not %s!: Url: %s", kind.Word,
                                               url.Url.ToString().c_str()));
            return Store(properties, key, kind, document);
        }
    }
    // Reached, for example, by a folder, which has neither a file path nor a URL.
    return HandleNotResolved(properties, key, value, options);
}

} // namespace

bool ResolveRtfProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                        const ResolvePropertiesOptions& options) {
    static const DocumentKind<Data::Interfaces::IRtfDocument> kind{
        &Data_CreateRtfDocument, &ResolvePropertiesOptions::ResolveRtf, AcceptText, "RtfDocument", "rtf", false,
        "ResolveRtfProperty"};
    return ResolveDocument(kind, properties, key, value, options);
}

bool ResolveHtmlProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                         const ResolvePropertiesOptions& options) {
    static const DocumentKind<Data::Interfaces::IHtmlDocument> kind{
        &Data_CreateHtmlDocument, &ResolvePropertiesOptions::ResolveHtml, AcceptHtml, "HtmlDocument", "html", false,
        "ResolveHtmlProperty"};
    return ResolveDocument(kind, properties, key, value, options);
}

bool ResolveXmlProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                        const ResolvePropertiesOptions& options) {
    static const DocumentKind<Data::Interfaces::IXmlDocument> kind{
        &Data_CreateXmlDocument, &ResolvePropertiesOptions::ResolveXml, AcceptXml, "XmlDocument", "xml", true,
        "ResolveXmlProperty"};
    return ResolveDocument(kind, properties, key, value, options);
}

} // namespace ZR::Api::Extensions::Internal
