/*
 * Declares the engine that reads a node graph from JSON text, reports the graph's inputs and
 * outputs as property sets, and runs it with sets of values. A graph has to be imported before its
 * inputs, outputs or runs mean anything.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Interfaces/IExtensionContext.h>

#include <cstddef>

namespace ZR::Interfaces {

// The node-graph engine: options, an extension context, a graph from JSON, its runs.
struct ZR_INTERFACE INodeEngine : Core::IObject {
    // The context takes no lock of its own, so an engine that shares it with other users depends
    // on all of them locking it.
    virtual bool SetExtensionContext(IExtensionContext* context, Core::IErrorCode** error) = 0;
    virtual bool ImportNodeGraph(const char* text, std::size_t length, Core::IErrorCode** error) = 0;
    // Reserved; always fails.
    virtual bool ReservedOperation(void* first, void* second, Core::IErrorCode** error) = 0;
    virtual bool GetGraphInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool GetGraphOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool Execute(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                         Core::IErrorCode** error) = 0;
    virtual bool GetPerformanceTables(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool SetOptions(Data::Interfaces::IProperties* options, Core::IErrorCode** error) = 0;
    // Fills a set that the caller already holds, whereas SerializeProperties hands out a new
    // string.
    virtual bool DeserializeProperties(Data::Interfaces::IProperties* target, Data::Interfaces::IString* json,
                                       Core::IErrorCode** error) = 0;
    virtual bool SerializeProperties(Data::Interfaces::IProperties* source, Data::Interfaces::IString** json,
                                     Core::IErrorCode** error) = 0;
    virtual bool GetNodeNames(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
