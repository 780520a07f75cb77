/*
 * Rebuilds a graph from a JSON document in a fixed order: node bases, nodes, edges, then frames.
 * The order matters because nodes refer to bases by id, while edges and frames refer to nodes by
 * their JSON key, resolved through a map filled as nodes are added. With m_strictImport set, a
 * reference that can't be resolved throws; otherwise that item is skipped, and m_verbosity decides
 * which skips are logged. Malformed structure, such as a section that isn't an object, throws in
 * both modes. An exception leaves in place whatever was already registered or added.
 */
#include <ZR/NodeEngine/NodeGraph.h>

#include <ZR/NodeEngine/Limits.h>
#include <ZR/NodeEngine/PropertySet.h>

#include <ZR/Services/JsonUtilities.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/UuidText.h>

#include <stdexcept>
#include <unordered_map>

namespace ZR::NodeEngine::impl {

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    // The text goes in as an argument to "%s", never as the format, because it can hold keys from
    // the document and a percent sign there must not be read as a conversion.
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

// A "urn:uuid:" prefix, or blanks and braces around the 36 characters, are dropped.
Data::Uuid ReadUuidText(const std::string& text) {
    const std::string core(Core::UuidTextCore(text));
    // The length is checked on the stripped core, so "urn:uuid:" plus 36 characters (45 in all)
    // passes, while a UUID without its hyphens (32) is rejected.
    if (core.size() != 36)
        throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Invalid UUID text \"" + text + "\".");
    const Data::Uuid id = Data::Uuid::FromString(core);
    // An empty id normally means the text didn't parse. The nil UUID written out in full is the
    // one text allowed to give an empty id.
    if (id.IsEmpty() && core != "00000000-0000-0000-0000-000000000000")
        throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Invalid UUID text \"" + text + "\".");
    return id;
}

// Doesn't test for presence: callers either check HasMember first or pass a name they got from
// GetMemberNames.
Data::JsonObject RequireObject(const Data::JsonObject& parent, const std::string& name) {
    Data::JsonObject value = Json::GetMember(parent, name);
    if (!value.GetValue().IsObject())
        throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] \"" + name + "\" must be a JSON object.");
    return value;
}

// An absent member reads as an empty string, so callers can't tell it from one that is present but
// empty. An edge without "U", for example, is looked up under the key "".
std::string TextMember(const Data::JsonObject& object, const char* name) {
    if (!Json::HasMember(object, name))
        return {};
    return Json::ToVariant(Json::GetMember(object, name)).ToString();
}

void RegisterTerminals(Data::Properties& set, const Data::JsonObject& terminals) {
    for (const std::string& terminal : Json::GetMemberNames(terminals)) {
        const Data::JsonObject description = RequireObject(terminals, terminal);
        // Applies when the description has no "ValueType".
        std::int32_t valueType = 17;
        if (Json::HasMember(description, "ValueType"))
            valueType = Json::ToVariant(Json::GetMember(description, "ValueType")).ToInt32();
        // Callers see a std::runtime_error with the same message, whatever type of exception the
        // registration raised.
        try {
            set.RegisterProperty(terminal, TextMember(description, "Description"),
                                 static_cast<Data::Structures::ValueType>(valueType),
                                 TextMember(description, "ClassType"), TextMember(description, "InterfaceType"), false);
        } catch (const std::exception& e) {
            throw std::runtime_error(e.what());
        }
    }
}

// "a, b" of a node's terminals of one kind, or "none".
std::string TerminalNames(const Node& node, TerminalKind kind) {
    std::string names;
    // Empty handles are skipped before the kind is read through them.
    for (const NodeTerminal& terminal : node->terminals)
        if (!terminal.IsEmpty() && terminal->kind == kind)
            names += (names.empty() ? "" : ", ") + terminal->name;
    return names.empty() ? "none" : names;
}

} // namespace

void NodeGraphImpl::ImportFromJson(const Data::JsonDocument& document) {
    const Data::JsonObject root = Json::FromJsonDocument(document);
    // The depth and entry limits come before any walk over the members, so an oversized document
    // is rejected before anything is registered or added.
    Json::CheckLimits(root.GetValue(), Limits::MaximumJsonDepth, Limits::MaximumJsonEntries);
    if (!root.GetValue().IsObject())
        throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] The graph document must be a JSON object.");
    // Without "Nodes" a lenient import ends here, so any "NodeBases", "Edges" and "Frames" in the
    // document are ignored too.
    if (!Json::HasMember(root, "Nodes")) {
        if (m_strictImport)
            throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] JSON doesn't contain any nodes.");
        if (m_verbosity >= 2)
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "[NODE GRAPH] [IMPORT JSON] JSON doesn't contain any nodes.");
        return;
    }
    // Bases must be registered before the nodes are read, since a node whose base is unknown to
    // the factory comes back empty.
    if (Json::HasMember(root, "NodeBases")) {
        const Data::JsonObject bases = RequireObject(root, "NodeBases");
        for (const std::string& key : Json::GetMemberNames(bases)) {
            const Data::JsonObject entry = RequireObject(bases, key);
            Data::Properties inputs;
            Data::Properties outputs;
            Data::Properties metadata;
            if (Json::HasMember(entry, "Inputs"))
                RegisterTerminals(inputs, RequireObject(entry, "Inputs"));
            if (Json::HasMember(entry, "Outputs"))
                RegisterTerminals(outputs, RequireObject(entry, "Outputs"));
            // The member key is the base's id, not its name. A key that isn't a UUID throws even
            // in a lenient import.
            const Data::Uuid id = ReadUuidText(key);
            m_factory->RegisterNodeBase(MakeBuiltInNodeBase(TextMember(entry, "Name"), id, inputs, outputs,
                                                            TextMember(entry, "Description"),
                                                            Color{0.9F, 0.1F, 0.1F, 1.0F}, nullptr, metadata));
        }
    }

    // Maps a node's key in the document to the number AddNodeImpl returned, which m_nodes.At takes
    // below.
    std::unordered_map<std::string, int> nodeKeys;
    const Data::JsonObject nodeObjects = RequireObject(root, "Nodes");
    for (const std::string& key : Json::GetMemberNames(nodeObjects)) {
        // The first node under a key wins. Keys are recorded only after a successful add, so one
        // whose node was skipped doesn't count as taken.
        if (nodeKeys.count(key) != 0) {
            if (m_strictImport)
                throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Duplicate key " + key + " in Nodes.");
            if (m_verbosity >= 2)
                Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                    "[NODE GRAPH] [IMPORT JSON] Duplicate keys in Nodes. Skipping...");
            continue;
        }
        const Data::JsonObject object = RequireObject(nodeObjects, key);
        Node node = m_factory->NodeFromJson(object.ToJsonDocument());
        // A skipped node leaves no entry in nodeKeys, so later edges and frames that name it are
        // handled as references to a missing node.
        if (node.IsEmpty()) {
            if (m_strictImport)
                throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Node " + key + " has an unknown NodeBase \"" +
                                         TextMember(object, "NodeBase") + "\".");
            continue;
        }
        nodeKeys.emplace(key, AddNodeImpl(node));
    }

    // Missing edges are no error, even in a strict import, and the frames are still read.
    if (!Json::HasMember(root, "Edges")) {
        if (m_verbosity >= 3)
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                "[NODE GRAPH] [IMPORT JSON] Graph didn't contain any edges.");
    } else {
        const Data::JsonObject edgeObjects = RequireObject(root, "Edges");
        for (const std::string& key : Json::GetMemberNames(edgeObjects)) {
            const Data::JsonObject object = RequireObject(edgeObjects, key);
            // An edge runs from output "UT" of node "U" to input "VT" of node "V". With U "a", UT
            // "out", V "b" and VT "in", it joins output "out" of a to input "in" of b.
            const auto u = nodeKeys.find(TextMember(object, "U"));
            const auto v = nodeKeys.find(TextMember(object, "V"));
            if (u == nodeKeys.end() || v == nodeKeys.end()) {
                if (m_strictImport)
                    throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Invalid edge " + key + ". Node \"" +
                                             TextMember(object, u == nodeKeys.end() ? "U" : "V") +
                                             "\" does not exist.");
                if (m_verbosity >= 2)
                    Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                        "[NODE GRAPH] [IMPORT JSON] Invalid edge " + key + ". Nodes don't exist. Skipping...");
                continue;
            }
            const Node source = m_nodes.At(u->second);
            const Node target = m_nodes.At(v->second);
            const NodeTerminal ut = source->FindTerminal(TextMember(object, "UT"), TerminalKind::Output);
            const NodeTerminal vt = target->FindTerminal(TextMember(object, "VT"), TerminalKind::Input);
            // If both terminals are missing, the strict message reports only the output side.
            if (ut.IsEmpty() || vt.IsEmpty()) {
                if (m_strictImport)
                    throw std::runtime_error(
                        "[NODE GRAPH] [IMPORT JSON] Invalid edge " + key + ". " +
                        (ut.IsEmpty() ? "Node " + TextMember(object, "U") + " has no output terminal \"" +
                                            TextMember(object, "UT") +
                                            "\". Its outputs are: " + TerminalNames(source, TerminalKind::Output)
                                      : "Node " + TextMember(object, "V") + " has no input terminal \"" +
                                            TextMember(object, "VT") +
                                            "\". Its inputs are: " + TerminalNames(target, TerminalKind::Input)));
                if (m_verbosity >= 2)
                    Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                        "[NODE GRAPH] [IMPORT JSON] Invalid edge " + key + ". Terminals don't exist. Skipping...");
                continue;
            }
            // AddEdge must stay first in this condition: it does the work in both modes, and with
            // the operands swapped a lenient import would add no edges. A negative result means
            // the edge was refused, which a lenient import passes over.
            if (AddEdge(source, target, ut, vt) < 0 && m_strictImport)
                throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Invalid edge " + key + ". The terminal " +
                                         TextMember(object, "UT") + " cannot be converted to " +
                                         TextMember(object, "VT") + ".");
        }
    }

    if (Json::HasMember(root, "Frames")) {
        const Data::JsonObject frameObjects = RequireObject(root, "Frames");
        for (const std::string& key : Json::GetMemberNames(frameObjects)) {
            const Data::JsonObject object = RequireObject(frameObjects, key);
            // The frame is added before its members are looked at, so one without a "Nodes" list
            // still ends up in the graph, with no nodes assigned here.
            const int id = m_frames.Add(m_factory->CreateFrame());
            NodeFrame frame = m_frames.GetOr(id, NodeFrame());
            if (!Json::HasMember(object, "Nodes") || frame.IsEmpty())
                continue;
            // Each key is resolved on its own, so a missing node doesn't cost the frame its
            // others: in a lenient import, "a", "x", "b" with "x" unknown gives a frame holding a
            // and b.
            for (const std::string& nodeKey : Json::GetStringArray(Json::GetMember(object, "Nodes"))) {
                const auto found = nodeKeys.find(nodeKey);
                if (found != nodeKeys.end()) {
                    frame->nodes.push_back(m_nodes.At(found->second));
                } else if (m_strictImport) {
                    throw std::runtime_error("[NODE GRAPH] [IMPORT JSON] Invalid Node Frame " + nodeKey +
                                             ". Nodes don't exist.");
                } else if (m_verbosity >= 2) {
                    Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                        "[NODE GRAPH] [IMPORT JSON] Invalid Node Frame " + nodeKey +
                            ". Nodes don't exist. Skipping...");
                }
            }
        }
    }
}

} // namespace ZR::NodeEngine::impl
