/*
 * Wraps one layer so that a test can run code against it and afterwards ask which threads came in.
 * Each overridden layer method opens a Visit on the stack and then passes its arguments unchanged
 * to the wrapped layer. The Visit updates the shared atomic members on entry and lowers the count
 * of open calls on exit. The recorder neither blocks nor serialises callers, so calls that overlap
 * here also overlap in the wrapped layer. The two query methods read the records without opening a
 * Visit, so asking does not change the answer.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <atomic>
#include <thread>

// A layer that forwards every call to an in-memory layer and records whether it was
// called from another thread than the one that made it, or by two threads at once: a
// stand-in for layers that only one thread at a time may read (paging layers).
namespace ZR::Interfaces::Testing {

// A new forwarding method must open its Visit before it touches m_inner, or its calls go
// unrecorded. The override keyword turns a signature that no longer matches the interface into a
// compile error instead of a method that is silently never called.
class SingleReaderLayer final : public Core::impl::ObjectImpl<IShapeLayer> {
public:
    // Construct the layer on the thread that counts as its owner, because m_owner takes the id of
    // the thread running this constructor. The inner layer must not be null: the forwarding
    // methods dereference it without a check.
    explicit SingleReaderLayer(Core::Ptr<IShapeLayer> inner) : m_inner(std::move(inner)) {}

    // Turns a count of calls into yes or no. Nothing resets the count, so one foreign call keeps
    // this true for the life of the object. While workers still run it tells only what has
    // happened so far; join them first for a final answer.
    bool CalledFromOtherThreads() const noexcept { return m_foreign.load() != 0; }
    // Stays true once set. False means that no two calls met during this run, which depends on
    // timing, and does not prove that the callers exclude each other.
    bool CalledConcurrently() const noexcept { return m_overlap.load(); }

    IShapeObject* GetShapeObject(std::int32_t index) override {
        // The Visit needs a name: an unnamed temporary would be destroyed at its semicolon, and
        // the forwarded call would then run outside the counted span.
        const Visit visit(*this);
        // The return value is computed before the local Visit is destroyed, so the whole inner
        // call is counted. What the caller later does with the returned object is not, since the
        // pointer is handed out unwrapped.
        return m_inner->GetShapeObject(index);
    }
    IShapeObject* CreateShapeObject() override {
        const Visit visit(*this);
        return m_inner->CreateShapeObject();
    }
    IShapeObject* CreateShapeObjectFromWkb(const std::uint8_t* wkb, std::uint64_t size) override {
        const Visit visit(*this);
        return m_inner->CreateShapeObjectFromWkb(wkb, size);
    }
    IShapeObject* CreateShapeObjectFromWkt(const char* text, std::uint64_t length) override {
        const Visit visit(*this);
        return m_inner->CreateShapeObjectFromWkt(text, length);
    }
    IShapeObject* CreateShapeObjectFromText(const char* text, std::uint64_t length) override {
        const Visit visit(*this);
        return m_inner->CreateShapeObjectFromText(text, length);
    }
    IShapeObject* AddShapeObjectCopy(IShapeObject* source) override {
        const Visit visit(*this);
        return m_inner->AddShapeObjectCopy(source);
    }
    // The source is passed on as it is. If it is another SingleReaderLayer, calls made on it are
    // recorded in that object, not in this one.
    bool AddShapeObjectsFromShapeLayer(IShapeLayer* source, ::Data::Interfaces::IObjectList** out,
                                       Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->AddShapeObjectsFromShapeLayer(source, out, error);
    }
    // Shape pointers need no translation in either direction: those handed out by this layer are
    // the inner layer's own, so they can be given back here, to ContainsShapeObject or to IndexOf.
    bool RemoveShapeObject(IShapeObject* shape) override {
        const Visit visit(*this);
        return m_inner->RemoveShapeObject(shape);
    }
    bool GetExtent(IBoundingBox3d** out) override {
        const Visit visit(*this);
        return m_inner->GetExtent(out);
    }
    void ClearShapeObjects() override {
        const Visit visit(*this);
        // With no value to return, the Visit ends at the closing brace. It also ends if the inner
        // call throws, so an exception does not leave the layer counted as occupied.
        m_inner->ClearShapeObjects();
    }
    void RecalculateExtent() override {
        const Visit visit(*this);
        m_inner->RecalculateExtent();
    }
    // Plain getters are recorded like the methods that change the layer, because a layer limited
    // to one reader at a time is concerned by reads too.
    std::int32_t GetBaseGeometryType() override {
        const Visit visit(*this);
        return m_inner->GetBaseGeometryType();
    }
    std::int32_t GetGeometryType() override {
        const Visit visit(*this);
        return m_inner->GetGeometryType();
    }
    std::int32_t GetEffectiveGeometryType() override {
        const Visit visit(*this);
        return m_inner->GetEffectiveGeometryType();
    }
    std::int32_t GetEffectiveGeometryTypeWithZ() override {
        const Visit visit(*this);
        return m_inner->GetEffectiveGeometryTypeWithZ();
    }
    std::int32_t GetZFlag() override {
        const Visit visit(*this);
        return m_inner->GetZFlag();
    }
    std::int32_t GetShapeObjectCount() override {
        const Visit visit(*this);
        return m_inner->GetShapeObjectCount();
    }
    std::int32_t GetAttributeCount() override {
        const Visit visit(*this);
        return m_inner->GetAttributeCount();
    }
    // Beginning and ending an insertion are two separate visits, and nothing stays open between
    // them. A call from another thread in that gap is recorded as foreign but not as concurrent.
    bool BeginShapeInsertion(Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->BeginShapeInsertion(error);
    }
    bool EndShapeInsertion(Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->EndShapeInsertion(error);
    }
    IShapeObject* GetShapeObjectAt(std::int32_t index) override {
        const Visit visit(*this);
        return m_inner->GetShapeObjectAt(index);
    }
    std::uint32_t GetShapeObjectsByAttributeValue(IAttributeHeader* header, const ::Data::Structures::_VARIANT* value,
                                                  ::Data::Interfaces::IObjectList** out) override {
        const Visit visit(*this);
        return m_inner->GetShapeObjectsByAttributeValue(header, value, out);
    }
    std::uint32_t GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,
                                               ::Data::Interfaces::IObjectList** out) override {
        const Visit visit(*this);
        return m_inner->GetShapeObjectsInBoundingBox(x1, y1, x2, y2, out);
    }
    ICrs* GetSpareCrs() override {
        const Visit visit(*this);
        return m_inner->GetSpareCrs();
    }
    ICrs* GetSourceCrs() override {
        const Visit visit(*this);
        return m_inner->GetSourceCrs();
    }
    ICrs* GetTargetCrs() override {
        const Visit visit(*this);
        return m_inner->GetTargetCrs();
    }
    bool ContainsShapeObject(IShapeObject* shape) override {
        const Visit visit(*this);
        return m_inner->ContainsShapeObject(shape);
    }
    std::int32_t IndexOf(IShapeObject* shape) override {
        const Visit visit(*this);
        return m_inner->IndexOf(shape);
    }
    void SetSourceCrs(ICrs* crs) override {
        const Visit visit(*this);
        m_inner->SetSourceCrs(crs);
    }
    void SetTargetCrs(ICrs* crs) override {
        const Visit visit(*this);
        m_inner->SetTargetCrs(crs);
    }
    void ChangeShapeType(std::int32_t geometryType) override {
        const Visit visit(*this);
        m_inner->ChangeShapeType(geometryType);
    }
    void RemoveAllAttributes() override {
        const Visit visit(*this);
        m_inner->RemoveAllAttributes();
    }
    IAttributeHeader* AddAttributeHeader(const char* name, std::int32_t valueType, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->AddAttributeHeader(name, valueType, error);
    }
    bool RemoveAttributeHeader(const char* name) override {
        const Visit visit(*this);
        return m_inner->RemoveAttributeHeader(name);
    }
    IAttributeHeader* GetAttributeHeader(const char* name) override {
        const Visit visit(*this);
        return m_inner->GetAttributeHeader(name);
    }
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) override {
        const Visit visit(*this);
        return m_inner->GetAttributeHeaders(out);
    }
    bool ContainsAttribute(const char* name) override {
        const Visit visit(*this);
        return m_inner->ContainsAttribute(name);
    }
    // A call is recorded on entry, so it counts the same whether the inner layer then reports
    // success or failure.
    bool CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->CreateSchema(out, error);
    }
    bool SetAttributeSchema(::Data::Interfaces::ISchema* schema, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->SetAttributeSchema(schema, error);
    }
    bool GetAttributeSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->GetAttributeSchema(out, error);
    }
    // Only the fetching of the pointer is covered; reading the characters happens after the Visit
    // has ended and leaves no trace here.
    const char* GetName() override {
        const Visit visit(*this);
        return m_inner->GetName();
    }
    const char* GetLayerKind() override {
        const Visit visit(*this);
        return m_inner->GetLayerKind();
    }
    const char* GetUuidText() override {
        const Visit visit(*this);
        return m_inner->GetUuidText();
    }
    const char* GetIdentifierName() override {
        const Visit visit(*this);
        return m_inner->GetIdentifierName();
    }
    void SetName(const char* name) override {
        const Visit visit(*this);
        m_inner->SetName(name);
    }
    void SetLayerKind(const char* kind) override {
        const Visit visit(*this);
        m_inner->SetLayerKind(kind);
    }
    void SetUuidText(const char* text) override {
        const Visit visit(*this);
        m_inner->SetUuidText(text);
    }
    void SetIdentifierName(const char* name) override {
        const Visit visit(*this);
        m_inner->SetIdentifierName(name);
    }
    // The copy comes straight from the inner layer and this method puts no recorder around it. A
    // test that wants to watch the copy as well has to wrap it itself.
    void Clone(bool withShapes, IShapeLayer** out) override {
        const Visit visit(*this);
        m_inner->Clone(withShapes, out);
    }
    void HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) override {
        const Visit visit(*this);
        m_inner->HitTestPoint(x, y, out);
    }
    void HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) override {
        const Visit visit(*this);
        m_inner->HitTestBox(x1, y1, x2, y2, out);
    }
    void HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override {
        const Visit visit(*this);
        m_inner->HitTestPolygon(points, count, out);
    }
    void HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override {
        const Visit visit(*this);
        m_inner->HitTestPolyline(points, count, out);
    }
    bool GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes, ::Data::Interfaces::IArray** out,
                               Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->GetIntersectedObjects(shapes, out, error);
    }
    bool ContainsAlias(const char* alias) override {
        const Visit visit(*this);
        return m_inner->ContainsAlias(alias);
    }
    bool AddAlias(IAttributeHeader* header, const char* alias) override {
        const Visit visit(*this);
        return m_inner->AddAlias(header, alias);
    }
    bool RemoveAlias(const char* alias) override {
        const Visit visit(*this);
        return m_inner->RemoveAlias(alias);
    }
    void RemoveAliasesOf(IAttributeHeader* header) override {
        const Visit visit(*this);
        m_inner->RemoveAliasesOf(header);
    }
    void RemoveAllAliases() override {
        const Visit visit(*this);
        m_inner->RemoveAllAliases();
    }
    bool GetAliases(::Data::Interfaces::IObjectList** out) override {
        const Visit visit(*this);
        return m_inner->GetAliases(out);
    }
    bool GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,
                                     Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->GetShapeObjectsByExpression(expression, out, error);
    }
    bool RenameAttributeHeader(const char* oldName, const char* newName, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->RenameAttributeHeader(oldName, newName, error);
    }
    bool SetAttributeHeaderType(const char* name, std::int32_t valueType, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->SetAttributeHeaderType(name, valueType, error);
    }
    IShapeStyle* GetStyle() override {
        const Visit visit(*this);
        return m_inner->GetStyle();
    }
    bool ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->ApplyStyleDocument(document, error);
    }
    bool GetStyleDocument(::Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->GetStyleDocument(out, error);
    }
    bool GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,
                             ::Data::Interfaces::IArray** out, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->GetClosestShapeHits(x, y, z, dx, dy, dz, out, error);
    }
    bool GetShapeObjectsByFilter(IFilter* filter, ::Data::Interfaces::IObjectList** out,
                                 Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->GetShapeObjectsByFilter(filter, out, error);
    }
    bool ColorizeShapesWithColorMap(const char* columnName, IColorMap* colorMap, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->ColorizeShapesWithColorMap(columnName, colorMap, error);
    }
    bool RecolorizeShapes(IColorMap* colorMap, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->RecolorizeShapes(colorMap, error);
    }
    bool ResetShapeDisplay(Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->ResetShapeDisplay(error);
    }
    IShapeHeader* GetShapeHeader() override {
        const Visit visit(*this);
        return m_inner->GetShapeHeader();
    }
    bool ColorizeShapes(const char* columnName, Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->ColorizeShapes(columnName, error);
    }
    bool ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,
                                Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->ColorizeShapesByValues(columnName, values, error);
    }
    bool RefreshColorization(Core::IErrorCode** error) override {
        const Visit visit(*this);
        return m_inner->RefreshColorization(error);
    }

private:
    // Scope guard for one call. It must not be copied: a copy would skip the counting constructor
    // yet still run the destructor, taking m_inside down twice for one entry.
    struct Visit {
        explicit Visit(SingleReaderLayer& layer) : m_layer(layer) {
            // Counts each call, not each thread: with the layer made on thread A, three calls from
            // B give 3, and calls from A add nothing.
            if (std::this_thread::get_id() != m_layer.m_owner)
                m_layer.m_foreign.fetch_add(1);
            // fetch_add returns the value before the increment. The first caller gets 0 and a
            // second one arriving before it leaves gets 1, which sets the flag. A separate load
            // and store could let both see 0. The count ignores thread identity, so a call that
            // re-enters this object from within a forwarded call counts as well.
            if (m_layer.m_inside.fetch_add(1) != 0)
                m_layer.m_overlap.store(true);
        }
        // Without this decrement the next call, even a strictly later one, would find a value
        // other than 0 and be taken for an overlap.
        ~Visit() { m_layer.m_inside.fetch_sub(1); }
        SingleReaderLayer& m_layer;
    };

    Core::Ptr<IShapeLayer> m_inner;
    // Written only during construction, so threads can compare against it without an atomic. A
    // layer handed over to a worker keeps its first owner: the worker's calls are foreign even
    // when they come strictly one at a time.
    std::thread::id m_owner = std::this_thread::get_id();
    std::atomic<int> m_foreign{0};
    // Number of calls currently open, 0 when the layer is idle.
    std::atomic<int> m_inside{0};
    // A flag is enough here, since several threads storing true at once give the same result.
    std::atomic<bool> m_overlap{false};
};

} // namespace ZR::Interfaces::Testing
