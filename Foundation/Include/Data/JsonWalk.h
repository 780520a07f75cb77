#pragma once

#include <rapidjson/document.h>

#include <vector>

namespace Data::Json {

// Hands a value's events to a handler (a writer, a document) in the order of
// rapidjson::Value::Accept, with a stack of its own instead of recursion, so that however
// deep a tree is, walking it takes no stack. False when the handler stops the walk.
template <class Handler>
bool Walk(const rapidjson::Value& root, Handler& handler) {
    struct Frame {
        const rapidjson::Value* value;
        rapidjson::SizeType next;
    };
    std::vector<Frame> open;
    const auto visit = [&](const rapidjson::Value& value) -> bool {
        switch (value.GetType()) {
        case rapidjson::kNullType: return handler.Null();
        case rapidjson::kFalseType: return handler.Bool(false);
        case rapidjson::kTrueType: return handler.Bool(true);
        case rapidjson::kStringType: return handler.String(value.GetString(), value.GetStringLength(), false);
        case rapidjson::kNumberType:
            if (value.IsDouble())
                return handler.Double(value.GetDouble());
            if (value.IsInt())
                return handler.Int(value.GetInt());
            if (value.IsUint())
                return handler.Uint(value.GetUint());
            if (value.IsInt64())
                return handler.Int64(value.GetInt64());
            return handler.Uint64(value.GetUint64());
        case rapidjson::kObjectType: open.push_back({&value, 0}); return handler.StartObject();
        case rapidjson::kArrayType: open.push_back({&value, 0}); return handler.StartArray();
        }
        return false;
    };
    if (!visit(root))
        return false;
    while (!open.empty()) {
        const rapidjson::Value& value = *open.back().value;
        const rapidjson::SizeType next = open.back().next;
        if (value.IsObject()) {
            if (next == value.MemberCount()) {
                open.pop_back();
                if (!handler.EndObject(next))
                    return false;
                continue;
            }
            ++open.back().next;
            const auto& member = value.MemberBegin()[next];
            if (!handler.Key(member.name.GetString(), member.name.GetStringLength(), false) || !visit(member.value))
                return false;
        } else {
            if (next == value.Size()) {
                open.pop_back();
                if (!handler.EndArray(next))
                    return false;
                continue;
            }
            ++open.back().next;
            if (!visit(value[next]))
                return false;
        }
    }
    return true;
}

} // namespace Data::Json
