// The text form of an ECQL syntax tree, used in failure messages.
#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>

#include <Core/StringFormat.h>

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

namespace ZR::Spatial::Shape::Ecql {

namespace {

// Matching is on the underlying number, so the cases must keep step with the enum's values. A
// number outside 1 to 11, such as 0 or 12, prints as "None".
const char* OperatorText(::Data::ComparisonOperator op) {
    switch (static_cast<std::int32_t>(op)) {
    case 1: return "=";
    case 2: return ">";
    case 3: return "<";
    case 4: return ">=";
    case 5: return "<=";
    case 6: return "Like";
    case 7: return "NotLike";
    case 8: return "<>";
    case 9: return "LikeCaseInsensitive";
    case 10: return "NotLikeCaseInsensitive";
    case 11: return "Contains";
    default: return "None";
    }
}

// One object visits the whole tree: every visit appends to the shared out, and nested expressions
// come back through Print on the same object, so depth and text carry across the recursion.
class Printer : public boost::static_visitor<void> {
public:
    std::string out;

    void Print(const BoolValExpr& expression) {
        // Depth is 1 for a top-level condition, which stays bare, and 2 or more inside another
        // expression, which gets parentheses. In "a = 1 AND (b < 2 OR c IS NULL)" only the OR part
        // is at depth 2.
        const bool nested = ++m_depth >= 2;
        if (nested)
            out += '(';
        for (std::size_t i = 0; i < expression.size(); ++i) {
            if (i > 0)
                out += " OR ";
            const BoolTermExpr& term = expression[i];
            for (std::size_t j = 0; j < term.size(); ++j) {
                if (j > 0)
                    out += " AND ";
                if (term[j].negated)
                    out += "NOT ";
                boost::apply_visitor(*this, term[j].primary);
            }
        }
        if (nested)
            out += ')';
        --m_depth;
    }

    void operator()(const BoolValExpr& expression) { Print(expression); }
    // Predicate is itself a variant, so a second visit is needed to reach the concrete condition.
    void operator()(const Predicate& predicate) { boost::apply_visitor(*this, predicate); }

    void operator()(const ComparisonPredicate& p) { out += p.lhs + " " + OperatorText(p.op) + " " + p.rhs; }
    void operator()(const NullPredicate& p) { out += p.value + " IS " + (p.isNull ? "" : "NOT ") + "NULL"; }
    void operator()(const ExistencePredicate& p) {
        out += p.attribute + " " + (p.exists ? "EXISTS" : "DOES-NOT-EXIST");
    }
    void operator()(const BetweenPredicate& p) {
        out += p.value + " " + (p.positive ? "" : "NOT ") + "BETWEEN " + p.low + " AND " + p.high;
    }
    void operator()(const TemporalPredicate& p) {
        static const char* const words[] = {" BEFORE ", " BEFORE OR DURING ", " DURING ", " AFTER ",
                                            " AFTER OR DURING "};
        // The kind indexes words, so it is range-checked first; outside 0 to 4 a single blank
        // joins value and time.
        out += p.value + (p.kind >= 0 && p.kind <= 4 ? words[p.kind] : " ") + p.time;
    }
    void operator()(const SpatialPredicate& p) {
        // A box prints from its parsed numbers, rounded to two decimals, and its crs as stored:
        // "BBOX(geom, 10.00, 20.00, 30.00, 40.00, 3794)". Other operators print their argument
        // text unchanged.
        if (p.op == "BBOX")
            out += Core::StringFormat("%s(%s, %.2f, %.2f, %.2f, %.2f%s%s)", p.op, p.args, p.bbox.minX, p.bbox.minY,
                                      p.bbox.maxX, p.bbox.maxY, p.crs.empty() ? "" : ", ", p.crs);
        else
            out += p.op + "(" + p.args + ")";
    }
    void operator()(const IdPredicate& p) {
        out += p.attribute + (p.positive ? " IN (" : " NOT IN (");
        // Ids print as held, joined without a blank: ids 1, x and y give "a IN (1,x,y)".
        for (std::size_t i = 0; i < p.ids.size(); ++i)
            out += (i > 0 ? "," : "") + p.ids[i];
        out += ')';
    }
    void operator()(const InPredicate& p) {
        out += p.attribute + (p.positive ? " IN (" : " NOT IN (");
        for (std::size_t i = 0; i < p.values.size(); ++i)
            out += (i > 0 ? "," : "") + p.values[i];
        out += ')';
    }
    void operator()(const IncludeExcludePredicate& p) { out += p.include ? "INCLUDE" : "EXCLUDE"; }

private:
    int m_depth = 0;
};

} // namespace

std::string ToText(const SequenceOfSearchConditions& conditions) {
    Printer printer;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i > 0)
            printer.out += ';';
        printer.Print(conditions[i]);
    }
    // A member of a local is not moved implicitly on return; without the move the text would be
    // copied.
    return std::move(printer.out);
}

} // namespace ZR::Spatial::Shape::Ecql
