#pragma once

#include <Core/Ptr.h>
#include <Data/Properties.h>
#include <Platform/CommandLine.h>
#include <Platform/Console.h>
#include <ZR/Interfaces/IExtensionContext.h>
#include <ZR/Interfaces/INodeEngine.h>

#include <optional>
#include <string>

// Typed operations over the node engine; each raises the engine's error text.
namespace ZR::NodeEngine {

Data::Properties GetGraphInputs(const Core::Ptr<Interfaces::INodeEngine>& engine);
Data::Properties GetGraphOutputs(const Core::Ptr<Interfaces::INodeEngine>& engine);
Data::Properties GetTelemetry(const Core::Ptr<Interfaces::INodeEngine>& engine);
void SetOptions(const Core::Ptr<Interfaces::INodeEngine>& engine, const Data::Properties& options);
void DeserializeProperties(const Core::Ptr<Interfaces::INodeEngine>& engine, const Data::Properties& properties,
                           const std::string& json);
std::string SerializeProperties(const Core::Ptr<Interfaces::INodeEngine>& engine, const Data::Properties& properties);
Data::Properties GetNodeNames(const Core::Ptr<Interfaces::INodeEngine>& engine);

// A new engine with the options and the context, holding the graph of the JSON text.
Core::Ptr<Interfaces::INodeEngine> CreateNodeEngine(const Core::Ptr<Interfaces::IExtensionContext>& context,
                                                    const std::string& graph, const Data::Properties& options);
// The engine's option set, or an empty set when it cannot be made.
Data::Properties CreateNodeEngineMetadata();

} // namespace ZR::NodeEngine

namespace ZR::Cli {

class SystemInstanceImpl;

// The text of a file-or-inline option: the inline value, the named file's content, or the
// value itself when no such file exists; nothing when the file cannot be read.
std::optional<std::string> ReadFileFromOption(const Platform::CommandLine::Option& file,
                                              const Platform::CommandLine::Option* inlineOption);
// "{:15} - {}" per property: its name and class type.
void PrintPropertyTypes(const Data::Properties& properties, const Platform::Console& console);
// One line: a compact JSON object mapping every property name to "".
void PrintPropertiesJsonTemplate(const Data::Properties& properties, const Platform::Console& console);

// The root command "node" with its execute and listing commands.
void BindNodeEngine(SystemInstanceImpl* host);

} // namespace ZR::Cli
