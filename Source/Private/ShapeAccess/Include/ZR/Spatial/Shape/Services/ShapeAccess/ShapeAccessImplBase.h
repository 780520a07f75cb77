#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/IShapeAccess.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeKeySet.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::Services {

// The part of every source that does not depend on where shapes come from: the two
// layers, the attribute filter, the shape limit and the merge from the source layer
// into the display layer.
//
// A merge runs in two steps: TakeMergeInput lists the source's shapes (the source's
// thread), PrepareMerge reads only those, under the source's lock, and copies what the
// display layer needs into a detached batch (any thread); ApplyMerge changes the display
// layer (only the thread that made the source). UpdateLayerShapes runs both. A batch whose
// source lost shapes or changed its columns after they were listed is stale: ApplyMerge
// merges again on its own thread.
class ShapeAccessImplBase : public Core::impl::ObjectImpl<IShapeAccess> {
public:
    using AttributeFilter = std::vector<std::tuple<std::string, std::string>>;

    ShapeLayer GetDisplayLayer() override;
    void SetAttributeFilter(const std::string& attribute, const std::string& value) override;
    std::vector<impl::ShapeObjectImpl*> GetSelectedShapes() override;
    ShapeMap GetSelectedShapesByKey() override;
    void SelectShapesByKey(std::unordered_set<std::string> keys) override;
    std::string GetAttributeText(int index, const std::string& attribute) override;
    std::vector<std::string> GetAttributeNames() override;
    std::vector<std::string> GetFilterAttributeNames() override;
    void SetColor(Geometry::Color4<float> color) override;
    std::uint64_t GetShapeCount() override;
    void SetClearOnUpdate(bool clear) override { m_clearOnUpdate = clear; }
    void SetShapeLimit(int limit) override;
    void SetTargetCrs(Crs crs) override;
    bool IsLoading() override { return m_loading; }
    void CancelLoad() override { m_loading = false; }
    ShapeMap GetShapesByAttribute(ShapeLayer layer, std::string attribute, std::string value) override;
    void VisitLayerShapes(ShapeLayer layer, std::string attribute, ::Data::Variant value) override;
    void UpdateLayerShapes() override;

    int GetShapeLimit() const noexcept { return m_shapeLimit; }
    const Box2& GetCurrentBox() const noexcept { return m_currentBox; }
    std::uint64_t GetMergedCount() const noexcept { return m_mergedCount; }

    // The columns a merge reads of a layer's shapes, found once by name (npos: none). A
    // shape of other layer information is read by name.
    struct MergeColumns {
        const impl::MutableShapeLayerInformationImpl* Information = nullptr;
        const impl::ShapeLayerImpl* Layer = nullptr;
        // The layer's identifier column (the shape's identifier value).
        std::size_t Id = std::string::npos;
        // The column of the source's identifier attribute, and whether the layer has a
        // header of that name.
        std::size_t Key = std::string::npos;
        bool HasKeyHeader = false;
        // The column of the filter's attribute.
        std::size_t Filter = std::string::npos;
    };
    static MergeColumns FindMergeColumns(impl::ShapeLayerImpl& layer, const std::string& identifier,
                                         const std::string& filterAttribute);

    // What a merge reads of the source, taken on the source's own thread.
    // Taken on the source's thread: the shapes the merge reads (all for a filtered merge,
    // those after the merged ones otherwise) and the batch's empty layer, so the worker
    // never reads the source's shape list, which its owner may be appending to.
    struct MergeInput {
        MergeColumns Columns;
        Core::Ptr<impl::ShapeLayerImpl> Source;
        Core::Ptr<impl::ShapeLayerImpl> Layout;
        // Per column of the layout, the index of the source's column of its name (npos: none).
        std::vector<std::size_t> Slots;
        std::vector<impl::ShapeObjectImpl*> Shapes;
        std::uint64_t SourceCount = 0;
        // The source's structure version when the shapes were listed.
        std::uint64_t Version = 0;
        AttributeFilter Filter;
        std::uint64_t MergedCount = 0;
        std::string Identifier;
    };
    // Copies of the source shapes a merge adds, with their keys, in a layer of its own.
    struct MergeBatch {
        bool HasSource = false;
        // The listed shapes or columns were no longer the source's: nothing was read.
        bool Stale = false;
        bool Filtered = false;
        std::string Attribute;
        std::string Value;
        Core::Ptr<impl::ShapeLayerImpl> Shapes;
        std::vector<std::string> Keys;
        // Filtered: the keys again, numbered by batch position.
        ShapeKeySet KeySet;
        std::uint64_t SourceCount = 0;
    };

    MergeInput TakeMergeInput() const;
    static MergeBatch PrepareMerge(const MergeInput& input);
    void ApplyMerge(MergeBatch&& batch);
    // The same; a helper thread, where given, frees the shapes a filtered merge removes
    // while the display layer's index is packed.
    void ApplyMerge(MergeBatch&& batch, const Platform::Threading::ThreadWorker& helper);

    // How a shape's key reads its identifier attribute and its "id" property.
    enum class KeyRead {
        Lenient, // a missing attribute gives the empty text, a property of any type its text
        Strict   // a missing attribute throws, a property must hold a string
    };
    static std::string ShapeKey(impl::ShapeObjectImpl* shape, const std::string& identifier, KeyRead read);
    // A string as it is, Null as the empty text, other values in their text form.
    static std::string TextOf(const ::Data::Variant& value);

protected:
    ShapeAccessImplBase() = default;
    ~ShapeAccessImplBase() override = default;

    // Empties both layers and forgets what the incremental merge copied.
    void ClearLayers();

    impl::ShapeLayerImpl* SourceImpl() const;
    impl::ShapeLayerImpl* DisplayImpl() const;

    ShapeLayer m_sourceLayer;
    ShapeLayer m_displayLayer;
    Crs m_targetCrs;
    AttributeFilter m_attributeFilter;
    std::string m_identifierAttribute;
    Box2 m_currentBox = Box2::Empty();
    Box2 m_lastRequestedBox = Box2::Empty();
    std::int32_t m_shapeLimit = 1000;
    bool m_clearOnUpdate = false;
    bool m_loading = false;
    std::function<void(ShapeLayer)> m_layerUpdatedCallback;
    ShapeKeySet m_addedKeys;
    std::uint64_t m_mergedCount = 0;
};

} // namespace ZR::Spatial::Shape::Services
