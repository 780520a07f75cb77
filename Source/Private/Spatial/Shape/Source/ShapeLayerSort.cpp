#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/StringFormat.h>

#include <algorithm>

namespace ZR::Spatial::Shape::impl {

void ShapeLayerImpl::SortShapes(const std::string& name, bool descending) {
    AttributeObject& table = Information().Attributes;
    AttributeHeader* header = table.FindAttribute(name);
    if (header == nullptr)
        Fatal("SortShapes",
              Core::StringFormat("Layer %s does not contain attribute %s", Information().Name.c_str(), name.c_str())
                  .c_str());
    const auto index = static_cast<std::size_t>(table.IndexOf(header));
    // The keys are read once; a shape without a value for the column sorts as Null.
    std::vector<std::pair<::Data::Variant, ShapeObjectImpl*>> keyed;
    keyed.reserve(m_shapes.size());
    for (ShapeObjectImpl* shape : m_shapes)
        keyed.emplace_back(index < shape->Values.size() ? shape->Values[index].Value : ::Data::Variant(), shape);
    // Stable, so equal values keep their order and every run gives the same order.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        return descending ? a.first.Compare(b.first) > 0 : a.first.Compare(b.first) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        m_shapes[i] = keyed[i].second;
        m_shapes[i]->Position = static_cast<std::uint32_t>(i);
    }
}

} // namespace ZR::Spatial::Shape::impl
