/*
 * Adds computed attributes to a copy of a layer from texts such as "name=expression", and holds
 * the quote-aware splitter that takes these texts apart. Each assignment becomes a new column of
 * type double, filled shape by shape from one solver. Bad syntax and evaluation errors are logged
 * and skipped, whereas a value that can't be converted or stored ends the whole call with an
 * exception.
 */
#include <ZR/Spatial/Shape/Intersection/AttributeOperations.h>

#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <stdexcept>

namespace ZR::Spatial::Shape::Intersection {

namespace {

constexpr const char* SourceFile = "Private/Spatial/Shape/Intersection/ExpressionAssignment";

using ZR::Data::ExpressionSolver::impl::ExpressionValue;
using ZR::Data::ExpressionSolver::impl::ValueKind;

// The first value of an evaluation as a number; texts and missing values fail with
// the value wrapper's conversion error.
double ToNumber(const std::vector<ExpressionValue>& values) {
    ::Data::Variant value;
    // Only the first value counts. An empty list and a value of kind None both leave the variant
    // unset, so they meet the same conversion below.
    if (!values.empty()) {
        const ExpressionValue& first = values.front();
        switch (first.Kind) {
        case ValueKind::Number: value = ::Data::Variant(first.Number); break;
        case ValueKind::Integer: value = ::Data::Variant(first.Integer); break;
        case ValueKind::Text: value = ::Data::Variant::FromString(first.Text); break;
        case ValueKind::None: break;
        }
    }
    return value.ToDouble();
}

} // namespace

Core::Ptr<impl::ShapeLayerImpl> EvaluateExpressions(ZR::Interfaces::IShapeLayer* layer,
                                                    const std::vector<std::string>& assignments) {
    static constexpr const char* function = "ZR::Spatial::Shape::Intersection::EvaluateExpressions";
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    // The work is done on a copy, so the caller's layer gets no new columns.
    const Core::Ptr<ZR::Interfaces::IShapeLayer> copy =
        CopyShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer), true, true, true);
    auto* memory = ZR::Spatial::Shape::AsMemoryLayer(copy.GetRaw());
    if (memory == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::ShapeLayerImpl>());
    Core::Ptr<impl::ShapeLayerImpl> result(memory);

    // Assignments run in order on the same copy, so a later one is evaluated on shapes that
    // already carry the earlier results.
    for (const std::string& assignment : assignments) {
        // "area = width*2" gives "area" and "width*2". A second "=" gives a third piece and is
        // refused, unless it stands in quotes: in area="a=b" the quoted part stays one piece.
        const std::vector<std::string> pieces = ::Data::SplitQuoted(assignment, "=", " ");
        if (pieces.size() != 2) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                        "Expression %s does not satisfy 'attname=expression' syntax!", assignment);
            continue;
        }
        impl::AttributeHeader* header =
            result->AddHeaderObject(pieces[0], static_cast<std::int32_t>(::Data::Structures::ValueType::Double));
        ZR::Data::ExpressionSolver::impl::ExpressionSolver solver(pieces[1]);
        const std::int32_t count = result->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            impl::ShapeObjectImpl* shape = result->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            const auto evaluation = solver.EvaluateToValues(shape);
            if (evaluation.Error) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "%s",
                                            std::string(evaluation.Error->GetMessage(), evaluation.Error->GetLength()));
                // The shape gets no value in this column; the remaining shapes are still
                // evaluated.
                continue;
            }
            const double number = ToNumber(evaluation.Values);
            if (!shape->SetAttributeValue(header, ::Data::Variant(number), true))
                throw std::runtime_error("Value of attribute " + pieces[0] + " was refused by the layer");
        }
    }
    return result;
}

} // namespace ZR::Spatial::Shape::Intersection

namespace Data {

namespace {

bool IsQuoteRecorded(std::string_view text, std::size_t position) {
    // Testing position 0 first keeps the look at the preceding character inside the text.
    return position == 0 || text[position - 1] != '\\';
}

} // namespace

std::vector<std::string> SplitQuoted(std::string_view text, std::string_view delimiter, std::string_view trim) {
    // Positions of the quotes that open or close a quoted section.
    std::vector<std::size_t> quotes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"')
            continue;
        // A doubled quote stands for a quote character within the text, so both are passed over
        // and neither opens nor closes a section. In "a""b" only the outermost two quotes are
        // recorded.
        if (i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
        }
        if (IsQuoteRecorded(text, i))
            quotes.push_back(i);
    }

    std::vector<std::string> pieces;
    // An empty delimiter would be found at every position, so the text is returned whole.
    if (delimiter.empty()) {
        pieces.push_back(Core::Trim(text, trim));
        return pieces;
    }
    std::size_t start = 0;
    std::size_t search = 0;
    bool cut = false;
    while (search <= text.size()) {
        const std::size_t p = text.find(delimiter, search);
        if (p == std::string_view::npos)
            break;
        std::size_t before = 0;
        bool quoteAtOrAfter = false;
        for (std::size_t q : quotes) {
            if (q < p)
                ++before;
            else
                quoteAtOrAfter = true;
        }
        // An odd number of quotes before the delimiter means a section is open. It protects the
        // delimiter only if another quote follows; in a="b=c the quote is never closed and the
        // second "=" cuts as well.
        if (before % 2 == 1 && quoteAtOrAfter) {
            // Inside quotes: go on behind the closing quote.
            std::size_t next = text.find('"', p);
            if (next == std::string_view::npos)
                next = text.size() - 1;
            else if (next + 1 < text.size() && text[next + 1] == '"')
                ++next;
            // Moves at least one character forward, so the search can't stall.
            search = next > search ? next : search + 1;
            continue;
        }
        // Empty pieces are dropped: "a==b" gives "a" and "b".
        std::string piece = Core::Trim(text.substr(start, p - start), trim);
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        cut = true;
        start = p + 1;
        search = p + 1;
    }
    if (cut && start <= text.size()) {
        std::string rest = Core::Trim(text.substr(start), trim);
        if (!rest.empty())
            pieces.push_back(std::move(rest));
    }
    // Reached when nothing was cut or all pieces were empty, so the result has at least one
    // element; a lone "=" comes back as "=".
    if (pieces.empty())
        pieces.push_back(Core::Trim(text, trim));
    return pieces;
}

} // namespace Data
