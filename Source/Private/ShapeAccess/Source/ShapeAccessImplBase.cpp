#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>

#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/TypeName.h>
#include <Data/Properties.h>
#include <Platform/AppResult.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Spatial::Shape::Services {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase";

using impl::ShapeLayerImpl;
using impl::ShapeObjectImpl;

ShapeLayerImpl* AsImpl(const ShapeLayer& layer) {
    ZR::Interfaces::IShapeLayer* raw = layer.operator->();
    auto* result = ZR::Spatial::Shape::AsMemoryLayer(raw);
    if (result == nullptr)
        throw std::runtime_error(
            "Cannot cast to desired interface: Interface: " + Core::TypeName<ZR::Interfaces::IShapeLayer>() +
            " Implementation: " + Core::TypeName<ShapeLayerImpl>());
    return result;
}

std::uint64_t CountOf(ShapeLayerImpl* layer) {
    const std::int32_t count = layer->GetShapeObjectCount();
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of a shape's attribute; a missing attribute throws.
std::string AttributeText(ShapeObjectImpl* shape, const std::string& attribute) {
    return ShapeAccessImplBase::TextOf(shape->GetAttributeValue(attribute).Value);
}

using LayerLock = Core::ObjectLock<ShapeLayerImpl>;

// What AddShapeObjectCopy adds to the batch for the shape, with the columns looked up once.
void CopyIntoBatch(ShapeLayerImpl& batch, ShapeObjectImpl* source, const std::vector<std::size_t>& slots) {
    ShapeObjectImpl* shape = batch.InsertShapeObject();
    const auto count = static_cast<std::int32_t>(source->CountParts());
    shape->Parts.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const ShapeLayerImpl::Point* points = source->GetPartPointsConst(i);
        ShapePart part(points, points != nullptr ? static_cast<std::size_t>(source->CountPartPoints(i)) : 0);
        if (!source->IsOuterPart(i))
            part.MarkHole(1);
        batch.MarkModified();
        shape->Parts.push_back(std::move(part));
    }
    shape->SetModified(false);
    bool stored = false;
    for (std::size_t j = 0; j < slots.size() && j < shape->Values.size(); ++j) {
        if (slots[j] == std::string::npos)
            continue;
        if (impl::ShapeGroup* group = shape->GetGroup())
            group->RemoveShapeFromGroup(shape);
        shape->Values[j].Set(source->Values.at(slots[j]).Value);
        stored = true;
    }
    if (stored)
        batch.GroupObject(shape);
    // The style object itself: the batch has no listeners to tell.
    if (ZR::Interfaces::IShapeStyle* style = source->GetStyle())
        shape->Style = Core::Ptr<ZR::Interfaces::IShapeStyle>(style);
}

bool ReadByColumns(const ShapeObjectImpl* shape, const ShapeAccessImplBase::MergeColumns& columns) {
    return shape->LayerInformation.GetRaw() == columns.Information && columns.Information != nullptr;
}

// The shape's identifier value through the columns, or nullptr where ShapeKey must look
// further (no identifier column, a Null or empty value, other layer information).
const ::Data::Variant* IdentifierValue(const ShapeObjectImpl* shape, const ShapeAccessImplBase::MergeColumns& columns) {
    if (!ReadByColumns(shape, columns) || columns.Id >= shape->Values.size())
        return nullptr;
    const ::Data::Variant& value = shape->Values[columns.Id].Value;
    return ::Data::Structures::IsNullOrEmpty(value) ? nullptr : &value;
}

// ShapeKey(shape, identifier, read) through the columns where they answer.
std::string KeyOf(ShapeObjectImpl* shape, const std::string& identifier, ShapeAccessImplBase::KeyRead read,
                  const ShapeAccessImplBase::MergeColumns& columns) {
    if (IdentifierValue(shape, columns) != nullptr) {
        if (read == ShapeAccessImplBase::KeyRead::Lenient && shape->Layer == columns.Layer && !columns.HasKeyHeader)
            return {};
        if ((read == ShapeAccessImplBase::KeyRead::Strict || shape->Layer == columns.Layer) &&
            columns.Key < shape->Values.size())
            return ShapeAccessImplBase::TextOf(shape->Values[columns.Key].Value);
    }
    return ShapeAccessImplBase::ShapeKey(shape, identifier, read);
}

// The key the incremental merge records for a shape: its identifier value, else its key.
std::string IncrementalKey(ShapeObjectImpl* shape, const std::string& identifier,
                           const ShapeAccessImplBase::MergeColumns& columns) {
    if (const ::Data::Variant* id = IdentifierValue(shape, columns))
        return ShapeAccessImplBase::TextOf(*id);
    const ::Data::Variant value = shape->GetIdentifierValue();
    return ::Data::Structures::IsNullOrEmpty(value)
               ? ShapeAccessImplBase::ShapeKey(shape, identifier, ShapeAccessImplBase::KeyRead::Lenient)
               : ShapeAccessImplBase::TextOf(value);
}

// Whether the shape's value of the attribute contains the text; a missing attribute throws.
bool ValueContains(ShapeObjectImpl* shape, const std::string& attribute, const std::string& part,
                   const ShapeAccessImplBase::MergeColumns& columns) {
    if (!ReadByColumns(shape, columns) || columns.Filter >= shape->Values.size())
        return Contains(AttributeText(shape, attribute), part);
    const ::Data::Variant& value = shape->Values[columns.Filter].Value;
    if (value.GetType() == ::Data::Structures::ValueType::String && !::Data::Structures::IsNullOrEmpty(value))
        return value.as_string_view().find(part) != std::string_view::npos;
    return Contains(ShapeAccessImplBase::TextOf(value), part);
}

// Runs settle over every item in the order given, a few items after look has seen it:
// look hashes a key and asks for its slot, so the slot is at hand when settle needs it.
// A failing look first settles the items before it, so errors come in item order.
template <class Item, class Look, class Settle>
class LookAhead {
public:
    LookAhead(Look look, Settle settle) : m_look(std::move(look)), m_settle(std::move(settle)) {}

    template <class Source>
    void Add(Source&& source) {
        Item item;
        try {
            item = m_look(std::forward<Source>(source));
        } catch (...) {
            Finish();
            throw;
        }
        Item& place = m_items[m_added % Depth];
        if (m_added - m_settled == Depth) {
            m_settle(place);
            ++m_settled;
        }
        place = std::move(item);
        ++m_added;
    }
    void Finish() {
        while (m_settled < m_added) {
            Item& item = m_items[m_settled % Depth];
            ++m_settled;
            m_settle(item);
        }
    }

private:
    static constexpr std::size_t Depth = 8;
    Look m_look;
    Settle m_settle;
    std::array<Item, Depth> m_items;
    std::size_t m_added = 0;
    std::size_t m_settled = 0;
};

// A shape and its key with the key's hash.
struct KeyedShape {
    ShapeObjectImpl* Shape = nullptr;
    std::string Key;
    std::size_t Hash = 0;
};

template <class Look, class Settle>
LookAhead<KeyedShape, Look, Settle> LookAheadOf(Look look, Settle settle) {
    return LookAhead<KeyedShape, Look, Settle>(std::move(look), std::move(settle));
}

// What a shape freed on another thread may release: the layer's information, style and
// columns, held by ShapeRelease until every release is done.
struct LayerHoldings {
    const impl::MutableShapeLayerInformationImpl* Information = nullptr;
    const ZR::Interfaces::IShapeStyle* Style = nullptr;
    std::vector<const impl::AttributeHeader*> Headers;
};

// Whether freeing the detached shape on another thread touches only what it alone holds
// and the layer's holdings: no other reference, no extras, values held inline or as
// strings. The count is read first: a shape no one else holds changes on no other thread.
bool FreesAnywhere(const ShapeObjectImpl& shape, const LayerHoldings& layer) {
    if (!shape.HasOneReference() || shape.FindExtras() != nullptr ||
        shape.LayerInformation.GetRaw() != layer.Information || (shape.Style && shape.Style.GetRaw() != layer.Style))
        return false;
    if (shape.Values.size() > layer.Headers.size())
        return false;
    for (std::size_t j = 0; j < shape.Values.size(); ++j) {
        const AttributeValueSlot& slot = shape.Values[j];
        if (slot.Header.GetRaw() != layer.Headers[j])
            return false;
        if (::Data::Structures::KindOf(slot.Value) ==
                static_cast<std::uint16_t>(::Data::Structures::ValueKind::Reference) &&
            slot.Value.GetType() != ::Data::Structures::ValueType::String)
            return false;
    }
    return true;
}

// Releases the shapes a layer let go of. Start hands them to the helper thread, which
// frees those FreesAnywhere allows and leaves the others; End (or the destructor)
// releases what the helper has not begun or has left and waits for the rest, on the
// caller's thread. The layer's holdings stay counted here until then.
class ShapeRelease {
public:
    explicit ShapeRelease(const Platform::Threading::ThreadWorker& helper)
        : m_helper(helper), m_state(std::make_shared<State>()) {}
    ShapeRelease(const ShapeRelease&) = delete;
    ShapeRelease& operator=(const ShapeRelease&) = delete;
    ~ShapeRelease() { End(); }

    // The list of shapes to release, each with one reference, filled before Start.
    std::vector<ShapeObjectImpl*>& Shapes() noexcept { return m_state->Shapes; }

    // The key set goes too: freeing its blocks is where the allocator tidies up after
    // the freed shapes, which is best done on the helper as well.
    void Start(ShapeLayerImpl& layer, ShapeKeySet keys) {
        if (m_helper.IsEmpty() || m_state->Shapes.empty())
            return;
        m_state->Keys = std::move(keys);
        impl::MutableShapeLayerInformationImpl& information = layer.Information();
        m_information = Core::Ptr<impl::MutableShapeLayerInformationImpl>(&information);
        m_style = information.Style;
        LayerHoldings& holdings = m_state->Holdings;
        holdings.Information = &information;
        holdings.Style = m_style.GetRaw();
        for (const auto& header : information.Attributes.GetHeaders()) {
            m_headers.push_back(header);
            holdings.Headers.push_back(header.GetRaw());
        }
        try {
            m_helper->PostVoid([state = m_state] { state->Run(); });
        } catch (const std::exception&) {
            // End releases them here.
        }
    }

    void End() {
        if (m_state)
            m_state->RunOrWait();
        m_state.reset();
        m_headers.clear();
        m_style = {};
        m_information = {};
    }

private:
    struct State {
        std::vector<ShapeObjectImpl*> Shapes;
        ShapeKeySet Keys;
        LayerHoldings Holdings;
        std::atomic<bool> Taken{false};
        std::mutex Lock;
        std::condition_variable Released;
        bool Done = false;

        void Run() {
            if (Taken.exchange(true))
                return;
            std::size_t left = 0;
            for (ShapeObjectImpl* shape : Shapes) {
                if (FreesAnywhere(*shape, Holdings))
                    shape->Release();
                else
                    Shapes[left++] = shape;
            }
            Shapes.resize(left);
            FreeKeys();
            const std::lock_guard guard(Lock);
            Done = true;
            Released.notify_all();
        }
        void RunOrWait() noexcept {
            if (Taken.exchange(true)) {
                std::unique_lock guard(Lock);
                Released.wait(guard, [this] { return Done; });
            }
            for (ShapeObjectImpl* shape : Shapes)
                shape->Release();
            Shapes.clear();
            FreeKeys();
        }
        void FreeKeys() noexcept { ShapeKeySet freed = std::move(Keys); }
    };
    Platform::Threading::ThreadWorker m_helper;
    std::shared_ptr<State> m_state;
    Core::Ptr<impl::MutableShapeLayerInformationImpl> m_information;
    Core::Ptr<ZR::Interfaces::IShapeStyle> m_style;
    std::vector<Core::Ptr<impl::AttributeHeader>> m_headers;
};

} // namespace

std::string ShapeAccessImplBase::TextOf(const ::Data::Variant& value) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return {};
    if (value.GetType() == ::Data::Structures::ValueType::String)
        return value.GetString();
    return value.ToString();
}

std::string ShapeAccessImplBase::ShapeKey(ShapeObjectImpl* shape, const std::string& identifier, KeyRead read) {
    const ::Data::Variant id = shape->GetIdentifierValue();
    if (::Data::Structures::IsNullOrEmpty(id)) {
        ::Data::Interfaces::IProperties* properties = shape->GetProperties();
        if (properties == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IProperties>());
        const ::Data::Variant property =
            ::Data::Properties(Core::Ptr<::Data::Interfaces::IProperties>(properties)).GetValue("id");
        return read == KeyRead::Strict ? property.GetString() : TextOf(property);
    }
    if (read == KeyRead::Strict)
        return TextOf(shape->GetAttributeValue(identifier).Value);
    ShapeLayerImpl* layer = shape->GetLayer();
    if (layer == nullptr || !layer->ContainsHeaderObject(identifier))
        return {};
    return TextOf(shape->GetAttributeValue(identifier).Value);
}

ShapeLayerImpl* ShapeAccessImplBase::SourceImpl() const { return AsImpl(m_sourceLayer); }
ShapeLayerImpl* ShapeAccessImplBase::DisplayImpl() const { return AsImpl(m_displayLayer); }

ShapeAccessImplBase::MergeColumns ShapeAccessImplBase::FindMergeColumns(ShapeLayerImpl& layer,
                                                                        const std::string& identifier,
                                                                        const std::string& filterAttribute) {
    MergeColumns columns;
    impl::MutableShapeLayerInformationImpl& information = layer.Information();
    columns.Information = &information;
    columns.Layer = &layer;
    const impl::AttributeObject& table = information.Attributes;
    const auto column = [&](std::string_view name) {
        const impl::AttributeHeader* header = table.FindAttribute(name);
        return header != nullptr ? static_cast<std::size_t>(table.IndexOf(header)) : std::string::npos;
    };
    columns.Id = column(information.IdentifierName);
    columns.Key = column(identifier);
    columns.HasKeyHeader = layer.ContainsHeaderObject(identifier);
    if (!filterAttribute.empty())
        columns.Filter = column(filterAttribute);
    return columns;
}

ShapeLayer ShapeAccessImplBase::GetDisplayLayer() {
    if (m_displayLayer.IsEmpty())
        throw std::runtime_error("Display layer is nullptr!");
    return m_displayLayer;
}

void ShapeAccessImplBase::SetAttributeFilter(const std::string& attribute, const std::string& value) {
    m_attributeFilter.clear();
    if (!attribute.empty() && !value.empty())
        m_attributeFilter.emplace_back(attribute, value);
    UpdateLayer(m_currentBox);
}

std::vector<ShapeObjectImpl*> ShapeAccessImplBase::GetSelectedShapes() {
    return DisplayImpl()->GetSelectedShapeObjects();
}

IShapeAccess::ShapeMap ShapeAccessImplBase::GetSelectedShapesByKey() {
    ShapeMap result;
    for (ShapeObjectImpl* shape : DisplayImpl()->GetSelectedShapeObjects())
        result.emplace(ShapeKey(shape, m_identifierAttribute, KeyRead::Strict), shape);
    return result;
}

void ShapeAccessImplBase::SelectShapesByKey(std::unordered_set<std::string> keys) {
    ShapeLayerImpl* display = DisplayImpl();
    if (keys.empty())
        return;
    // Unchanged only when the set is exactly the selection's keys.
    if (keys.size() == display->GetSelectedShapeObjectCount()) {
        std::unordered_set<std::string> selected;
        for (ShapeObjectImpl* shape : display->GetSelectedShapeObjects())
            selected.insert(ShapeKey(shape, m_identifierAttribute, KeyRead::Lenient));
        if (selected == keys)
            return;
    }
    const std::uint64_t count = CountOf(display);
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObjectImpl* shape = display->GetShapeObjectAt(i);
        if (m_identifierAttribute.empty()) {
            ::Data::Interfaces::IProperties* properties = shape->GetProperties();
            if (properties == nullptr ||
                ::Data::Structures::IsNullOrEmpty(
                    ::Data::Properties(Core::Ptr<::Data::Interfaces::IProperties>(properties)).GetValue("id")))
                continue;
        }
        ShapeLayerImpl* layer = shape->GetLayer();
        if (layer == nullptr)
            continue;
        if (keys.count(ShapeKey(shape, m_identifierAttribute, KeyRead::Lenient)) != 0)
            layer->SelectShapeObject(shape, false);
        else
            layer->DeselectShapeObject(shape);
    }
}

std::string ShapeAccessImplBase::GetAttributeText(int index, const std::string& attribute) {
    ShapeLayerImpl* display = DisplayImpl();
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(index)) >= CountOf(display))
        return {};
    ShapeObjectImpl* shape = display->GetShapeObjectAt(static_cast<std::uint64_t>(index));
    if (!display->ContainsHeaderObject(attribute))
        return {};
    return TextOf(shape->GetAttributeValue(attribute).Value);
}

std::vector<std::string> ShapeAccessImplBase::GetAttributeNames() {
    std::vector<std::string> names;
    for (const auto& header : m_sourceLayer.GetAttributeHeaders())
        names.emplace_back(header->GetName());
    return names;
}

std::vector<std::string> ShapeAccessImplBase::GetFilterAttributeNames() { return GetAttributeNames(); }

void ShapeAccessImplBase::SetColor(Geometry::Color4<float> color) {
    if (m_sourceLayer.IsEmpty() || m_displayLayer.IsEmpty())
        return;
    for (ShapeLayerImpl* layer : {SourceImpl(), DisplayImpl()}) {
        Structures::_STYLE record = *layer->GetStyleRecord();
        record.SetColor(color.r, color.g, color.b);
        layer->SetStyleRecord(record);
    }
}

std::uint64_t ShapeAccessImplBase::GetShapeCount() { return CountOf(DisplayImpl()); }

void ShapeAccessImplBase::SetShapeLimit(int limit) {
    if (limit <= 0) {
        const Platform::Logger::AppResult failure(Platform::Logger::LevelFatal,
                                                  "ZR::Spatial::Shape::Services::ShapeAccessImplBase::SetShapeLimit",
                                                  SourceFile, __LINE__, "Limit cannot be set to zero or lower.");
        throw std::runtime_error(failure.Message);
    }
    m_shapeLimit = limit;
}

void ShapeAccessImplBase::SetTargetCrs(Crs crs) {
    m_targetCrs = std::move(crs);
    if (!m_sourceLayer.IsEmpty())
        m_sourceLayer->SetTargetCrs(m_targetCrs.GetRaw());
    if (!m_displayLayer.IsEmpty())
        m_displayLayer->SetTargetCrs(m_targetCrs.GetRaw());
}

IShapeAccess::ShapeMap ShapeAccessImplBase::GetShapesByAttribute(ShapeLayer, std::string attribute, std::string value) {
    ShapeLayerImpl* source = SourceImpl();
    ShapeMap result;
    const std::uint64_t count = CountOf(source);
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObjectImpl* shape = source->GetShapeObjectAt(i);
        if (!(attribute.empty() && value.empty()) && !Contains(AttributeText(shape, attribute), value))
            continue;
        result.emplace(ShapeKey(shape, m_identifierAttribute, KeyRead::Strict), shape);
    }
    return result;
}

void ShapeAccessImplBase::VisitLayerShapes(ShapeLayer layer, std::string, ::Data::Variant) {
    ShapeLayerImpl* visited = AsImpl(layer);
    const std::uint64_t count = CountOf(visited);
    for (std::uint64_t i = 0; i < count; ++i)
        (void)visited->GetShapeObjectAt(i);
}

ShapeAccessImplBase::MergeInput ShapeAccessImplBase::TakeMergeInput() const {
    MergeInput input;
    input.Filter = m_attributeFilter;
    input.MergedCount = m_mergedCount;
    input.Identifier = m_identifierAttribute;
    if (m_sourceLayer.IsEmpty())
        return input;
    ShapeLayerImpl* source = SourceImpl();
    input.Source = Core::Ptr<ShapeLayerImpl>(source);
    LayerLock lock(*source);
    input.Version = source->GetStructureVersion();
    input.Layout = source->CloneLayout();
    const impl::AttributeObject& columns = source->Information().Attributes;
    for (const auto& header : input.Layout->Information().Attributes.GetHeaders())
        input.Slots.push_back(columns.Contains(header->GetName())
                                  ? static_cast<std::size_t>(columns.IndexOf(columns.FindAttribute(header->GetName())))
                                  : std::string::npos);
    input.Columns = FindMergeColumns(*source, input.Identifier,
                                     input.Filter.size() == 1 ? std::get<0>(input.Filter.front()) : std::string());
    const std::uint64_t count = CountOf(source);
    input.SourceCount = count;
    const std::uint64_t first = input.Filter.size() == 1 ? 0 : std::min(count, input.MergedCount);
    input.Shapes.reserve(static_cast<std::size_t>(count - first));
    for (std::uint64_t i = first; i < count; ++i)
        input.Shapes.push_back(source->GetShapeObjectAt(i));
    return input;
}

ShapeAccessImplBase::MergeBatch ShapeAccessImplBase::PrepareMerge(const MergeInput& input) {
    MergeBatch batch;
    batch.HasSource = !input.Source.IsEmpty();
    batch.Filtered = input.Filter.size() == 1;
    if (batch.Filtered) {
        batch.Attribute = std::get<0>(input.Filter.front());
        batch.Value = std::get<1>(input.Filter.front());
    }
    if (!batch.HasSource)
        return batch;
    // The owner changes the source's shapes, values and columns under its lock.
    LayerLock lock(*input.Source);
    if (input.Source->GetStructureVersion() != input.Version) {
        batch.Stale = true;
        return batch;
    }
    batch.Shapes = input.Layout;
    batch.SourceCount = input.SourceCount;
    // The batch is only read and then emptied into the display layer: it stays in its
    // insertion, so its extent and index are never built.
    batch.Shapes->BeginShapeInsertion();
    batch.Shapes->ReserveShapeObjects(input.Shapes.size());
    if (batch.Filtered) {
        // Every source shape whose value contains the text, numbered by key; the first
        // shape of a key in layer order wins. Copied while its memory is at hand.
        batch.KeySet.reserve(input.Shapes.size());
        auto keys = LookAheadOf(
            [&](ShapeObjectImpl* shape) {
                KeyedShape item{shape, KeyOf(shape, input.Identifier, KeyRead::Strict, input.Columns), 0};
                item.Hash = ShapeKeySet::HashOf(item.Key);
                batch.KeySet.Prefetch(item.Hash);
                return item;
            },
            [&](KeyedShape& item) {
                if (batch.KeySet.Insert(std::move(item.Key), item.Hash).second)
                    CopyIntoBatch(*batch.Shapes, item.Shape, input.Slots);
            });
        for (ShapeObjectImpl* shape : input.Shapes) {
            bool matches = false;
            try {
                matches = ValueContains(shape, batch.Attribute, batch.Value, input.Columns);
            } catch (...) {
                keys.Finish();
                throw;
            }
            if (matches)
                keys.Add(shape);
        }
        keys.Finish();
        return batch;
    }
    batch.Keys.reserve(input.Shapes.size());
    for (ShapeObjectImpl* shape : input.Shapes) {
        std::string key = IncrementalKey(shape, input.Identifier, input.Columns);
        CopyIntoBatch(*batch.Shapes, shape, input.Slots);
        batch.Keys.push_back(std::move(key));
    }
    return batch;
}

void ShapeAccessImplBase::ApplyMerge(MergeBatch&& batch) { ApplyMerge(std::move(batch), {}); }

void ShapeAccessImplBase::ApplyMerge(MergeBatch&& batch, const Platform::Threading::ThreadWorker& helper) {
    static constexpr const char* function = "ZR::Spatial::Shape::Services::ShapeAccessImplBase::UpdateLayerShapes";
    // Listed again here, where nothing changes the source meanwhile.
    if (batch.Stale)
        batch = PrepareMerge(TakeMergeInput());
    if (batch.Filtered) {
        ShapeLayerImpl* display = DisplayImpl();
        const ShapeMap selectedBefore = GetSelectedShapesByKey();
        const ShapeKeySet& fresh = batch.KeySet;
        // A batch shape whose key a display shape holds stays out.
        std::vector<bool> shown(fresh.size(), false);
        // Every display shape is read before anything changes, so a failure leaves the
        // display layer as it was.
        const MergeColumns columns = FindMergeColumns(*display, m_identifierAttribute, batch.Attribute);
        std::vector<ShapeObjectImpl*> removed;
        auto keys = LookAheadOf(
            [&](ShapeObjectImpl* shape) {
                KeyedShape item{shape, KeyOf(shape, m_identifierAttribute, KeyRead::Lenient, columns), 0};
                item.Hash = ShapeKeySet::HashOf(item.Key);
                fresh.Prefetch(item.Hash);
                return item;
            },
            [&](KeyedShape& item) {
                const std::size_t found = fresh.Find(item.Key, item.Hash);
                if (found != ShapeKeySet::npos && !shown[found])
                    shown[found] = true;
                else if (!ValueContains(item.Shape, batch.Attribute, batch.Value, columns))
                    removed.push_back(item.Shape);
            });
        const std::uint64_t count = CountOf(display);
        for (std::uint64_t i = 0; i < count; ++i)
            keys.Add(display->GetShapeObjectAt(i));
        keys.Finish();
        // In one pass: the layer renumbers once instead of after each shape; the index is
        // packed once, at the end of the insertion that follows.
        LayerLock lock(*display);
        ShapeRelease release(helper);
        if (!removed.empty())
            display->RemoveShapeObjects(removed, ShapeLayerImpl::IndexAfterRemoval::Cleared, release.Shapes());
        impl::ShapeInsertionScope insertion(*display);
        // The batch's shapes move in as their copies would be inserted.
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (!shown[i])
                positions.push_back(i);
        const std::uint64_t first = CountOf(display);
        display->MoveShapeObjectsFrom(*batch.Shapes, &positions, ShapeLayerImpl::CopyKind::Interface);
        if (!selectedBefore.empty())
            for (std::size_t j = 0; j < positions.size(); ++j)
                if (selectedBefore.count(fresh.Keys()[positions[j]]) != 0)
                    display->SelectShapeObject(display->GetShapeObjectAt(first + j), false);
        // The removed shapes are freed on the helper while the index is packed: nothing
        // else touches the counts they release.
        release.Start(*display, std::move(batch.KeySet));
        insertion.End();
        release.End();
        // The display layer no longer holds the source's first shapes: the next incremental
        // merge reads the whole source again and adds what is not shown.
        m_mergedCount = 0;
        m_addedKeys.clear();
        const MergeColumns shownColumns = FindMergeColumns(*display, m_identifierAttribute, std::string());
        const std::uint64_t shownCount = CountOf(display);
        m_addedKeys.reserve(static_cast<std::size_t>(shownCount));
        for (std::uint64_t i = 0; i < shownCount; ++i)
            m_addedKeys.insert(IncrementalKey(display->GetShapeObjectAt(i), m_identifierAttribute, shownColumns));
        return;
    }
    if (!batch.HasSource) {
        Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Source layer must is null");
        return;
    }
    ShapeLayerImpl* source = SourceImpl();
    ShapeLayerImpl* display = DisplayImpl();
    if (display->GetGeometryType() == 0)
        display->SetGeometryType(source->GetEffectiveGeometryType());
    if (!display->HasSameLayout(source)) {
        Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Layers are not same. Geometry and attributes must match. Also Id attribute must "
                                    "be the same");
        return;
    }
    std::vector<std::size_t> positions;
    positions.reserve(batch.Keys.size());
    for (std::size_t i = 0; i < batch.Keys.size(); ++i) {
        const std::string& key = batch.Keys[i];
        // A key shown already is not shown twice (a source refilled after a clear).
        if (key.empty()) {
            m_addedKeys.insert(key);
            positions.push_back(i);
        } else if (m_addedKeys.insert(key)) {
            positions.push_back(i);
        }
    }
    // The batch's shapes move in as their AddShapeObjectCopy copies would be added.
    display->MoveShapeObjectsFrom(*batch.Shapes, &positions, ShapeLayerImpl::CopyKind::Copy);
    m_mergedCount = batch.SourceCount;
}

void ShapeAccessImplBase::UpdateLayerShapes() { ApplyMerge(PrepareMerge(TakeMergeInput())); }

void ShapeAccessImplBase::ClearLayers() {
    if (!m_sourceLayer.IsEmpty())
        SourceImpl()->RemoveAllShapeObjects();
    if (!m_displayLayer.IsEmpty())
        DisplayImpl()->RemoveAllShapeObjects();
    m_mergedCount = 0;
    m_addedKeys.clear();
}

} // namespace ZR::Spatial::Shape::Services
