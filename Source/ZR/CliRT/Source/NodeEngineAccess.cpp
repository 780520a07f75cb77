#include "NodeEngineAccess.h"

#include "PropertyModel.h"
#include "ResultStoring.h"
#include "SystemInstanceImpl.h"
#include "UserConfig.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/ITable.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/JsonReader.h>
#include <Data/String.h>
#include <Platform/Logger.h>
#include <ZR/Core/Exports.h>
#include <ZR/Interfaces/IWorkspaceManager.h>
#include <ZR/Workspace/Exports.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ZR::NodeEngine {

namespace {

Interfaces::INodeEngine* Checked(const Core::Ptr<Interfaces::INodeEngine>& engine) {
    if (engine.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::INodeEngine>());
    return engine.GetRaw();
}

template <typename F>
Data::Properties PropertiesFrom(F&& call) {
    Core::Ptr<Data::Interfaces::IProperties> out;
    Core::CallChecked([&](Core::IErrorCode** error) { return call(out.GetAddressOf(), error); });
    if (out.IsEmpty())
        return Data::Properties();
    return Data::Properties(out);
}

} // namespace

Data::Properties GetGraphInputs(const Core::Ptr<Interfaces::INodeEngine>& engine) {
    auto* e = Checked(engine);
    return PropertiesFrom(
        [&](Data::Interfaces::IProperties** out, Core::IErrorCode** error) { return e->GetGraphInputs(out, error); });
}

Data::Properties GetGraphOutputs(const Core::Ptr<Interfaces::INodeEngine>& engine) {
    auto* e = Checked(engine);
    return PropertiesFrom(
        [&](Data::Interfaces::IProperties** out, Core::IErrorCode** error) { return e->GetGraphOutputs(out, error); });
}

Data::Properties GetTelemetry(const Core::Ptr<Interfaces::INodeEngine>& engine) {
    auto* e = Checked(engine);
    return PropertiesFrom([&](Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
        return e->GetPerformanceTables(out, error);
    });
}

void SetOptions(const Core::Ptr<Interfaces::INodeEngine>& engine, const Data::Properties& options) {
    auto* e = Checked(engine);
    Core::CallChecked([&](Core::IErrorCode** error) { return e->SetOptions(options.GetInterface().GetRaw(), error); });
}

void DeserializeProperties(const Core::Ptr<Interfaces::INodeEngine>& engine, const Data::Properties& properties,
                           const std::string& json) {
    auto* e = Checked(engine);
    const Data::String text(json);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return e->DeserializeProperties(properties.GetInterface().GetRaw(), text.GetInterface().GetRaw(), error);
    });
}

std::string SerializeProperties(const Core::Ptr<Interfaces::INodeEngine>& engine, const Data::Properties& properties) {
    auto* e = Checked(engine);
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return e->SerializeProperties(properties.GetInterface().GetRaw(), text.GetAddressOf(), error);
    });
    return Data::String::ToStdString(text.GetRaw());
}

Data::Properties GetNodeNames(const Core::Ptr<Interfaces::INodeEngine>& engine) {
    auto* e = Checked(engine);
    return PropertiesFrom(
        [&](Data::Interfaces::IProperties** out, Core::IErrorCode** error) { return e->GetNodeNames(out, error); });
}

Core::Ptr<Interfaces::INodeEngine> CreateNodeEngine(const Core::Ptr<Interfaces::IExtensionContext>& context,
                                                    const std::string& graph, const Data::Properties& options) {
    Core::Ptr<Interfaces::INodeEngine> engine;
    Core::CallChecked([&](Core::IErrorCode** error) { return ZRCore_CreateNodeEngine(engine.GetAddressOf(), error); });
    SetOptions(engine, options);
    Core::CallChecked([&](Core::IErrorCode** error) { return engine->SetExtensionContext(context.GetRaw(), error); });
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return engine->ImportNodeGraph(graph.data(), graph.size(), error); });
    return engine;
}

Data::Properties CreateNodeEngineMetadata() {
    Core::Ptr<Data::Interfaces::IProperties> metadata;
    if (!ZRCore_CreateNodeEngineMetadata(metadata.GetAddressOf(), nullptr) || metadata.IsEmpty())
        return Data::Properties();
    Data::Properties set(metadata);
    // The host refuses graphs that name node bases, nodes or terminals that do not exist.
    set.Register("[StrictImport]", Data::Variant(true), "");
    return set;
}

} // namespace ZR::NodeEngine

namespace ZR::Cli {

namespace fs = std::filesystem;
using Platform::CommandLine::Command;
using Platform::CommandLine::Option;
using Platform::CommandLine::OptionType;
namespace Internal = Api::Extensions::Internal;

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}
#define ZR_NODE_LOG(level, text) Log(Platform::Logger::level, __func__, __LINE__, text)

bool IsInlineJson(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

bool Exists(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory &&
        ec != std::errc::filename_too_long)
        throw fs::filesystem_error("status", path, ec);
    return fs::exists(status);
}

// An option's whole text as a 32-bit integer; a refusal names the option.
std::int32_t ToInt32(const Option& option) {
    return static_cast<std::int32_t>(
        Internal::ParseWholeNumber(option.value, Data::Structures::ValueType::Int32, "option " + option.longName));
}

std::string PrettyJson(const Data::JsonObject& object) { return Config::ToPrettyText(object.GetValue()); }

// The property set's JSON as the node commands write it: indented, no secure values.
std::string PrettyProperties(const Data::Properties& properties) {
    return PrettyJson(Internal::Json::SerializeProperties(properties, false));
}

Data::JsonDocument ParseDocument(const std::string& text) {
    try {
        return Data::JsonDocument::Parse(text);
    } catch (const std::exception&) {
        return Data::JsonDocument();
    }
}

bool IsValid(const Data::JsonDocument& document) {
    try {
        return !document.IsEmpty() && document.IsValid();
    } catch (const std::exception&) {
        return false;
    }
}

Core::Ptr<Interfaces::IWorkspaceManager> CreateInMemoryWorkspace() {
    const Data::Structures::_UUID zero{};
    Core::Ptr<Interfaces::IWorkspaceManager> workspace;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRWorkspace_CreateInMemory(&zero, workspace.GetAddressOf(), error); });
    if (workspace.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IWorkspaceManager>());
    return workspace;
}

Data::Variant ObjectValue(const Core::Ptr<Interfaces::IWorkspaceManager>& workspace) {
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(workspace.GetRaw()));
}

bool HasOutputNode(const Core::Ptr<Interfaces::INodeEngine>& engine) {
    const Data::Properties names = NodeEngine::GetNodeNames(engine);
    if (!names.GetInterface()->Exists("NodeNames"))
        return false;
    const Data::Properties group = Internal::GetPropertyGroup(names, "NodeNames");
    for (const std::string& id : group.GetNames())
        if (group.GetValue(id).ToString() == "Generic Outputs")
            return true;
    return false;
}

std::string NameList(const Data::Properties& properties) {
    std::string names;
    for (const std::string& name : properties.GetNames())
        names += (names.empty() ? "" : ", ") + name;
    return names.empty() ? "none" : names;
}

// The first top-level member of a JSON object that the property set does not hold.
std::optional<std::string> FirstUnknownMember(const Data::JsonDocument& document, const Data::Properties& properties) {
    const Data::JsonObject object = ::Json::FromJsonDocument(document);
    const rapidjson::Value& members = object.GetValue();
    if (!members.IsObject())
        return std::nullopt;
    for (auto member = members.MemberBegin(); member != members.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        if (!properties.GetInterface()->Exists(name.c_str()))
            return name;
    }
    return std::nullopt;
}

// The telemetry as JSON: each table an array of row objects, each group an object.
std::string ReportText(const Data::Properties& report) {
    rapidjson::Document out;
    out.SetObject();
    auto& allocator = out.GetAllocator();
    for (const std::string& name : report.GetNames()) {
        const Data::Variant value = Internal::GetCurrentValue(report, name);
        Core::IObject* object = value.GetKind() == Data::Structures::ValueKind::Reference ? value.GetObject() : nullptr;
        rapidjson::Value member;
        if (Internal::GetInterfaceType(report, name).find("ITable") != std::string::npos) {
            member.SetArray();
            if (auto* table = dynamic_cast<Data::Interfaces::ITable*>(object)) {
                Core::Ptr<Data::Interfaces::IJsonDocument> json;
                Core::CallChecked(
                    [&](Core::IErrorCode** error) { return Data_TableToJson(table, json.GetAddressOf(), error); });
                const std::string text = Data::JsonDocument(json).ToString();
                rapidjson::Document parsed;
                if (Data::Json::Parse(text, parsed))
                    member.CopyFrom(parsed, allocator);
            }
        } else if (dynamic_cast<Data::Interfaces::IProperties*>(object) != nullptr) {
            member.CopyFrom(
                Internal::Json::SerializeProperties(Internal::GetPropertyGroup(report, name), false).GetValue(),
                allocator);
        } else if (Internal::IsValueSet(value)) {
            const std::string text = value.ToString();
            member.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        }
        out.AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator), member,
                      allocator);
    }
    return Config::ToPrettyText(out);
}

// A file option that is no inline JSON must name a file: its text is never parsed as JSON.
bool NamesMissingFile(const Option& option) {
    if (!option.isSet || IsInlineJson(option.value))
        return false;
    std::error_code ec;
    if (!option.value.empty() && fs::is_regular_file(option.value, ec))
        return false;
    ZR_NODE_LOG(LevelError, "File " + option.value + " does not exist. Exiting...");
    return true;
}

// A usage mistake in the value of an option, named with the option.
[[noreturn]] void Refuse(const Option& option, const std::string& reason) {
    throw Platform::CommandLine::UsageError("Option " + option.longName + ": " + reason);
}

// The option's text as a message shows it: long texts cut.
std::string Shown(const std::string& text) {
    constexpr std::size_t longest = 120;
    return text.size() <= longest ? text : text.substr(0, longest) + "...";
}

// The option that gave a file-or-inline text, and what it gave.
struct Given {
    const Option* option = nullptr;
    std::string what;
};

Given GivenBy(const Option& file, const Option& inlineOption) {
    if (inlineOption.isSet)
        return {&inlineOption, "the text " + Shown(inlineOption.value)};
    if (IsInlineJson(file.value))
        return {&file, "the text " + Shown(file.value)};
    return {&file, "the file " + file.value};
}

// The node ids of --execute: "required", "outputs", "all", or ids of the graph's nodes.
void CheckExecuteNodes(const Option& option, const Core::Ptr<Interfaces::INodeEngine>& engine) {
    const std::string& mode = option.value;
    if (mode == "required" || mode == "outputs" || mode == "all")
        return;
    const Data::Properties names = NodeEngine::GetNodeNames(engine);
    Data::Properties group;
    if (names.GetInterface()->Exists("NodeNames"))
        group = Internal::GetPropertyGroup(names, "NodeNames");
    std::string nodes;
    for (const std::string& id : group.GetNames())
        nodes += (nodes.empty() ? "" : ", ") + id + " (" + group.GetValue(id).ToString() + ")";
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = mode.find(',', from);
        // Blanks around an id are allowed ("1, 2"), as the engine reads the list.
        const std::string piece =
            Core::Trim(mode.substr(from, comma == std::string::npos ? std::string::npos : comma - from), " \t");
        std::int32_t id = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
        if (piece.empty() || error != std::errc() || end != piece.data() + piece.size())
            Refuse(option, "takes required, outputs, all or node ids separated by commas, not " + Shown(mode) +
                               ". The nodes are: " + nodes);
        if (!group.GetInterface()->Exists(std::to_string(id).c_str()))
            Refuse(option, "the Node Graph has no node " + piece + ". The nodes are: " + nodes);
        if (comma == std::string::npos)
            return;
        from = comma + 1;
    }
}

// The target an output object names for the output; the console when it names none.
std::string TargetText(const Data::Properties& targets, const std::string& name) {
    const Data::Variant target = Internal::GetCurrentValue(targets, name);
    return Internal::IsValueSet(target) ? target.ToString() : std::string("stdout:///");
}

struct NodeOptions {
    Option* graph = nullptr;
    Option* inputs = nullptr;
    Option* inputsInline = nullptr;
    Option* outputs = nullptr;
    Option* outputsInline = nullptr;
    Option* report = nullptr;
    Option* verboseReport = nullptr;
    Option* threads = nullptr;
    Option* jit = nullptr;
    Option* disableCache = nullptr;
    Option* factorySerialize = nullptr;
    Option* benchmark = nullptr;
    Option* execute = nullptr;
    Option* outputNamesType = nullptr;
    Option* verbose = nullptr;
};

std::int32_t ExecuteGraph(SystemInstanceImpl* host, const NodeOptions& o) {
    host->EnableLogging();
    if (!o.graph->isSet)
        throw Platform::CommandLine::UsageError("No Graph filepath was given. Exiting...");
    if (!o.inputs->isSet && !o.inputsInline->isSet)
        throw Platform::CommandLine::UsageError("No Input filepath or file was given. Exiting...");
    if (!o.outputs->isSet && !o.outputsInline->isSet)
        throw Platform::CommandLine::UsageError("No Output filepath or file was given. Exiting...");
    if (o.inputs->isSet && o.inputsInline->isSet)
        ZR_NODE_LOG(LevelWarn, "Two different inputs were provided. The inline option will be used.");
    if (o.outputs->isSet && o.outputsInline->isSet)
        ZR_NODE_LOG(LevelWarn, "Two different outputs were provided. The inline option will be used.");

    if (NamesMissingFile(*o.graph) || (!o.inputsInline->isSet && NamesMissingFile(*o.inputs)))
        return 1;
    // Values the options do not take are refused before anything is read or run.
    if (o.outputNamesType->isSet) {
        const std::string& kind = o.outputNamesType->value;
        if (kind != "both" && kind != "short" && kind != "long")
            Refuse(*o.outputNamesType, "takes both, short or long, not " + Shown(kind));
    }
    if (o.jit->isSet && ToInt32(*o.jit) != 0 && ToInt32(*o.jit) != 1)
        Refuse(*o.jit, "takes the JIT optimization level 0 or 1, not " + Shown(o.jit->value));
    ZR_NODE_LOG(LevelInfo, "Reading graph...");
    const std::optional<std::string> graph = ReadFileFromOption(*o.graph, nullptr);
    if (!graph)
        return 1;

    ZR_NODE_LOG(LevelInfo, "Creating a NodeEngine...");
    Data::Properties metadata = NodeEngine::CreateNodeEngineMetadata();
    const Core::Ptr<Interfaces::IWorkspaceManager> workspace = CreateInMemoryWorkspace();
    workspace->SetImmediateWrite(false);
    metadata.SetValue("WorkspaceManager", ObjectValue(workspace));
    if (o.verbose->isSet)
        metadata.SetValue("[VerboseLevel]", Data::Variant(ToInt32(*o.verbose)));
    if (o.threads->isSet) {
        std::int32_t threads = ToInt32(*o.threads);
        if (threads < 1)
            throw Platform::CommandLine::UsageError("[NODE CLI] The thread count must be at least 1, not " +
                                                    o.threads->value + ".");
        // More threads than cores run no faster: the count is capped at the cores.
        const std::int32_t cores = static_cast<std::int32_t>(std::max(1U, std::thread::hardware_concurrency()));
        if (threads > cores) {
            ZR_NODE_LOG(LevelWarn, "[NODE CLI] The thread count " + std::to_string(threads) + " is more than the " +
                                       std::to_string(cores) + " cores; " + std::to_string(cores) +
                                       " threads are used.");
            threads = cores;
        }
        metadata.SetValue("[DefaultThreadCount]", Data::Variant(threads));
    }
    if (o.jit->isSet)
        metadata.SetValue("[JITOptimizationLevel]", Data::Variant(ToInt32(*o.jit)));
    // Disabling the cache stores false: the entry says whether to cache.
    if (o.disableCache->isSet)
        metadata.SetValue("[CacheComputations]", Data::Variant(false));
    if (o.benchmark->isSet)
        metadata.SetValue("[BenchmarkOptimizations]", Data::Variant(true));
    if (o.execute->isSet)
        metadata.SetValue("[ExecuteNodes]", Data::Variant::FromString(o.execute->value));
    if (o.outputNamesType->isSet)
        metadata.SetValue("[OutputNamesType]", Data::Variant::FromString(o.outputNamesType->value));
    Core::Ptr<Interfaces::INodeEngine> engine;
    try {
        engine = NodeEngine::CreateNodeEngine(host->GetExtensionContext(), *graph, metadata);
    } catch (const std::exception& e) {
        ZR_NODE_LOG(LevelError, "The Node Graph " + o.graph->value + " is not valid. Error: " + e.what());
        return 1;
    }
    if (o.execute->isSet)
        CheckExecuteNodes(*o.execute, engine);

    ZR_NODE_LOG(LevelInfo, "Reading inputs...");
    const std::optional<std::string> inputText = ReadFileFromOption(*o.inputs, o.inputsInline);
    if (!inputText)
        return 1;
    Data::Properties inputs = NodeEngine::GetGraphInputs(engine);
    Internal::KeepAlive keepAlive;
    if (o.factorySerialize->isSet) {
        ZR_NODE_LOG(LevelInfo, "Deserializing inputs via the NodeFactory...");
        try {
            NodeEngine::DeserializeProperties(engine, inputs, *inputText);
        } catch (const std::exception& e) {
            ZR_NODE_LOG(LevelError, std::string("Error deserializing inputs! Error: ") + e.what());
            return 1;
        }
    } else {
        const Data::JsonDocument document = ParseDocument(*inputText);
        const Given given = GivenBy(*o.inputs, *o.inputsInline);
        if (!IsValid(document) || !::Json::FromJsonDocument(document).GetValue().IsObject())
            Refuse(*given.option, "Input JSON document is not valid! A JSON object is needed, not " + given.what);
        if (const std::optional<std::string> unknown = FirstUnknownMember(document, inputs))
            Refuse(*given.option,
                   "Input " + *unknown + " is not an input of the Node Graph. Inputs are: " + NameList(inputs));
        ZR_NODE_LOG(LevelInfo, "Deserializing inputs...");
        Internal::ResolvePropertiesOptions options(false, true);
        options.NotResolvedHandling = Internal::NotResolvedThrow;
        Internal::Json::DeserializeProperties(inputs, document, options, keepAlive);
    }

    const Data::Properties graphOutputs = NodeEngine::GetGraphOutputs(engine);
    Core::Ptr<Data::Interfaces::IProperties> copy;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return graphOutputs.GetInterface()->Clone(copy.GetAddressOf(), error); });
    const Data::Properties requested(copy);
    Data::Properties result;
    Data::Properties targets;

    const bool readMode = (IsInlineJson(o.outputs->value) || Exists(o.outputs->value) || o.outputsInline->isSet) &&
                          !o.factorySerialize->isSet;
    // A run of the output nodes needs one: without, nothing would run.
    if ((!readMode || (o.execute->isSet && o.execute->value == "outputs")) && !HasOutputNode(engine)) {
        ZR_NODE_LOG(LevelError,
                    "The Node Graph " + o.graph->value + " has no output node (Generic Outputs). Exiting...");
        return 1;
    }
    if (!readMode) {
        metadata.SetValue("[ExecuteNodes]", Data::Variant::FromString("outputs"));
        NodeEngine::SetOptions(engine, metadata);
        result = requested;
    } else {
        ZR_NODE_LOG(LevelInfo, "Reading outputs...");
        const std::optional<std::string> outputText = ReadFileFromOption(*o.outputs, o.outputsInline);
        if (!outputText)
            return 1;
        const Data::JsonDocument document = ParseDocument(*outputText);
        const Given given = GivenBy(*o.outputs, *o.outputsInline);
        if (!IsValid(document) || !::Json::FromJsonDocument(document).GetValue().IsObject())
            Refuse(*given.option, "Output JSON document is not valid! A JSON object is needed, not " + given.what);
        const Data::JsonObject object = ::Json::FromJsonDocument(document);
        const rapidjson::Value& members = object.GetValue();
        for (auto member = members.MemberBegin(); member != members.MemberEnd(); ++member) {
            const std::string name(member->name.GetString(), member->name.GetStringLength());
            if (!requested.GetInterface()->Exists(name.c_str()))
                Refuse(*given.option,
                       "Output " + name + " is not an output of the Node Graph. Outputs are: " + NameList(requested));
            targets.Register(name, ::Json::ToVariant(member->value), "");
            result.RegisterProperty(name, Internal::GetDescription(requested, name),
                                    Internal::GetValueType(requested, name), Internal::GetClassType(requested, name),
                                    Internal::GetInterfaceType(requested, name),
                                    requested.GetInterface()->IsRequired(name.c_str(), nullptr));
        }
        // Every target is checked before anything runs.
        for (const std::string& name : targets.GetNames())
            CheckedTarget(TargetText(targets, name), name, result);
    }

    ZR_NODE_LOG(LevelInfo, "Executing the Node Graph...");
    try {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return engine->Execute(inputs.GetInterface().GetRaw(), result.GetInterface().GetRaw(), error);
        });
    } catch (const std::exception& e) {
        ZR_NODE_LOG(LevelError, std::string("Error while executing Node Graph. Error: ") + e.what());
        return 1;
    }

    // An output that was asked for and holds nothing comes from a node that failed.
    if (readMode) {
        for (const std::string& name : targets.GetNames()) {
            if (!Internal::IsValueSet(Internal::GetCurrentValue(result, name))) {
                ZR_NODE_LOG(LevelError, "Error while executing Node Graph. Error: Output " + name + " has no value.");
                return 1;
            }
        }
    }

    if (!readMode) {
        std::string text;
        if (o.factorySerialize->isSet) {
            ZR_NODE_LOG(LevelInfo, "Serializing outputs via the NodeFactory...");
            const std::string factoryText = NodeEngine::SerializeProperties(engine, result);
            rapidjson::Document parsed;
            text = !Data::Json::Parse(factoryText, parsed) ? factoryText : Config::ToPrettyText(parsed);
        } else {
            ZR_NODE_LOG(LevelInfo, "Serializing outputs...");
            text = PrettyProperties(result);
        }
        ZR_NODE_LOG(LevelInfo, "Writing output file to " + o.outputs->value + "...");
        ReplaceFileContent(o.outputs->value, text);
    } else {
        ZR_NODE_LOG(LevelInfo, "Saving outputs...");
        for (const std::string& name : requested.GetNames()) {
            // Only the outputs the object names were asked for.
            if (!result.GetInterface()->Exists(name.c_str()) || !targets.GetInterface()->Exists(name.c_str()))
                continue;
            StoreResult(TargetUrl(TargetText(targets, name)), name, result, host->GetConsole());
        }
    }

    if (o.report->isSet) {
        Data::Properties report = NodeEngine::GetTelemetry(engine);
        if (o.verboseReport->isSet) {
            Data::Properties misc;
            misc.Register("Graph", Data::Variant::FromString(o.graph->value), "");
            misc.Register("Inputs", Data::Variant::FromString(o.inputs->value), "");
            misc.Register("Outputs", Data::Variant::FromString(o.outputs->value), "");
            misc.Register("Report", Data::Variant::FromString(o.report->value), "");
            const Data::Variant group =
                Data::Variant::FromObject(Core::Ptr<Core::IObject>(misc.GetInterface().GetRaw()));
            if (report.GetInterface()->Exists("Misc")) {
                report.SetValue("Misc", group);
            } else {
                report.RegisterProperty("Misc", "", Data::Structures::ValueType::IObject,
                                        Core::TypeName<Data::Properties>(),
                                        Core::TypeName<Data::Interfaces::IProperties>(), true);
                report.SetValue("Misc", group);
            }
        }
        const std::string text = ReportText(report);
        ZR_NODE_LOG(LevelInfo, "Writing report file to " + o.report->value + "...");
        ReplaceFileContent(o.report->value, text);
    }
    ZR_NODE_LOG(LevelInfo, "Done.");
    return 0;
}

Core::Ptr<Interfaces::INodeEngine> EngineForListing(SystemInstanceImpl* host, const std::string& graph) {
    Data::Properties metadata = NodeEngine::CreateNodeEngineMetadata();
    metadata.SetValue("WorkspaceManager", ObjectValue(CreateInMemoryWorkspace()));
    return NodeEngine::CreateNodeEngine(host->GetExtensionContext(), graph, metadata);
}

std::int32_t ListProperties(SystemInstanceImpl* host, const Option* graphOption, const Option* json, bool inputs) {
    host->EnableLogging();
    if (!graphOption->isSet) {
        ZR_NODE_LOG(LevelError, "No Graph Filepath was given. Exiting...");
        return 1;
    }
    if (NamesMissingFile(*graphOption))
        return 1;
    const std::optional<std::string> graph = ReadFileFromOption(*graphOption, nullptr);
    if (!graph)
        return 1;
    const Core::Ptr<Interfaces::INodeEngine> engine = EngineForListing(host, *graph);
    const Data::Properties properties =
        inputs ? NodeEngine::GetGraphInputs(engine) : NodeEngine::GetGraphOutputs(engine);
    if (json != nullptr && json->isSet)
        PrintPropertiesJsonTemplate(properties, host->GetConsole());
    else
        PrintPropertyTypes(properties, host->GetConsole());
    return 0;
}

std::int32_t ListNodes(SystemInstanceImpl* host, const Option* graphOption) {
    host->EnableLogging();
    if (!graphOption->isSet) {
        ZR_NODE_LOG(LevelError, "No Graph Filepath was given. Exiting...");
        return 1;
    }
    if (NamesMissingFile(*graphOption))
        return 1;
    const std::optional<std::string> graph = ReadFileFromOption(*graphOption, nullptr);
    if (!graph)
        return 1;
    const Core::Ptr<Interfaces::INodeEngine> engine = EngineForListing(host, *graph);
    const Data::Properties names = NodeEngine::GetNodeNames(engine);
    Data::Properties group;
    if (names.GetInterface()->Exists("NodeNames"))
        group = Internal::GetPropertyGroup(names, "NodeNames");
    const Platform::Console console = host->GetConsole();
    if (console.IsEmpty())
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Platform::Interfaces::IConsole>());
    for (const std::string& id : group.GetNames())
        console.Write(id + ": " + group.GetValue(id).ToString() + "\n");
    return 0;
}

constexpr const char* ExecuteDescription =
    "Executes a given Node Graph.\n\t\n\tGraph, input and output paths must be provided.\n\tIf an output path to a "
    "valid serialized file is provided,\n\tthe NodeEngine will try to fill the paths provided in the file with the "
    "output variables.\n\tIn case no file exists at the provided path, a new file is created with the outputs.\n\tNote "
    "in that case, some outputs cannot be serialized, such as database updates.\n\n\tCurrently possible JIT "
    "optimization levels:\n\t\t- 0 for disabled JIT\n\t\t- 1 for enabled JIT\n\n\tCurrently Supported File Types: "
    "*.json\n";

constexpr const char* GraphOption = "-g|--graph&<stringvalue>";
constexpr const char* GraphHelp = "File Path to the Graph file (*.json) or inline JSON string";

} // namespace

std::optional<std::string> ReadFileFromOption(const Option& file, const Option* inlineOption) {
    if (inlineOption != nullptr && inlineOption->isSet) {
        ZR_NODE_LOG(LevelInfo, "[NODE ENGINE] Using the inline file provided...");
        return inlineOption->value;
    }
    const std::string& path = file.value;
    // Inline JSON is read as such, never as the name of a file.
    if (IsInlineJson(path))
        return path;
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return path;
    ZR_NODE_LOG(LevelInfo, "Opening file " + path + "...");
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        ZR_NODE_LOG(LevelError, "Cannot read file " + path + ". Check permissions. Exiting...");
        return std::nullopt;
    }
    std::ostringstream content;
    content << stream.rdbuf();
    if (stream.bad()) {
        ZR_NODE_LOG(LevelError, "Cannot read file " + path + ". Check permissions. Exiting...");
        return std::nullopt;
    }
    return content.str();
}

void PrintPropertyTypes(const Data::Properties& properties, const Platform::Console& console) {
    for (const std::string& name : properties.GetNames()) {
        std::string line = name;
        if (line.size() < 15)
            line.append(15 - line.size(), ' ');
        console.Write(line + " - " + Internal::GetClassType(properties, name) + "\n");
    }
}

void PrintPropertiesJsonTemplate(const Data::Properties& properties, const Platform::Console& console) {
    rapidjson::Document document;
    document.SetObject();
    for (const std::string& name : properties.GetNames())
        document.AddMember(
            rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), document.GetAllocator()),
            rapidjson::Value(""), document.GetAllocator());
    console.Write(::Json::ToCompactText(document) + "\n");
}

void BindNodeEngine(SystemInstanceImpl* host) {
    if (host == nullptr || host->GetApplication().IsEmpty())
        throw std::runtime_error("Interface is not accessible: " +
                                 Core::TypeName<Platform::Windows::Console::impl::CliAppImpl>());
    host->GetApplication().Get()->AddCommand("node", [host](Command& node) {
        node.description = "Node Engine CLI Client";
        node.AddCommand("execute", [host](Command& execute) {
            execute.description = ExecuteDescription;
            NodeOptions o;
            o.graph = execute.AddOption(GraphOption, GraphHelp, OptionType::SingleValue);
            o.inputs = execute.AddOption("-i|--inputs&<stringvalue>", "File Path to a Input file (*.json)",
                                         OptionType::SingleValue);
            o.inputsInline = execute.AddOption("-I|--inputs-inline&<stringvalue>", "Inline Input file (JSON Format)",
                                               OptionType::SingleValue);
            o.outputs = execute.AddOption("-o|--outputs&<stringvalue>",
                                          "File Path to an Output file (*.json) or inline JSON string",
                                          OptionType::SingleValue);
            o.outputsInline = execute.AddOption("-O|--outputs-inline&<stringvalue>", "Inline Output file (JSON Format)",
                                                OptionType::SingleValue);
            o.report = execute.AddOption("-r|--report&<stringvalue>", "File Path to create a report file (*.json)",
                                         OptionType::SingleValue);
            o.verboseReport =
                execute.AddOption("--verbose-report", "Add verbose details to the report", OptionType::Flag);
            o.threads = execute.AddOption("-t|--threads&<stringvalue>",
                                          "Default Thread Count (at least 1; at most the processor's cores)",
                                          OptionType::SingleValue);
            o.jit = execute.AddOption("-j|--jit&<stringvalue>", "JIT Optimization Level (default: 1)",
                                      OptionType::SingleValue);
            o.disableCache =
                execute.AddOption("--disable-cache", "Disable caching of already computed nodes", OptionType::Flag);
            o.factorySerialize = execute.AddOption(
                "--only-factory-serialize",
                "Use the Node Factory (De)Serializers to deal with inputs and outputs (avoids resolvers)",
                OptionType::Flag);
            o.benchmark =
                execute.AddOption("--benchmark", "Enable benchmarking optimizations and profiling.", OptionType::Flag);
            o.execute = execute.AddOption(
                "--execute",
                "Which nodes to execute (\"required\", \"outputs\", \"all\" or a list of Node IDs separated by a "
                "comma, ex: x,y,z,...). Default: \"required\".",
                OptionType::SingleValue);
            o.outputNamesType = execute.AddOption("--output-names-type",
                                                  "Choose between long names, short names or both for the output "
                                                  "properties. Possible: \"both\", \"short\", \"long\". Default: "
                                                  "\"both\".",
                                                  OptionType::SingleValue);
            o.verbose = execute.AddOption("-v|--verbose&<stringvalue>", "Verbose Level (0 - QUIET to 4 - DEBUG)",
                                          OptionType::SingleValue);
            execute.handler = [host, o] { return ExecuteGraph(host, o); };
        });
        node.AddCommand("ls", [host](Command& ls) {
            ls.description = "Commands for listing properties of a graph.";
            ls.AddCommand("inputs", [host](Command& inputs) {
                inputs.description = "Lists all possible inputs of a given Node Graph.";
                Option* graph = inputs.AddOption(GraphOption, GraphHelp, OptionType::SingleValue);
                Option* json =
                    inputs.AddOption("--json", "Output a JSON template for the properties", OptionType::Flag);
                inputs.handler = [host, graph, json] { return ListProperties(host, graph, json, true); };
            });
            ls.AddCommand("outputs", [host](Command& outputs) {
                outputs.description = "Lists all outputs of a given Node Graph.";
                Option* graph = outputs.AddOption(GraphOption, GraphHelp, OptionType::SingleValue);
                Option* json =
                    outputs.AddOption("--json", "Output a JSON template for the properties", OptionType::Flag);
                outputs.handler = [host, graph, json] { return ListProperties(host, graph, json, false); };
            });
            ls.AddCommand("nodes", [host](Command& nodes) {
                nodes.description = "Lists all nodes with their IDs.";
                Option* graph = nodes.AddOption(GraphOption, GraphHelp, OptionType::SingleValue);
                nodes.handler = [host, graph] { return ListNodes(host, graph); };
            });
        });
    });
}

} // namespace ZR::Cli
