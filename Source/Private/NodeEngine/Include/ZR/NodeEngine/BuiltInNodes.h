#pragma once

#include <ZR/NodeEngine/NodeBase.h>
#include <ZR/NodeEngine/NodeFactory.h>

#include <Data/JsonDocument.h>

namespace ZR::NodeEngine::Nodes {

// Carries the graph's inputs: its outputs are defined per node in "Metadata".
struct GenericInputsNode {
    static NodeBase GetNodeBase();
    static void AddSerializerToFactory(const NodeFactoryPtr& factory);
    static void AddDeserializerToFactory(const NodeFactoryPtr& factory);
};

// Carries the graph's outputs: its inputs are defined per node in "Metadata".
struct GenericOutputsNode {
    static NodeBase GetNodeBase();
    static void AddSerializerToFactory(const NodeFactoryPtr& factory);
    static void AddDeserializerToFactory(const NodeFactoryPtr& factory);
};

// Collects its "String <i>" inputs into one string list.
struct StringListNode {
    static NodeBase GetNodeBase();
    static void AddSerializerToFactory(const NodeFactoryPtr& factory);
    static void AddDeserializerToFactory(const NodeFactoryPtr& factory);
};

// Collects its "Object <i>" inputs into one object list.
struct ObjectListNode {
    static NodeBase GetNodeBase();
    static void AddSerializerToFactory(const NodeFactoryPtr& factory);
    static void AddDeserializerToFactory(const NodeFactoryPtr& factory);
};

// Turns an object list into a typed array of object references.
struct TypedArrayNode {
    static NodeBase GetNodeBase();
};

} // namespace ZR::NodeEngine::Nodes
