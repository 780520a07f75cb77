// The ECQL grammar (Boost Spirit Qi) and its trace; the whole grammar lives in this
// translation unit.
#include <ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>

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
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::ComparisonPredicate, position, lhs, op, rhs)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::NullPredicate, value, isNull)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::ExistencePredicate, attribute, exists)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::BetweenPredicate, position, value, positive, low, high)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::TemporalPredicate, position, value, kind, time)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::Bbox, minX, minY, maxX, maxY)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::SpatialPredicate, position, op, args, bbox, crs)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::IdPredicate, position, attribute, positive, ids)
BOOST_FUSION_ADAPT_STRUCT(ZR::Spatial::Shape::Ecql::InPredicate, position, attribute, positive, values)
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

// The parse running on this thread: where its text begins, and the furthest point any
// rule reached (the end of a match, or the start of a failed attempt). Where a text
// does not read is that furthest point.
struct Progress {
    Iterator begin;
    std::size_t furthest = 0;
};
thread_local Progress* t_progress = nullptr;

template <class It>
void NoteProgress(const It& at) {
    if (t_progress != nullptr)
        t_progress->furthest = std::max(t_progress->furthest, static_cast<std::size_t>(at - t_progress->begin));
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
        if (state != qi::pre_parse)
            NoteProgress(first);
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

// Characters of a name after its first; a keyword ends where none follows.
auto NameChar() { return Copy(qi::char_("a-zA-Z_0-9:.") | (qi::char_ - qi::char_('\0', '\x7f'))); }

bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == ':' ||
           u == '.' || u >= 0x80;
}

// A word in any letter case (the word given in capitals), after the blanks before it;
// as a keyword not followed by a name character. Spirit's no_case is not used: it
// asserts on bytes from 0x80 up.
class WordParser : public qi::primitive_parser<WordParser> {
public:
    template <class Context, class It>
    struct attribute {
        using type = boost::spirit::unused_type;
    };

    WordParser(const char* word, bool whole) : m_word(word), m_whole(whole) {}

    template <class It, class Context, class Skipper, class Attribute>
    bool parse(It& first, const It& last, Context&, const Skipper& skipper, Attribute&) const {
        qi::skip_over(first, last, skipper);
        It at = first;
        for (const char* c = m_word; *c != '\0'; ++c, ++at) {
            if (at == last)
                return false;
            const char k = *at >= 'a' && *at <= 'z' ? static_cast<char>(*at - 'a' + 'A') : *at;
            if (k != *c)
                return false;
        }
        if (m_whole && at != last && IsNameByte(*at))
            return false;
        first = at;
        return true;
    }

    template <class Context>
    boost::spirit::info what(Context&) const {
        return boost::spirit::info("word", m_word);
    }

private:
    const char* m_word;
    bool m_whole;
};

// A keyword in any letter case, not followed by a name character.
auto Keyword(const char* word) { return Copy(qi::eps >> WordParser(word, true)); }
// A prefix such as "EPSG:" in any letter case.
auto Prefix(const char* word) { return Copy(qi::eps >> WordParser(word, false)); }
// A spatial operator's keyword in any letter case; its value is the keyword.
auto Operator(const char* word) { return Copy(Keyword(word) >> qi::attr(std::string(word))); }

// Semantic action: the position of the parse in its text, counted from 1.
struct Position {
    template <class Context>
    void operator()(const boost::iterator_range<Iterator>& at, Context& context, bool&) const {
        boost::fusion::at_c<0>(context.attributes) =
            t_progress != nullptr ? static_cast<std::size_t>(at.begin() - t_progress->begin) + 1 : 0;
    }
};

// Operands. A name: a letter, "_" or a byte from 0x80 up, then those, digits, ":" and
// "."; the words of the language are no names. A number or an ISO 8601 date-time is a
// literal; a quoted text keeps its quotes, backslashes and doubled quotes as written.
struct ExpressionParser {
    ExpressionParser() {
        using qi::char_;
        using qi::lit;
        const auto digit = Copy(char_("0-9"));
        using qi::repeat;
        const auto high = Copy(char_ - char_('\0', '\x7f'));
        reserved = Keyword("AND") | Keyword("OR") | Keyword("NOT") | Keyword("IS") | Keyword("NULL") |
                   Keyword("BETWEEN") | Keyword("IN") | Keyword("LIKE") | Keyword("ILIKE") | Keyword("EXISTS") |
                   Keyword("DOES-NOT-EXIST") | Keyword("BEFORE") | Keyword("AFTER") | Keyword("DURING") |
                   Keyword("INCLUDE") | Keyword("EXCLUDE");
        name = !reserved >> qi::raw[(char_("a-zA-Z_") | high) >> *NameChar()];
        const auto two = Copy(repeat(2)[digit]);
        const auto zone = Copy(char_("zZ") | (char_("+-") >> two >> -(-lit(':') >> two)));
        const auto clock = Copy(two >> ':' >> two >> -(':' >> two >> -('.' >> +digit)) >> -zone);
        dateTime = qi::raw[repeat(4)[digit] >> '-' >> two >> '-' >> two >> -(char_("tT") >> clock)] >> !NameChar();
        number = qi::raw[-char_("+-") >> ((+digit >> -('.' >> *digit)) | ('.' >> +digit)) >>
                         -(char_("eE") >> -char_("+-") >> +digit)] >>
                 !NameChar();
        quotedString = qi::raw[char_('"') >> *((char_('\\') >> char_) | lit("\"\"") | ~char_('"')) >> char_('"')] |
                       qi::raw[char_('\'') >> *((char_('\\') >> char_) | lit("''") | ~char_('\'')) >> char_('\'')];
        term = qi::hold[dateTime] | qi::hold[number] | name;
        expression = quotedString | term;
        expression.name("ExpressionParser::expression");
        term.name("ExpressionParser::term");
        quotedString.name("ExpressionParser::quotedString");
        name.name("ExpressionParser::name");
        number.name("ExpressionParser::number");
        dateTime.name("ExpressionParser::dateTime");
    }

    qi::rule<Iterator, std::string(), Skipper> expression;
    qi::rule<Iterator, std::string(), Skipper> term;
    qi::rule<Iterator, std::string()> quotedString;
    // Tokens: read without skipping, after the blanks before them.
    qi::rule<Iterator, std::string()> name;
    qi::rule<Iterator, std::string()> number;
    qi::rule<Iterator, std::string()> dateTime;
    qi::rule<Iterator> reserved;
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
        const auto& literal = expressions.dateTime;
        const auto& number_ = expressions.number;

        skipper = char_(" \t\n\v\f\r");
        seqOfSearchConds = searchCond % ';';
        searchCond = qi::eps >> boolValExpr;
        boolValExpr = boolTerm % Keyword("OR");
        boolTerm = boolFact % Keyword("AND");
        boolFact = ((Keyword("NOT") >> attr(true)) | attr(false)) >> boolPrim;
        boolPrim = predicate | (lit('(') >> searchCond >> ')') | (lit('[') >> searchCond >> ']');
        predicate = spatialPredicate | idPredicate | inPredicate | includeExcludePredicate | comparisonPredicate |
                    nullPredicate | existencePredicate | betweenPredicate | temporalPredicate;
        position = qi::raw[qi::eps][Position()];
        // An attribute compared with a value, or a number or date compared with an
        // attribute (the filter builder turns it round).
        comparisonPredicate = qi::hold[position >> attribute >> compOp >> expression] |
                              (position >> (qi::hold[literal] | number_) >> compOp >> attribute);
        compOp = (lit("=") >> attr(Op::Equal)) | (lit("<>") >> attr(Op::NotEqual)) |
                 (lit("<=") >> attr(Op::LessOrEqual)) | (lit(">=") >> attr(Op::GreaterOrEqual)) |
                 (lit("<") >> attr(Op::Less)) | (lit(">") >> attr(Op::Greater));
        nullPredicate = attribute >> Keyword("IS") >> ((Keyword("NOT") >> attr(false)) | attr(true)) >> Keyword("NULL");
        existencePredicate =
            attribute >> ((Keyword("EXISTS") >> attr(true)) | (Keyword("DOES-NOT-EXIST") >> attr(false)));
        betweenPredicate = position >> attribute >> ((Keyword("NOT") >> attr(false)) | attr(true)) >>
                           Keyword("BETWEEN") >> expression >> Keyword("AND") >> expression;
        // hold: a failed alternative gives back the text it had appended.
        temporalPredicate = qi::hold[position >> attribute >> Keyword("BEFORE") >> Keyword("OR") >> Keyword("DURING") >>
                                     attr(1) >> period] |
                            qi::hold[position >> attribute >> Keyword("BEFORE") >> attr(0) >> dateTimeExpression] |
                            qi::hold[position >> attribute >> Keyword("DURING") >> Keyword("OR") >> Keyword("AFTER") >>
                                     attr(4) >> period] |
                            qi::hold[position >> attribute >> Keyword("DURING") >> attr(2) >> period] |
                            qi::hold[position >> attribute >> Keyword("AFTER") >> attr(3) >> dateTimeExpression];
        // A period is quoted: two date-times joined by "/", quotes kept.
        period = qi::lexeme[qi::raw[(char_('\'') >> literal >> '/' >> literal >> char_('\'')) |
                                    (char_('"') >> literal >> '/' >> literal >> char_('"'))]];
        dateTimeExpression =
            literal |
            qi::lexeme[qi::raw[(char_('\'') >> literal >> char_('\'')) | (char_('"') >> literal >> char_('"'))]];
        spatialPredicate = qi::hold[position >> Keyword("BBOX") >> attr(std::string("BBOX")) >> '(' >> attribute >>
                                    ',' >> bbox >> ((lit(',') >> epsg) | attr(std::string())) >> ')'] |
                           (position >> spatialGeometryType >> '(' >> spatialStrExpression >> ')' >> attr(Bbox()) >>
                            attr(std::string()));
        // Spirit's own conversion is off by an ulp for long mantissas: the text it
        // accepts is converted to the nearest double, so printed boxes read back.
        number = qi::as_string[qi::raw[qi::double_]][NearestDouble()];
        bbox = number >> ',' >> number >> ',' >> number >> ',' >> number;
        // An EPSG code, bare or quoted; its digits.
        epsg = qi::lexeme[(lit('\'') >> Prefix("EPSG:") >> strExpression >> '\'') |
                          (lit('"') >> Prefix("EPSG:") >> strExpression >> '"') | (Prefix("EPSG:") >> strExpression)];
        strExpression = -char_('-') >> +char_("0-9");
        // The geometry's name, "," and a geometry in WKT or EWKT (blanks after it kept).
        spatialStrExpression = qi::raw[attribute >> ',' >> wkt >> qi::eps];
        wkt = qi::lexeme[-(Prefix("SRID=") >> -char_('-') >> +char_("0-9") >> ';') >> +char_("a-zA-Z")] >>
              -(Keyword("ZM") | Keyword("Z") | Keyword("M")) >> (Keyword("EMPTY") | wktGroup);
        // Members may be geometries with their own keyword (a GEOMETRYCOLLECTION), so that
        // the geometry reader names a type it does not take.
        wktGroup = '(' >> ((wktMember % ',') | (wktCoordinate % ',')) >> ')';
        wktMember = wktGroup | (qi::lexeme[+char_("a-zA-Z")] >> -(Keyword("ZM") | Keyword("Z") | Keyword("M")) >>
                                (Keyword("EMPTY") | wktGroup));
        wktCoordinate = wktNumber >> wktNumber >> qi::repeat(0, 2)[wktNumber];
        wktNumber = qi::double_;
        idPredicate = position >> attribute >> isNot >> Keyword("IN") >> vectorString;
        // Never reached: idPredicate, before it, reads every list that this reads.
        inPredicate = position >> attribute >> isNot >> Keyword("IN") >> vectorExpression;
        isNot = (Keyword("NOT") >> attr(false)) | attr(true);
        includeExcludePredicate = (Keyword("INCLUDE") >> attr(IncludeExcludePredicate{true})) |
                                  (Keyword("EXCLUDE") >> attr(IncludeExcludePredicate{false}));
        vectorExpression = lit('(') >> (expression % ',') >> ')';
        vectorString = lit('(') >> (quotedString % ',') >> ')';
        // A list value without its quotes; a doubled quote inside reads as one.
        quotedString = qi::hold[qi::lexeme[lit('\'') >> *((lit("''") >> attr('\'')) | ~char_('\'')) >> '\'']] |
                       qi::hold[qi::lexeme[lit('"') >> *((lit("\"\"") >> attr('"')) | ~char_('"')) >> '"']] | string;
        string = expressions.term;
        attribute = expressions.name | expressions.quotedString;

        spatialGeometryType = Operator("EQUALS") | Operator("DISJOINT") | Operator("INTERSECTS") | Operator("TOUCHES") |
                              Operator("CROSSES") | Operator("WITHIN") | Operator("CONTAINS") | Operator("OVERLAPS") |
                              Operator("RELATE");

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
        Name(spatialGeometryType, "spatialGeometryType");
        Name(bbox, "bbox");
        Name(period, "period");
        Name(dateTimeExpression, "dateTimeExpression");
        Name(strExpression, "strExpression");
        Name(spatialStrExpression, "spatialStrExpression");
        Name(wkt, "wkt");
        Name(wktGroup, "wktGroup");
        Name(wktMember, "wktMember");
        Name(wktCoordinate, "wktCoordinate");
        Name(wktNumber, "wktNumber");
        Name(epsg, "epsg");
        Name(isNot, "isNot");
        Name(vectorExpression, "vectorExpression");
        Name(vectorString, "vectorString");
        Name(attribute, "attribute");
        Name(string, "string");
        Name(quotedString, "quotedString");
        Name(position, "position");
        qi::debug(expressions.expression, Trace());
        qi::debug(expressions.term, Trace());
        qi::debug(expressions.quotedString, Trace());
        qi::debug(expressions.name, Trace());
        qi::debug(expressions.number, Trace());
        qi::debug(expressions.dateTime, Trace());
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
    qi::rule<Iterator, std::string(), Skipper> spatialGeometryType;
    qi::rule<Iterator, Bbox(), Skipper> bbox;
    qi::rule<Iterator, double(), Skipper> number;
    qi::rule<Iterator, Expression(), Skipper> period;
    qi::rule<Iterator, Expression(), Skipper> dateTimeExpression;
    qi::rule<Iterator, std::string()> strExpression;
    qi::rule<Iterator, std::string(), Skipper> spatialStrExpression;
    qi::rule<Iterator, Skipper> wkt;
    qi::rule<Iterator, Skipper> wktGroup;
    qi::rule<Iterator, Skipper> wktMember;
    qi::rule<Iterator, Skipper> wktCoordinate;
    qi::rule<Iterator, Skipper> wktNumber;
    qi::rule<Iterator, std::string(), Skipper> epsg;
    qi::rule<Iterator, bool(), Skipper> isNot;
    qi::rule<Iterator, std::vector<Expression>(), Skipper> vectorExpression;
    qi::rule<Iterator, std::vector<std::string>(), Skipper> vectorString;
    qi::rule<Iterator, std::string(), Skipper> attribute;
    qi::rule<Iterator, std::string(), Skipper> string;
    qi::rule<Iterator, std::string(), Skipper> quotedString;
    qi::rule<Iterator, std::size_t(), Skipper> position;
    ExpressionParser expressions;
};

// Bracket nesting of the text, counted over every bracket (quoted ones too): the
// position of the first bracket too deep, or 0.
std::size_t TooDeepAt(const std::string& text) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[') {
            if (++depth > MaxEcqlDepth)
                return i + 1;
        } else if ((c == ')' || c == ']') && depth > 0)
            --depth;
    }
    return 0;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The token at an offset: a quoted text to its closing quote, a run of name, number
// and date characters, or one other character.
std::string TokenAt(const std::string& text, std::size_t at) {
    if (at >= text.size())
        return std::string();
    const char c = text[at];
    std::size_t end = at + 1;
    if (c == '\'' || c == '"') {
        end = text.size();
        for (std::size_t i = at + 1; i < text.size(); ++i)
            if (text[i] == c) {
                if (i + 1 < text.size() && text[i + 1] == c) {
                    ++i;
                    continue;
                }
                end = i + 1;
                break;
            }
    } else {
        const auto word = [](char k) {
            return std::isalnum(static_cast<unsigned char>(k)) != 0 || static_cast<unsigned char>(k) >= 0x80 ||
                   std::strchr("_:.+-", k) != nullptr;
        };
        if (word(c))
            while (end < text.size() && word(text[end]))
                ++end;
        else if ((c == '<' || c == '>' || c == '!') && end < text.size() && (text[end] == '=' || text[end] == '>'))
            ++end;
    }
    constexpr std::size_t Longest = 40;
    return end - at > Longest ? text.substr(at, Longest) + "..." : text.substr(at, end - at);
}

EcqlSyntaxError ErrorAt(const std::string& text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    EcqlSyntaxError error;
    error.position = at + 1;
    error.token = TokenAt(text, at);
    error.message = error.token.empty()
                        ? "unexpected end of text at position " + std::to_string(error.position)
                        : "unexpected \"" + error.token + "\" at position " + std::to_string(error.position);
    return error;
}

} // namespace

bool ParseEcql(const std::string& text, SequenceOfSearchConditions& result, EcqlSyntaxError& error) {
    if (text.size() > MaxEcqlLength) {
        error = EcqlSyntaxError{1, std::string(), "text longer than " + std::to_string(MaxEcqlLength) + " characters"};
        return false;
    }
    if (const std::size_t at = TooDeepAt(text)) {
        error = EcqlSyntaxError{at, "(",
                                "brackets nested deeper than " + std::to_string(MaxEcqlDepth) + " at position " +
                                    std::to_string(at)};
        return false;
    }
    static const EcqlGrammar grammar;
    Iterator first = text.begin();
    const Iterator last = text.end();
    Progress progress{first};
    Progress* const outer = t_progress;
    t_progress = &progress;
    const bool read = grammar.Parse(first, last, result);
    t_progress = outer;
    const std::size_t stopped = static_cast<std::size_t>(first - text.begin());
    // Text after the conditions is an error, not ignored.
    if (read && grammar.SkipBlanks(first, last))
        return true;
    error = ErrorAt(text, std::max(stopped, progress.furthest));
    return false;
}

bool ParseEcql(const std::string& text, SequenceOfSearchConditions& result) {
    EcqlSyntaxError ignored;
    return ParseEcql(text, result, ignored);
}

} // namespace ZR::Spatial::Shape::Ecql
