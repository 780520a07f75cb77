/*
 * Finds out how a value of one type can become another and carries that out. Callers register
 * object conversions with AddConversion, ask FindConversion for a plan and hand the plan with a
 * value to Convert. Plain types are decided by their type numbers and converted by
 * ConvertPlainValue, while object classes are searched as a graph whose edges are the registered
 * conversions. Class names are matched by their last part, through a table from short to full
 * names.
 */
#include <ZR/NodeEngine/TypeConverter.h>

#include <ZR/NodeEngine/PropertySet.h>

#include <deque>
#include <set>

namespace ZR::NodeEngine {

namespace {

// FindConversion relies on the order of these numbers: those below 17 match by number alone, 17
// needs the class name too, and equal numbers from 18 up match whatever the class.
constexpr std::int32_t IObjectType = 17;
constexpr std::int32_t PointerType = 16;

ConversionResult Result(const std::string& className, std::int32_t valueType, bool passThrough, bool flagged,
                        bool primitive) {
    ConversionResult result;
    result.className = className;
    result.valueType = valueType;
    result.passThrough = passThrough;
    result.convertible = true;
    result.flagged = flagged;
    result.primitive = primitive;
    return result;
}

} // namespace

std::string ShortClassName(const std::string& classText) { return PropertySet::SplitString(classText, "::").back(); }

// Leaves out untouched whenever it returns false. A null source is refused, and so are target
// numbers outside 3 to 26.
bool ConvertPlainValue(const Data::Variant& value, std::int32_t targetType, Data::Variant& out) {
    const auto sourceType = static_cast<std::int32_t>(value.GetType());
    if (sourceType == static_cast<std::int32_t>(Data::Structures::ValueType::Null))
        return false;
    // A pointer goes only to a pointer and is copied as it is, so a pair that FindConversion
    // accepts by number, such as 16 to 9, still gives an empty value in Convert.
    if (targetType == PointerType || sourceType == PointerType) {
        if (sourceType != targetType)
            return false;
        out = value;
        return true;
    }
    if (targetType < 3 || targetType > 26)
        return false;
    // The property set converts exactly as the value wrappers do.
    Data::Properties scratch;
    scratch.RegisterProperty("v", "", static_cast<Data::Structures::ValueType>(targetType), "", "", false);
    try {
        scratch.SetValue("v", value);
    } catch (const std::runtime_error&) {
        return false;
    }
    Data::Variant converted = PropertySet::GetValue(scratch, "v");
    // Accepting the value is not enough: what the set stored must really have the target type.
    if (static_cast<std::int32_t>(converted.GetType()) != targetType)
        return false;
    out = std::move(converted);
    return true;
}

namespace impl {

// Conversions run one way, so the reverse needs its own registration. A short name keeps the last
// full name given: after "A::X" and then "B::X", looking up "X" leads to "B::X".
void TypeConverterImpl::AddConversion(const std::string& source, const std::string& target, ConversionFunction convert,
                                      bool flag, const Data::Properties& properties) {
    canonicalNames[ShortClassName(source)] = source;
    canonicalNames[ShortClassName(target)] = target;
    conversions[source].push_back(Conversion{IObjectType, target, std::move(convert), flag, properties});
}

ConversionResult TypeConverterImpl::FindConversion(std::int32_t fromType, const std::string& fromClass,
                                                   std::int32_t toType, const std::string& toClass) const {
    // Counts every search, including those that fail or are answered by the quick rules below.
    m_searches.fetch_add(1);
    // The order of these rules matters, as the first match sets the flags. Identical types pass
    // the value through, and later rules can assume that the number or the class differs.
    if (fromType == toType && fromClass == toClass)
        return Result(toClass, toType, true, false, true);
    if (fromType == toType && fromType < IObjectType)
        return Result(toClass, toType, true, false, true);
    if (convertPrimitives && fromType <= PointerType && toType <= PointerType)
        return Result(toClass, toType, false, false, true);
    if (fromType == IObjectType && fromClass.empty())
        return Result(toClass, toType, true, true, false);
    if (toType == IObjectType && toClass.empty())
        return Result(toClass, IObjectType, true, true, false);
    if (fromType >= 18 && toType >= 18 && fromType == toType)
        return Result(toClass, toType, true, true, true);
    // The result has no steps and isn't a pass-through, so Convert runs an empty loop and returns
    // the value unchanged.
    if (fromType == IObjectType && toType == IObjectType && ShortClassName(toClass) == "IObject")
        return Result(toClass, IObjectType, false, false, false);

    ConversionResult none;
    // From here only the class names count. Both must have appeared in some registration, as
    // source or target, or nothing is found.
    const auto goal = canonicalNames.find(ShortClassName(toClass));
    const auto start = canonicalNames.find(ShortClassName(fromClass));
    if (goal == canonicalNames.end() || start == canonicalNames.end())
        return none;

    struct Entry {
        std::string className;
        std::vector<Conversion> steps;
        bool flagged;
    };
    // Breadth first, so the path with the fewest steps wins, whatever its flags. With A to B and B
    // to C registered, A to C gives two steps.
    std::deque<Entry> queue;
    std::set<std::string> reached{start->second};
    // Flagged starts true and is combined with each step's flag, so one unflagged conversion
    // clears it for the whole path.
    queue.push_back({start->second, {}, true});
    while (!queue.empty()) {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        if (entry.className == goal->second) {
            ConversionResult found;
            found.className = entry.className;
            found.valueType = IObjectType;
            found.passThrough = false;
            found.convertible = true;
            found.flagged = entry.flagged;
            found.primitive = false;
            found.steps = std::move(entry.steps);
            return found;
        }
        const auto next = conversions.find(entry.className);
        if (next == conversions.end())
            continue;
        for (const Conversion& conversion : next->second) {
            // A class is marked when it is queued, so it enters the queue once and circular
            // conversions can't keep the search going.
            if (!reached.insert(conversion.targetClass).second)
                continue;
            Entry step{conversion.targetClass, entry.steps, entry.flagged && conversion.flag};
            step.steps.push_back(conversion);
            queue.push_back(std::move(step));
        }
    }
    return none;
}

// An empty variant means there was no conversion or a plain value could not be converted.
Data::Variant TypeConverterImpl::Convert(const ConversionResult& result, Data::Variant value) const {
    if (!result.convertible)
        return {};
    // Must come before the primitive test: results for equal types set both marks, and the value
    // should then stay as it is.
    if (result.passThrough)
        return value;
    if (result.primitive) {
        Data::Variant out;
        if (ConvertPlainValue(value, result.valueType, out))
            return out;
        return {};
    }
    // Steps run in path order, each taking the previous one's output.
    for (const Conversion& step : result.steps)
        value = step.convert(std::move(value));
    return value;
}

} // namespace impl

TypeConverter CreateTypeConverter() {
    return TypeConverter(Core::Ptr<impl::TypeConverterImpl>::Adopt(new impl::TypeConverterImpl()));
}

} // namespace ZR::NodeEngine
