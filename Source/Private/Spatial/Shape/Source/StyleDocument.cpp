/*
 * Turns a layer's style and the styles of its groups into a JSON document and applies such a
 * document to a layer. Saving writes an object with the layer's style and an array of groups;
 * loading sets the layer's style first and then the groups, which start from it. Reading is a
 * merge, so sub-styles and members the document lacks keep the values already in the record. The
 * SubStyles table gives the names for both directions, which keeps writer and reader in step.
 */
#include <Data/JsonReader.h>
#include <ZR/Spatial/Shape/StyleDocument.h>

#include <Data/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Sub-style names in document order with their symbol records.
struct SubStyleName {
    const char* Name;
    int Symbol;
};
// Both WriteStyle and ReadStyleValue walk this table, so an entry added here is saved and loaded
// alike. Renaming one makes documents saved earlier lose that sub-style on loading.
constexpr SubStyleName SubStyles[] = {
    {"point", Structures::_STYLE::Point},
    {"breakpoint", Structures::_STYLE::Breakpoint},
    {"linedirection", Structures::_STYLE::LineDirection},
    {"outline", Structures::_STYLE::Outline},
    {"fill", Structures::_STYLE::Fill},
    {"text", Structures::_STYLE::Text},
    {"textShade", Structures::_STYLE::TextShade},
};

// A float as the shortest text that reads back to the same float; not finite: null.
void WriteFloat(Writer& writer, float value) {
    // JSON has no way to write infinity or NaN as a number, so they become null.
    if (!std::isfinite(value)) {
        writer.Null();
        return;
    }
    // The shortest form of a float or double fits well within 32 characters. to_chars ignores the
    // locale, so the decimal sign is always a point, and it adds no terminator, so the length is
    // passed on.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    writer.RawValue(text, static_cast<std::size_t>(result.ptr - text), rapidjson::kNumberType);
}

// The size rounded down to two decimals and written as that decimal number. A size
// read back from such a text counts as that many hundredths even where the single
// precision product falls just below it, so saving again writes the same text.
void WriteSize(Writer& writer, float size) {
    if (!std::isfinite(size)) {
        writer.Null();
        return;
    }
    double hundredths = std::floor(size * 100.0f);
    // For sizes above about 3.4e36 the product by 100 no longer fits a float and becomes infinite.
    // Such sizes are written unrounded.
    if (!std::isfinite(hundredths)) {
        WriteFloat(writer, size);
        return;
    }
    // For 1.05 the float product falls just below 105 and floor gives 104. Since 105 / 100
    // converts to the very same float, the count goes up to 105 and 1.05 is written. For 1.057 the
    // product gives 105, and 1.06 is more than the size, so it stays at 1.05.
    if (static_cast<float>((hundredths + 1.0) / 100.0) <= size)
        hundredths += 1.0;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, hundredths / 100.0);
    writer.RawValue(text, static_cast<std::size_t>(result.ptr - text), rapidjson::kNumberType);
}

void WriteSymbol(Writer& writer, const Structures::_SYMBOL& symbol) {
    writer.StartObject();
    writer.Key("color");
    writer.StartArray();
    WriteFloat(writer, symbol.Color.r);
    WriteFloat(writer, symbol.Color.g);
    WriteFloat(writer, symbol.Color.b);
    WriteFloat(writer, symbol.Color.a);
    writer.EndArray();
    writer.Key("size");
    WriteSize(writer, symbol.Size);
    writer.Key("identifier");
    writer.Int(symbol.Identifier);
    writer.Key("enable");
    writer.Bool(symbol.Enable);
    writer.Key("show");
    // A disabled symbol is written as not shown, whatever its own flag says.
    writer.Bool(symbol.Show && symbol.Enable);
    writer.Key("minZoom");
    // Infinite zoom bounds become null here, which ReadSymbol turns back into open bounds.
    WriteFloat(writer, symbol.MinZoom);
    writer.Key("maxZoom");
    WriteFloat(writer, symbol.MaxZoom);
    writer.EndObject();
}

void WriteStyle(Writer& writer, const Structures::_STYLE& style) {
    writer.StartObject();
    for (const SubStyleName& entry : SubStyles) {
        const Structures::_SYMBOL& symbol = style.Symbols[entry.Symbol];
        // Disabled sub-styles are left out, so a reader that merges the text leaves its own values
        // for them untouched.
        if (!symbol.Enable)
            continue;
        writer.Key(entry.Name);
        WriteSymbol(writer, symbol);
    }
    writer.EndObject();
}

// A JSON number as a float; beyond the float range it becomes infinite.
float ToFloat(const rapidjson::Value& number) {
    const double value = number.GetDouble();
    // Converting a double beyond the float range is undefined, so both ends are caught before the
    // cast.
    if (value > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

void ReadSymbol(const rapidjson::Value& object, Structures::_SYMBOL& symbol) {
    if (auto color = object.FindMember("color"); color != object.MemberEnd()) {
        // These defaults hold as soon as the member exists: [1, 0.5] gives (1, 0.5, 0, 1), and a
        // color that is not an array gives opaque black. Without the member the old color stays.
        float components[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (color->value.IsArray()) {
            const rapidjson::SizeType count = std::min<rapidjson::SizeType>(color->value.Size(), 4);
            for (rapidjson::SizeType i = 0; i < count; ++i) {
                // An entry that is not a number keeps its default. The clamp turns the infinity
                // ToFloat may return into the largest finite float.
                if (color->value[i].IsNumber())
                    components[i] = std::clamp(ToFloat(color->value[i]), -std::numeric_limits<float>::max(),
                                               std::numeric_limits<float>::max());
            }
        }
        symbol.Color = {components[0], components[1], components[2], components[3]};
    }
    auto number = [&](const char* name, float& field) {
        auto found = object.FindMember(name);
        if (found != object.MemberEnd() && found->value.IsNumber())
            field = ToFloat(found->value);
    };
    number("size", symbol.Size);
    // A size must stay finite, so an oversized number becomes the largest float with its sign
    // kept. Zoom bounds get no such limit, since infinity has a meaning there.
    if (std::isinf(symbol.Size))
        symbol.Size = std::copysign(std::numeric_limits<float>::max(), symbol.Size);
    // A zoom bound that is not finite was written as null: it reads back as the open
    // bound, so that documents round-trip.
    auto zoom = [&](const char* name, float& field, float open) {
        auto found = object.FindMember(name);
        if (found == object.MemberEnd())
            return;
        if (found->value.IsNumber())
            field = ToFloat(found->value);
        else if (found->value.IsNull())
            field = open;
    };
    // Open means no limit, so the lower bound falls to minus infinity and the upper one rises to
    // plus infinity. If the member is missing, the old bound stays.
    zoom("minZoom", symbol.MinZoom, -std::numeric_limits<float>::infinity());
    zoom("maxZoom", symbol.MaxZoom, std::numeric_limits<float>::infinity());
    if (auto found = object.FindMember("identifier"); found != object.MemberEnd()) {
        // Integers too large for the signed 64-bit type are caught by the unsigned test. Both keep
        // only the low 32 bits, so 4294967295 is stored as -1.
        if (found->value.IsInt64())
            symbol.Identifier = static_cast<std::int32_t>(found->value.GetInt64());
        else if (found->value.IsUint64())
            symbol.Identifier = static_cast<std::int32_t>(found->value.GetUint64());
    }
    auto flag = [&](const char* name, bool& field) {
        auto found = object.FindMember(name);
        if (found != object.MemberEnd() && found->value.IsBool())
            field = found->value.GetBool();
    };
    flag("enable", symbol.Enable);
    flag("show", symbol.Show);
}

// Merges into the record and does not reset it: a sub-style that is missing or not an object
// leaves its symbol as it was.
void ReadStyleValue(const rapidjson::Value& style, Structures::_STYLE& record) {
    if (!style.IsObject())
        return;
    for (const SubStyleName& entry : SubStyles) {
        auto found = style.FindMember(entry.Name);
        if (found != style.MemberEnd() && found->value.IsObject())
            ReadSymbol(found->value, record.Symbols[entry.Symbol]);
    }
}

std::string TextOf(::Data::Interfaces::IJsonDocument* document) {
    ::Data::Interfaces::IString* text = document->GetText();
    if (text == nullptr)
        return std::string();
    const char* utf8 = text->GetUtf8();
    return utf8 != nullptr ? std::string(utf8) : std::string();
}

} // namespace

std::string WriteSubStyle(const Structures::_SYMBOL& symbol) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    WriteSymbol(writer, symbol);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void ReadStyle(const std::string& styleObject, Structures::_STYLE& record) {
    rapidjson::Document document;
    // Text that does not parse is passed over without an error, unlike in LoadStyleDocument, which
    // throws.
    if (::Data::Json::Parse(styleObject, document))
        ReadStyleValue(document, record);
}

Core::Ptr<::Data::Interfaces::IJsonDocument> SaveStyleDocument(ShapeLayerImpl& layer) {
    // Holds a reference to the layer for the length of the call, so that it can't go away while
    // its style and groups are read.
    const Core::Ptr<ShapeLayerImpl> hold(&layer);
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("layer");
    writer.StartObject();
    writer.Key("style");
    ZR::Interfaces::IShapeStyle* style = layer.GetStyle();
    if (style == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    WriteStyle(writer, *style->GetStyleRecord());
    writer.EndObject();
    writer.Key("groups");
    writer.StartArray();
    const std::vector<std::string> names = layer.GetGroupByAttributeNames();
    // Without grouping attributes the array is still written, only empty, so the document has the
    // same outline either way.
    if (!names.empty()) {
        // Key order, so that the same groups always give the same bytes.
        std::map<std::string, const ShapeGroup*> groups;
        // The map borrows the groups from the layer, so they must not be changed until the loop
        // below is done.
        for (const auto& entry : layer.GetGroups())
            groups.emplace(entry.first, entry.second.get());
        for (const auto& [key, group] : groups) {
            // The key without the separator the layer ends it with.
            std::string value = key;
            // Only one separator is removed, and an empty key is left alone, as back() on an empty
            // string is undefined.
            if (!value.empty() && value.back() == '\x1f')
                value.pop_back();
            writer.StartObject();
            writer.Key("attributeName");
            writer.String(names.front().c_str(), static_cast<rapidjson::SizeType>(names.front().size()));
            writer.Key("attributeValue");
            writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
            writer.Key("style");
            WriteStyle(writer, StyleRecordOf(group->Style));
            writer.EndObject();
        }
    }
    writer.EndArray();
    writer.EndObject();
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    if (!Data_CreateJsonDocument(document.GetAddressOf()) || !document)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IJsonDocument>());
    document->SetText(buffer.GetString(), buffer.GetSize());
    return document;
}

void LoadStyleDocument(ShapeLayerImpl& layer, ::Data::Interfaces::IJsonDocument* document) {
    Core::CheckNotNull(document);
    const Core::Ptr<ShapeLayerImpl> hold(&layer);
    const std::string text = TextOf(document);
    rapidjson::Document root;
    // Broken JSON throws before the layer is touched, while valid JSON that is not an object is
    // ignored quietly.
    if (!::Data::Json::Parse(text, root))
        throw std::runtime_error("Invalid JSON document!");
    if (!root.IsObject())
        return;
    ZR::Interfaces::IShapeStyle* style = layer.GetStyle();
    if (style == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    if (auto found = root.FindMember("layer"); found != root.MemberEnd() && found->value.IsObject()) {
        // Works on a copy of the current style, so members the document lacks keep their values
        // and the layer gets a full record in one step.
        Structures::_STYLE record(*style->GetStyleRecord());
        if (auto member = found->value.FindMember("style"); member != found->value.MemberEnd())
            ReadStyleValue(member->value, record);
        Core::CallChecked([&](Core::IErrorCode** error) { style->SetStyleRecord(&record, error); });
    }
    bool grouped = false;
    if (auto found = root.FindMember("groups"); found != root.MemberEnd() && found->value.IsArray()) {
        for (const rapidjson::Value& element : found->value.GetArray()) {
            if (!element.IsObject())
                continue;
            std::string name;
            ::Data::Variant value;
            // Read after the layer's own style was set above, so a group inherits the new layer
            // style and needs to state only what differs.
            Structures::_STYLE record(*style->GetStyleRecord());
            // Counts what identifies the group: an attributeName the layer knows and an
            // attributeValue. Only a count of exactly 2 goes on, so an element with an unknown
            // attribute stops at 1 and is skipped.
            int counter = 0;
            for (const auto& member : element.GetObject()) {
                const std::string memberName(member.name.GetString(), member.name.GetStringLength());
                if (memberName == "attributeName" && member.value.IsString()) {
                    name.assign(member.value.GetString(), member.value.GetStringLength());
                    if (layer.ContainsAttribute(name.c_str()))
                        ++counter;
                } else if (memberName == "attributeValue") {
                    // Other kinds, such as null, booleans or an integer beyond 32 bits like
                    // 3000000000, give an empty variant but still count as a value.
                    if (member.value.IsString())
                        value = ::Data::Variant::FromString(
                            std::string_view(member.value.GetString(), member.value.GetStringLength()));
                    else if (member.value.IsDouble())
                        value = ::Data::Variant(member.value.GetDouble());
                    else if (member.value.IsInt())
                        value = ::Data::Variant(static_cast<std::int32_t>(member.value.GetInt()));
                    else
                        value = ::Data::Variant();
                    ++counter;
                }
                if (layer.ContainsAttribute(memberName.c_str()))
                    name = memberName;
                if (memberName == "style")
                    ReadStyleValue(member.value, record);
            }
            if (counter != 2)
                continue;
            if (ShapeGroup* group = layer.GetOrCreateGroup(name, value, record)) {
                Structures::_STYLE& groupRecord = StyleRecordOf(group->Style);
                // The group may have existed before with a style of its own, so the document's
                // record is copied over it. RefreshOwners has to come after the copy to work on
                // the new contents.
                groupRecord = record;
                groupRecord.RefreshOwners();
                grouped = true;
            }
        }
    }
    // Shapes are sorted into groups once, after all groups exist, and not at all if the document
    // brought none.
    if (grouped)
        layer.RegroupShapes();
}

} // namespace ZR::Spatial::Shape::impl
