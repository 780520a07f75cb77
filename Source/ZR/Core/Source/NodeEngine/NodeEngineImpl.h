/*
 * Declares the engine object that owns a node graph and the parts it is built from, together with
 * the function that makes its option set. The interface methods share the private members:
 * SetExtensionContext fills context, factory, converter and graph, and the other calls work on
 * what it left there. SetOptions therefore belongs before it, and import and execution after it.
 */
#pragma once

#include <ZR/Interfaces/INodeEngine.h>
#include <ZR/NodeEngine/NodeFactory.h>
#include <ZR/NodeEngine/NodeGraph.h>
#include <ZR/NodeEngine/TypeConverter.h>

#include <Core/ObjectImpl.h>
#include <Data/Properties.h>

#include <string>
#include <vector>

namespace ZR::NodeEngine {

// The engine's option set: eight registered properties without values.
Data::Properties CreateOptionsMetadata();

namespace impl {

class NodeEngineImpl final : public Core::impl::ObjectImpl<Interfaces::INodeEngine> {
public:
    NodeEngineImpl();
    ~NodeEngineImpl() override;

    bool SetExtensionContext(Interfaces::IExtensionContext* context, Core::IErrorCode** error) override;
    bool ImportNodeGraph(const char* text, std::size_t length, Core::IErrorCode** error) override;
    bool ReservedOperation(void* first, void* second, Core::IErrorCode** error) override;
    bool GetGraphInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    bool GetGraphOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    bool Execute(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                 Core::IErrorCode** error) override;
    bool GetPerformanceTables(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    bool SetOptions(Data::Interfaces::IProperties* options, Core::IErrorCode** error) override;
    bool DeserializeProperties(Data::Interfaces::IProperties* target, Data::Interfaces::IString* json,
                               Core::IErrorCode** error) override;
    bool SerializeProperties(Data::Interfaces::IProperties* source, Data::Interfaces::IString** json,
                             Core::IErrorCode** error) override;
    bool GetNodeNames(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;

    // The output nodes that a run with these outputs requested produces.
    std::vector<Node> SelectOutputNodes(const Data::Properties& outputs) const;
    // 0 for short names, 1 for long, 2 for both or when the option is not set.
    int ReadOutputNamesType() const;
    // Empty until a context has been loaded. An import into an empty graph replaces the object, so
    // do not keep the reference's target across imports.
    const Core::Ptr<NodeGraphImpl>& GetGraph() const noexcept { return graph; }

private:
    std::vector<NodeCategory> CollectExtensionCategories(const Core::Ptr<Interfaces::IExtensionContext>& ctx) const;
    Core::Ptr<NodeGraphImpl> NewGraph() const;
    void OnExecutionFinished(StatusFlags status, const std::vector<Node>& selected, const Data::Properties& outputs);
    NodeGraphImpl& RequireGraph() const;

    // Declared so that reverse destruction releases the graph before the converter, factory and
    // context it was built from.
    Core::Ptr<Interfaces::IExtensionContext> context;
    NodeFactoryPtr factory;
    TypeConverter typeConverter;
    Core::Ptr<NodeGraphImpl> graph;
    // Starts as the default set and is never left empty by SetOptions, which turns null into that
    // set.
    Data::Properties options;
};

} // namespace impl

} // namespace ZR::NodeEngine
