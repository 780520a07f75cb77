// The ECQL grammar (Boost Spirit Qi) and its trace; the whole grammar lives in this
// translation unit.
#include <ZR/Spatial/Shape/Ecql/Ecql.h>

#include <Core/LogRecord.h>
#include <Platform/Logger.h>

// GCC 12 sees an uninitialised temporary inside boost::function's copy of a rule
// with a semantic action (a false positive in Boost's header).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/proto/deep_copy.hpp>
#include <boost/spirit/home/qi/nonterminal/debug_handler.hpp>
#include <boost/spirit/include/qi.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>

BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::ComparisonPredicate, lhs, op, rhs)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::NullPredicate, value, isNull)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::ExistencePredicate, attribute, exists)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::BetweenPredicate, value, positive, low, high)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::TemporalPredicate, value, kind, time)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::Bbox, minX, minY, maxX, maxY)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::SpatialPredicate, op, args, bbox, crs)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::IdPredicate, attribute, positive, ids)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::InPredicate, attribute, positive, values)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::BoolFactor, negated, primary)

namespace ZR::Spatial::Shape::Ecql {

namespace {

namespace qi = boost::spirit::qi;
using Iterator = std::string::const_iterator;
using Skipper = qi::rule<Iterator>;

// The logger of the trace, looked up once; the level is asked on every rule event.
Platform::Interfaces::IAppLogger* TraceLogger() {
    static const Core::Ptr<Platform::Interfaces::IAppLogger> logger = Platform::Logger::GetAppLogger();
    return logger.GetRaw();
}

bool TraceOn() {
    Platform::Interfaces::IAppLogger* logger = TraceLogger();
    return logger != nullptr && logger->GetLevel() == Platform::Logger::LevelTrace;
}

} // namespace

// One per rule: writes TRY/OK/FAIL lines at DEBUG, indented by the rule's own depth,
// when the logger runs at TRACE. The depth is atomic: parses share the grammar.
class Trace {
public:
    Trace() = default;
    Trace(const Trace& other) : m_depth(other.m_depth.load(std::memory_order_relaxed)) {}
    Trace& operator=(const Trace&) = delete;

    template <class It, class Context, class State>
    void operator()(const It& first, const It& last, const Context&, State state, const std::string& ruleName) const {
        if (!TraceOn())
            return;
        const int depth = std::max(0, m_depth.load(std::memory_order_relaxed));
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        const std::string name = ruleName.empty() ? std::string("<unnamed>") : ruleName;
        std::string message;
        int line = 0;
        switch (state) {
        case qi::pre_parse: {
            const auto available = static_cast<std::size_t>(last - first);
            message =
                indent + "[TRY ] " + name + ": " + std::string(first, first + std::min<std::size_t>(20, available));
            line = 308;
            m_depth.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        case qi::successful_parse:
            m_depth.fetch_sub(1, std::memory_order_relaxed);
            message = indent + "[OK  ] " + name;
            line = 314;
            break;
        case qi::failed_parse:
            m_depth.fetch_sub(1, std::memory_order_relaxed);
            message = indent + "[FAIL] " + name;
            line = 319;
            break;
        default: return;
        }
        Platform::Logger::Log(Platform::Logger::LevelDebug, __PRETTY_FUNCTION__, "Source/Private/Spatial/Shape/Ecql",
                              line, message.c_str());
    }

private:
    mutable std::atomic<int> m_depth{0};
};

namespace {

template <class Expr>
auto Copy(const Expr& expr) {
    return boost::proto::deep_copy(expr);
}

// A keyword: its exact characters, not followed by a name character.
auto Keyword(const char* word) { return Copy(qi::lexeme[qi::lit(word) >> !qi::char_("a-zA-Z_0-9")]); }

struct ExpressionParser {
    ExpressionParser() {
        using qi::char_;
        const auto stop = Copy(char_(" ()[];,'\"<>!=*/"));
        quotedString = qi::raw[char_('"') >> *((char_('\\') >> char_) | ~char_('"')) >> char_('"')] |
                       qi::raw[char_('\'') >> *((char_('\\') >> char_) | ~char_('\'')) >> char_('\'')];
        term = qi::lexeme[+(char_ - stop)];
        expression = quotedString | term;
        expression.name("ExpressionParser::expression");
        term.name("ExpressionParser::term");
        quotedString.name("ExpressionParser::quotedString");
    }

    qi::rule<Iterator, std::string(), Skipper> expression;
    qi::rule<Iterator, std::string(), Skipper> term;
    qi::rule<Iterator, std::string()> quotedString;
};

// Semantic action: the nearest double of a number's text, into the rule's attribute.
struct NearestDouble {
    template <class Context>
    void operator()(const std::string& text, Context& context, bool& pass) const {
        const char* begin = text.data();
        const char* end = begin + text.size();
        if (begin != end && *begin == '+')
            ++begin;
        double value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        pass = error == std::errc() && stop == end;
        boost::fusion::at_c<0>(context.attributes) = value;
    }
};

class EcqlGrammar {
public:
    EcqlGrammar() {
        using qi::attr;
        using qi::char_;
        using qi::lit;
        using Op = ::Data::ComparisonOperator;
        const auto& expression = expressions.expression;
        const auto stop = Copy(char_(" ()[];,'\"<>!=*/"));
        const auto nameChar = Copy(char_("a-zA-Z_0-9"));

        skipper = char_(" \t\n\v\f\r");
        seqOfSearchConds = searchCond % ';';
        searchCond = qi::eps >> boolValExpr;
        boolValExpr = boolTerm % Keyword("OR");
        boolTerm = boolFact % Keyword("AND");
        boolFact = ((Keyword("NOT") >> attr(true)) | attr(false)) >> boolPrim;
        boolPrim = predicate | (lit('(') >> searchCond >> ')') | (lit('[') >> searchCond >> ']');
        predicate = spatialPredicate | idPredicate | inPredicate | includeExcludePredicate | comparisonPredicate |
                    nullPredicate | existencePredicate | betweenPredicate | temporalPredicate;
        comparisonPredicate = expression >> compOp >> expression;
        compOp = (lit("=") >> attr(Op::Equal)) | (lit("<>") >> attr(Op::NotEqual)) |
                 (lit("<=") >> attr(Op::LessOrEqual)) | (lit(">=") >> attr(Op::GreaterOrEqual)) |
                 (lit("<") >> attr(Op::Less)) | (lit(">") >> attr(Op::Greater));
        nullPredicate =
            expression >> Keyword("IS") >> ((Keyword("NOT") >> attr(false)) | attr(true)) >> Keyword("NULL");
        existencePredicate =
            expression >> ((Keyword("EXISTS") >> attr(true)) | (Keyword("DOES-NOT-EXIST") >> attr(false)));
        betweenPredicate = expression >> ((Keyword("NOT") >> attr(false)) | attr(true)) >> Keyword("BETWEEN") >>
                           expression >> Keyword("AND") >> expression;
        // hold: a failed alternative gives back the text it had appended.
        temporalPredicate =
            qi::hold[expression >> Keyword("BEFORE") >> Keyword("OR") >> Keyword("DURING") >> attr(1) >> period] |
            qi::hold[expression >> Keyword("BEFORE") >> attr(0) >> dateTimeExpression] |
            qi::hold[expression >> Keyword("DURING") >> Keyword("OR") >> Keyword("AFTER") >> attr(4) >> period] |
            qi::hold[expression >> Keyword("DURING") >> attr(2) >> period] |
            qi::hold[expression >> Keyword("AFTER") >> attr(3) >> dateTimeExpression];
        period = qi::eps >> expression;
        dateTimeExpression = qi::eps >> expression;
        spatialPredicate = qi::hold[qi::lexeme[qi::string("BBOX") >> !nameChar] >> '(' >> strExpression >> ',' >>
                                    bbox >> ((lit(',') >> epsg) | attr(std::string())) >> ')'] |
                           (qi::lexeme[spatialGeometryType >> !nameChar] >> '(' >> spatialStrExpression >> ')' >>
                            attr(Bbox()) >> attr(std::string()));
        // Spirit's own conversion is off by an ulp for long mantissas: the text it
        // accepts is converted to the nearest double, so printed boxes read back.
        number = qi::as_string[qi::raw[qi::double_]][NearestDouble()];
        bbox = number >> ',' >> number >> ',' >> number >> ',' >> number;
        epsg = (lit("epsg:") | lit("EPSG:")) >> strExpression;
        strExpression = +char_("a-zA-Z_0-9'");
        spatialStrExpression = qi::raw[*(~char_("()") | (lit('(') >> spatialStrExpression >> ')'))];
        idPredicate = attribute >> isNot >> Keyword("IN") >> vectorString;
        // The name is read like strExpression: the form never completes, lists are
        // read by idPredicate.
        inPredicate = strExpression >> isNot >> Keyword("IN") >> vectorExpression;
        isNot = (Keyword("NOT") >> attr(false)) | attr(true);
        includeExcludePredicate = (Keyword("INCLUDE") >> attr(IncludeExcludePredicate{true})) |
                                  (Keyword("EXCLUDE") >> attr(IncludeExcludePredicate{false}));
        vectorExpression = lit('(') >> (expression % ',') >> ')';
        vectorString = lit('(') >> (quotedString % ',') >> ')';
        quotedString = qi::hold[lit('"') >> string >> '"'] | qi::hold[lit('\'') >> string >> '\''] | string;
        string = qi::lexeme[+(char_ - stop)];
        attribute = qi::lexeme[+(char_ - stop)];

        for (const char* op :
             {"EQUALS", "DISJOINT", "INTERSECTS", "TOUCHES", "CROSSES", "WITHIN", "CONTAINS", "OVERLAPS", "RELATE"})
            spatialGeometryType.add(op, op);

        Name(seqOfSearchConds, "seqOfSearchConds");
        Name(searchCond, "searchCond");
        Name(boolValExpr, "boolValExpr");
        Name(boolTerm, "boolTerm");
        Name(boolFact, "boolFact");
        Name(boolPrim, "boolPrim");
        Name(predicate, "predicate");
        Name(comparisonPredicate, "comparisonPredicate");
        Name(nullPredicate, "nullPredicate");
        Name(existencePredicate, "existencePredicate");
        Name(betweenPredicate, "betweenPredicate");
        Name(temporalPredicate, "temporalPredicate");
        Name(spatialPredicate, "spatialPredicate");
        Name(idPredicate, "idPredicate");
        Name(inPredicate, "inPredicate");
        Name(includeExcludePredicate, "includeExcludePredicate");
        Name(compOp, "compOp");
        Name(bbox, "bbox");
        Name(period, "period");
        Name(dateTimeExpression, "dateTimeExpression");
        Name(strExpression, "strExpression");
        Name(spatialStrExpression, "spatialStrExpression");
        Name(epsg, "epsg");
        Name(isNot, "isNot");
        Name(vectorExpression, "vectorExpression");
        Name(vectorString, "vectorString");
        Name(attribute, "attribute");
        Name(string, "string");
        Name(quotedString, "quotedString");
        qi::debug(expressions.expression, Trace());
        qi::debug(expressions.term, Trace());
        qi::debug(expressions.quotedString, Trace());
    }

    bool Parse(Iterator& first, Iterator last, SequenceOfSearchConditions& result) const {
        return qi::phrase_parse(first, last, seqOfSearchConds, skipper, result);
    }

    bool SkipBlanks(Iterator& first, Iterator last) const {
        qi::parse(first, last, *skipper);
        return first == last;
    }

private:
    template <class Rule>
    static void Name(Rule& rule, const char* name) {
        rule.name(name);
        qi::debug(rule, Trace());
    }

    Skipper skipper;
    qi::rule<Iterator, SequenceOfSearchConditions(), Skipper> seqOfSearchConds;
    qi::rule<Iterator, BoolValExpr(), Skipper> searchCond;
    qi::rule<Iterator, BoolValExpr(), Skipper> boolValExpr;
    qi::rule<Iterator, BoolTermExpr(), Skipper> boolTerm;
    qi::rule<Iterator, BoolFactor(), Skipper> boolFact;
    qi::rule<Iterator, Primary(), Skipper> boolPrim;
    qi::rule<Iterator, Predicate(), Skipper> predicate;
    qi::rule<Iterator, ComparisonPredicate(), Skipper> comparisonPredicate;
    qi::rule<Iterator, NullPredicate(), Skipper> nullPredicate;
    qi::rule<Iterator, ExistencePredicate(), Skipper> existencePredicate;
    qi::rule<Iterator, BetweenPredicate(), Skipper> betweenPredicate;
    qi::rule<Iterator, TemporalPredicate(), Skipper> temporalPredicate;
    qi::rule<Iterator, SpatialPredicate(), Skipper> spatialPredicate;
    qi::rule<Iterator, IdPredicate(), Skipper> idPredicate;
    qi::rule<Iterator, InPredicate(), Skipper> inPredicate;
    qi::rule<Iterator, IncludeExcludePredicate(), Skipper> includeExcludePredicate;
    qi::rule<Iterator, ::Data::ComparisonOperator(), Skipper> compOp;
    qi::symbols<char, std::string> spatialGeometryType;
    qi::rule<Iterator, Bbox(), Skipper> bbox;
    qi::rule<Iterator, double(), Skipper> number;
    qi::rule<Iterator, Expression(), Skipper> period;
    qi::rule<Iterator, Expression(), Skipper> dateTimeExpression;
    qi::rule<Iterator, std::string(), Skipper> strExpression;
    qi::rule<Iterator, std::string(), Skipper> spatialStrExpression;
    qi::rule<Iterator, std::string(), Skipper> epsg;
    qi::rule<Iterator, bool(), Skipper> isNot;
    qi::rule<Iterator, std::vector<Expression>(), Skipper> vectorExpression;
    qi::rule<Iterator, std::vector<std::string>(), Skipper> vectorString;
    qi::rule<Iterator, std::string(), Skipper> attribute;
    qi::rule<Iterator, std::string(), Skipper> string;
    qi::rule<Iterator, std::string(), Skipper> quotedString;
    ExpressionParser expressions;
};

// Bracket nesting of the text, counted over every bracket (quoted ones too).
bool WithinDepth(const std::string& text) {
    std::size_t depth = 0;
    for (const char c : text) {
        if (c == '(' || c == '[') {
            if (++depth > MaxEcqlDepth)
                return false;
        } else if ((c == ')' || c == ']') && depth > 0)
            --depth;
    }
    return true;
}

} // namespace

bool ParseEcql(const std::string& text, SequenceOfSearchConditions& result) {
    if (text.size() > MaxEcqlLength || !WithinDepth(text))
        return false;
    static const EcqlGrammar grammar;
    Iterator first = text.begin();
    const Iterator last = text.end();
    if (!grammar.Parse(first, last, result))
        return false;
    // Text after the conditions is an error, not ignored.
    return grammar.SkipBlanks(first, last);
}

} // namespace ZR::Spatial::Shape::Ecql
