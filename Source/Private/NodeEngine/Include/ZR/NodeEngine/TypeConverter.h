#pragma once

#include <ZR/NodeEngine/Handle.h>

#include <Core/ObjectImpl.h>
#include <Data/Properties.h>
#include <Data/Variant.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ZR::NodeEngine {

using ConversionFunction = std::function<Data::Variant(Data::Variant)>;

struct Conversion {
    std::int32_t valueType = 17;
    std::string targetClass;
    ConversionFunction convert;
    bool flag = false;
    Data::Properties properties;
};

struct ConversionResult {
    std::string className;
    std::int32_t valueType = 0;
    bool passThrough = true;
    bool convertible = false;
    bool flagged = false;
    bool primitive = false;
    std::vector<Conversion> steps;
};

namespace impl {

// Conversions between declared terminal types: plain values directly, others along the
// shortest chain of registered conversions between class texts.
class TypeConverterImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    void AddConversion(const std::string& source, const std::string& target, ConversionFunction convert, bool flag,
                       const Data::Properties& properties);
    ConversionResult FindConversion(std::int32_t fromType, const std::string& fromClass, std::int32_t toType,
                                    const std::string& toClass) const;
    Data::Variant Convert(const ConversionResult& result, Data::Variant value) const;

    // How many searches ran; callers keep a result per edge and convert every value with it.
    std::uint64_t GetSearchCount() const noexcept { return m_searches.load(); }

    std::map<std::string, std::vector<Conversion>> conversions;
    std::map<std::string, std::string> canonicalNames;
    bool convertPrimitives = true;

private:
    mutable std::atomic<std::uint64_t> m_searches{0};
};

} // namespace impl

using TypeConverter = Handle<impl::TypeConverterImpl>;

TypeConverter CreateTypeConverter();

// The last "::" piece of a class text.
std::string ShortClassName(const std::string& classText);

// A plain value converted to another plain value type; false when it does not convert.
bool ConvertPlainValue(const Data::Variant& value, std::int32_t targetType, Data::Variant& out);

} // namespace ZR::NodeEngine
