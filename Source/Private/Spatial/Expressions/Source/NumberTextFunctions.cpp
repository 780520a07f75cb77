// The built-in functions that do not read the shape: numbers, aggregates, Array,
// texts, the clock and identifiers. Texts are bytes; case changes touch only A-Z and
// a-z, whatever the process locale.
#include <Core/StringFunctions.h>
#include <ZR/Data/ExpressionSolver/ExpressionFunction.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include "BuiltInFunctions.h"

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ZR::Data::ExpressionSolver::impl {

namespace {

// Wraps a callable as a function object and appends it. The kind is fixed at compile time because
// it selects the KindFunction type, and the callable's parameters and result must suit it:
// NumberFromNumbers takes a list of doubles and returns a double.
template <FunctionKind K, class F>
void Add(FunctionList& functions, const char* name, F&& implementation) {
    functions.push_back(std::make_shared<KindFunction<K>>(name, K, std::forward<F>(implementation)));
}

// The first of equal extremes wins; a list without numbers has no extreme.
template <class Better>
std::size_t ExtremePosition(const std::vector<double>& list, const char* name, Better better) {
    // Callers index the list with the result, so position 0 must not be returned for an empty
    // list.
    if (list.empty())
        throw std::invalid_argument(Core::StringFormat("Function %s has no number to compare!", name));
    std::size_t position = 0;
    // Starting at 1 with a strict comparison keeps the first of equals: for 3, 1, 1 the minimum is
    // at position 1. Comparisons with NaN are false, so a later NaN is passed over while one in
    // front stays.
    for (std::size_t i = 1; i < list.size(); ++i)
        if (better(list[i], list[position]))
            position = i;
    return position;
}

// Orders by bytes and returns exactly -1, 0 or 1. If one text begins with the other, the shorter
// comes first: "ab" against "abc" gives -1.
std::int64_t Compare(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    // memcmp promises only the sign of its result, so it is reduced to -1 or 1. It compares
    // unsigned bytes, which puts non-ASCII bytes after all ASCII ones.
    if (bytes != 0)
        return bytes < 0 ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The first byte at or after the offset that starts a UTF-8 character (or the end).
std::size_t CharacterStart(const std::string& text, std::size_t offset) {
    // UTF-8 continuation bytes have the form 10xxxxxx, which the mask tests. For the bytes C3 A9,
    // offset 1 moves on to 2.
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        ++offset;
    return offset;
}

// Positions and lengths count bytes, as String.Length does; a character belongs to the
// result when its first byte lies in the range, so UTF-8 text is never cut inside one.
std::string Substring(const std::string& text, std::int32_t start, std::int32_t length) {
    const std::size_t size = text.size();
    std::size_t from = 0;
    std::size_t to = size;
    // With a length, a negative start is taken as 0. A negative length means up to the end of the
    // text.
    if (length >= 0) {
        from = start < 0 ? 0 : static_cast<std::size_t>(start);
        // A start equal to the size is still valid and gives an empty text; only a greater one
        // throws.
        if (from > size)
            throw std::out_of_range("invalid string position");
        // Comparing with size - from avoids an overflowing sum, and the difference cannot wrap
        // because from is at most size here.
        to = static_cast<std::size_t>(length) > size - from ? size : from + static_cast<std::size_t>(length);
    } else {
        // A negative start read as unsigned lies beyond every text.
        from = static_cast<std::size_t>(static_cast<std::int64_t>(start));
        if (from > size)
            throw std::out_of_range("invalid string position");
    }
    // Both ends move by the same rule, so adjoining ranges neither repeat nor lose a character. In
    // the bytes 61 C3 A9 62, start 0 with length 2 gives the first three bytes, and start 2 with
    // length 2 gives only 62.
    from = CharacterStart(text, from);
    to = CharacterStart(text, to);
    return text.substr(from, to - from);
}

std::string Now() {
    Core::Ptr<::Data::Interfaces::IDateTime> now;
    if (!Data_CreateCurrentDateTime(now.GetAddressOf()) || !now)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
    // All fields come from one object, so they belong to the same instant. Zero padding keeps the
    // widths fixed, which lets String.Compare order such texts by time; 5 milliseconds print as
    // 005000000.
    return Core::StringFormat("%04d-%02d-%02dT%02d:%02d:%02d.%09dZ", now->GetYear(), now->GetMonth(), now->GetDay(),
                              now->GetHour(), now->GetMinute(), now->GetSecond(), now->GetNanosecond());
}

std::string NewUuid() {
    ::Data::Structures::_UUID uuid{};
    if (!Data_NewUuid(&uuid))
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    return ::Data::Uuid(uuid).ToString();
}

} // namespace

// Appends to the list without clearing it, so the other groups can share it. The names given here
// are the ones an expression uses.
void AddNumberTextFunctions(FunctionList& functions) {
    using K = FunctionKind;
    // Min and Max read the value at the position that MinIndex and MaxIndex return, so each pair
    // agrees on ties and throws for an empty list.
    Add<K::NumberFromNumbers>(functions, "Min", [](std::vector<double> list) {
        return list[ExtremePosition(list, "Min", [](double a, double b) { return a < b; })];
    });
    Add<K::NumberFromNumbers>(functions, "Max", [](std::vector<double> list) {
        return list[ExtremePosition(list, "Max", [](double a, double b) { return a > b; })];
    });
    Add<K::PositionFromNumbers>(functions, "MinIndex", [](std::vector<double> list) {
        // Positions count from 0.
        return static_cast<std::int32_t>(ExtremePosition(list, "MinIndex", [](double a, double b) { return a < b; }));
    });
    Add<K::PositionFromNumbers>(functions, "MaxIndex", [](std::vector<double> list) {
        return static_cast<std::int32_t>(ExtremePosition(list, "MaxIndex", [](double a, double b) { return a > b; }));
    });
    Add<K::NumberFromNumber>(functions, "Abs", [](double x) { return std::fabs(x); });
    // Angles are in radians, here and in the inverse functions.
    Add<K::NumberFromNumber>(functions, "Sin", [](double x) { return std::sin(x); });
    Add<K::NumberFromNumber>(functions, "Cos", [](double x) { return std::cos(x); });
    Add<K::NumberFromNumber>(functions, "Tan", [](double x) { return std::tan(x); });
    Add<K::NumberFromNumber>(functions, "Asin", [](double x) { return std::asin(x); });
    // Outside the domain the C++ math functions return NaN instead of throwing, as for Acos(2) or
    // Sqrt(-1).
    Add<K::NumberFromNumber>(functions, "Acos", [](double x) { return std::acos(x); });
    // The first argument is y. Taking both signs into account gives the full circle: Atan(1, -1)
    // is about 2.356, where the quotient alone would give -0.785.
    Add<K::NumberFromTwoNumbers>(functions, "Atan", [](double y, double x) { return std::atan2(y, x); });
    Add<K::NumberFromNumber>(functions, "Sqrt", [](double x) { return std::sqrt(x); });
    Add<K::NumberFromNumber>(functions, "Ln", [](double x) { return std::log(x); });
    // Log has base 10 and Ln is the natural logarithm: Log(1000) is 3.
    Add<K::NumberFromNumber>(functions, "Log", [](double x) { return std::log10(x); });
    Add<K::NumberFromNumbers>(functions, "Avg", [](std::vector<double> list) {
        double sum = 0.0;
        for (double x : list)
            sum += x;
        // An empty list divides 0 by 0 and gives NaN, where Min and Max throw. Sum gives 0 and Mul
        // gives 1 for it.
        return sum / static_cast<double>(list.size());
    });
    Add<K::NumberFromNumbers>(functions, "Sum", [](std::vector<double> list) {
        double sum = 0.0;
        for (double x : list)
            sum += x;
        return sum;
    });
    Add<K::NumberFromNumbers>(functions, "Mul", [](std::vector<double> list) {
        double product = 1.0;
        for (double x : list)
            product *= x;
        return product;
    });
    Add<K::NumberFromNumber>(functions, "Identity", [](double x) { return x; });
    Add<K::NumbersFromCountAndNumber>(functions, "Array", [](std::int32_t count, double value) {
        // The negative count is refused before the cast below, which would turn -1 into a huge
        // size.
        if (count < 0)
            throw std::length_error("vector too long");
        // Checked before the vector is built, so an oversized count allocates nothing for its
        // elements.
        if (count > MaxSequenceLength)
            throw std::length_error(Core::StringFormat("Array of %d elements is longer than %lld (MaxSequenceLength)!",
                                                       count, static_cast<long long>(MaxSequenceLength)));
        // Round brackets select the constructor that repeats a value: Array(3, 0.5) is 0.5, 0.5,
        // 0.5, and a count of 0 gives an empty list.
        return std::vector<double>(static_cast<std::size_t>(count), value);
    });

    Add<K::IntegerFromText>(functions, "String.Length",
                            [](const std::string& text) { return static_cast<std::int64_t>(text.size()); });
    Add<K::TextFromText>(functions, "String.ToLower", [](const std::string& text) { return Core::ToLower(text); });
    Add<K::TextFromText>(functions, "String.ToUpper", [](const std::string& text) {
        std::string upper = text;
        for (char& c : upper)
            c = UpperAscii(c);
        return upper;
    });
    Add<K::TextFromText>(functions, "String.Reverse",
                         [](const std::string& text) { return std::string(text.rbegin(), text.rend()); });
    // Joins in argument order without a separator; no texts give an empty text.
    Add<K::TextFromTexts>(functions, "String.Concat", [](std::vector<std::string>& texts) {
        std::string joined;
        for (const std::string& text : texts)
            joined += text;
        return joined;
    });
    Add<K::TextFromTextAndRange>(functions, "String.Substring", Substring);
    Add<K::IntegerFromTwoTexts>(functions, "String.Compare", Compare);
    // Compares lowered copies, so "ABC" and "abc" give 0 and the order of other texts is that of
    // their lower-case bytes.
    Add<K::IntegerFromTwoTexts>(functions, "String.CompareNoCase", [](const std::string& a, const std::string& b) {
        return Compare(Core::ToLower(a), Core::ToLower(b));
    });
    Add<K::IntegerFromTwoTexts>(functions, "String.Equals", [](const std::string& a, const std::string& b) {
        return static_cast<std::int64_t>(a == b ? 1 : 0);
    });
    // Truth values are the integers 1 and 0. An empty second text is found at position 0, so the
    // answer is 1 for it.
    Add<K::IntegerFromTwoTexts>(functions, "String.Contains", [](const std::string& a, const std::string& b) {
        return static_cast<std::int64_t>(a.find(b) != std::string::npos ? 1 : 0);
    });
    Add<K::IntegerFromTwoTexts>(functions, "String.ContainsNoCase", [](const std::string& a, const std::string& b) {
        return static_cast<std::int64_t>(Core::ToLower(a).find(Core::ToLower(b)) != std::string::npos ? 1 : 0);
    });
    // Stops at the first candidate found. No candidates give 0, while an empty candidate gives 1
    // for every text, as in String.Contains.
    Add<K::IntegerFromTextAndTexts>(functions, "String.ContainsAny",
                                    [](const std::string& text, std::vector<std::string>& candidates) {
                                        for (const std::string& candidate : candidates) {
                                            // A candidate longer than the text cannot occur in it,
                                            // so the search is skipped.
                                            if (candidate.size() > text.size())
                                                continue;
                                            if (candidate.empty() || text.find(candidate) != std::string::npos)
                                                return std::int64_t{1};
                                        }
                                        return std::int64_t{0};
                                    });
    Add<K::TextFromNothing>(functions, "DateTime.Now", Now);
    Add<K::TextFromNothing>(functions, "Uuid->New", NewUuid);
}

} // namespace ZR::Data::ExpressionSolver::impl
