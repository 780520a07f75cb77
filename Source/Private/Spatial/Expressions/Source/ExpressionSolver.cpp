// Compilation of an expression text into tokens, and its validation against a layer.
#include <ZR/Data/ExpressionSolver/ExpressionFunctionImplementator.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Data/ExpressionSolver/Limits.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <ZR/Api/Spatial/ShapeTypes.h>

#include <charconv>
#include <limits>
#include <string_view>

namespace ZR::Data::ExpressionSolver::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Expressions/ExpressionSolver";
// Characters that end the pending text in Tokenise. Operators, brackets and the comma also give a
// token of their own; '=' and ';' only end the text before them.
constexpr std::string_view Delimiters = "/*-+^=();,";
constexpr std::string_view OperatorCharacters = "/*-+^";
constexpr std::string_view Blanks = "\t\n\v\f\r ";

// Digits and points, the first only after the mantissa of a number, as in "1e".
bool EndsInExponentMark(std::string_view text) {
    // Tells whether a following '+' or '-' continues a number. "1e" and "-2.5E" qualify, so "1e-3"
    // stays whole; "x1e" does not, so "x1e-3" is a subtraction.
    if (text.size() < 2 || (text.back() != 'e' && text.back() != 'E'))
        return false;
    text.remove_suffix(1);
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    // At least one digit is required, because ".e" would otherwise count as a mantissa with its
    // exponent mark.
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
           text.find_first_of("0123456789") != std::string_view::npos;
}

// The whole text must fit the pattern, so "2x" is no number and Tokenise goes on to treat it as a
// name. The test is looser than the number reader: "1.2.3" and "." pass here, and ParseNumberToken
// decides what they are worth.
bool IsNumberText(std::string_view text) {
    // An optional sign, then digits, backslashes or points, then an optional exponent.
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i == text.size())
        return false;
    const std::size_t mantissa = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == '\\' || c == '.'))
            break;
    }
    if (i == mantissa)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // An exponent mark without digits spoils the number: "1e" alone becomes an identifier.
        if (i == digits)
            return false;
    }
    return i == text.size();
}

// A minus sign is a sign, not a subtraction, at the start and after an operator, an
// opening bracket or an argument separator.
bool SignPosition(const std::vector<ExpressionToken>& tokens) {
    // The last token decides, so it must be pushed before the sign is looked at. After a number,
    // name, quoted text or closing bracket the minus is a subtraction, as in "(a)-3".
    if (tokens.empty())
        return true;
    const TokenKind kind = tokens.back().Kind;
    return kind == TokenKind::Operator || kind == TokenKind::OpenBracket || kind == TokenKind::Separator;
}

// Splits at the separator outside double-quoted sections; a doubled quote or one
// after a backslash does not open or close a section. Empty pieces are dropped and
// the pieces keep their quotes.
std::vector<std::string> SplitOutsideQuotes(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Both quotes are consumed in one step, so the quoted state stays as it was and the
            // second quote is not examined again.
            if (i + 1 < text.size() && text[i + 1] == '"') {
                current += "\"\"";
                ++i;
                continue;
            }
            if (i == 0 || text[i - 1] != '\\')
                quoted = !quoted;
            current += c;
            continue;
        }
        if (c == separator && !quoted) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next piece
            // is collected.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

// The number of a Number token as the C library's atof reads it, without its locale:
// an optional sign, the leading digits with an optional point and fraction ("1.2.3" is
// 1.2, "." is 0) and an optional exponent.
double ParseNumberToken(std::string_view text) {
    // Ends up just past the longest prefix that reads as a number; whatever follows it is ignored.
    std::size_t end = 0;
    if (end < text.size() && text[end] == '-')
        ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
    }
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        // The exponent counts only if it has a digit. Otherwise the end stays before the 'e' and
        // the mantissa is read alone.
        if (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9') {
            while (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9')
                ++exponent;
            end = exponent;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + end, value);
    if (result.ec == std::errc::result_out_of_range)
        return text.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // A text with no digit to read, such as ".", makes from_chars report an invalid argument and
    // gives 0.
    return result.ec == std::errc() ? value : 0.0;
}

// The message is passed as the argument of "%s" and not as the format, because it can hold parts
// of the user's expression, where a percent sign would be read as a conversion.
Platform::Logger::AppResult Failure(const char* function, std::int32_t line, const std::string& message) {
    return Platform::Logger::AppResult(Platform::Logger::LevelError, function, SourceFile, line, "%s", message);
}

} // namespace

// Prepares all that later runs need, in a fixed order: blanks, tokens, check, then functions and
// numbers. Bad input is stored in SyntaxError or CheckError instead of being thrown. The function
// tables are taken here, so a function registered later is unknown to this solver.
ExpressionSolver::ExpressionSolver(std::string text) {
    const ExpressionFunctionImplementator& registry = ExpressionFunctionImplementator::Instance();
    NameTable = registry.GetNameTable();
    AliasTable = registry.GetAliasTable();
    if (text.size() > MaxExpressionLength) {
        // Kept as given, without tokens: every use reports the limit.
        SyntaxError = Core::StringFormat("Expression is too long: %zu bytes, the limit is %zu (MaxExpressionLength)!",
                                         text.size(), MaxExpressionLength);
        Text = std::move(text) + ";";
        return;
    }
    // The added ';' is the delimiter that makes Tokenise emit the last piece: without it "a+1"
    // would lose its 1.
    Text = NormaliseBlanks(text + ";");
    Tokens = Tokenise(Text, &SyntaxError);
    // Neither the tokens' names nor the tables change, so the check holds for every run.
    CheckError = CheckBracketsAndFunctions();
    // Both lists run parallel to Tokens and share its index. Entries of other token kinds keep
    // their default value, so Kind must be checked before one is used.
    TokenFunctions.resize(Tokens.size());
    TokenNumbers.resize(Tokens.size());
    for (std::size_t i = 0; i < Tokens.size(); ++i) {
        if (Tokens[i].Kind == TokenKind::Number)
            TokenNumbers[i] = ParseNumberToken(Tokens[i].Text);
        if (Tokens[i].Kind != TokenKind::FunctionCall && Tokens[i].Kind != TokenKind::FunctionReference)
            continue;
        // An unknown name leaves the entry at its default. For a call CheckError already reports
        // it; a function reference is not covered by that check.
        if (const auto found = AliasTable.find(Tokens[i].Text); found != AliasTable.end())
            TokenFunctions[i] = found->second;
    }
}

// Removes spaces outside quoted text, even between two names: "a b" becomes "ab". Tokenise relies
// on this, since it does not treat a space as a delimiter.
std::string ExpressionSolver::NormaliseBlanks(std::string_view text) {
    std::string result;
    if (text.find('"') == std::string_view::npos) {
        result.reserve(text.size());
        for (char c : text)
            if (c != ' ')
                result += c;
        return result;
    }
    // Splitting drops the unquoted spaces and joining closes the gaps, so "a b" + c with its
    // quotes becomes "a b"+c and the quoted space survives.
    for (const std::string& piece : SplitOutsideQuotes(text, ' '))
        result += Core::TrimView(piece);
    return result;
}

// Collects characters from start up to a delimiter, emits them as one token by their form, then
// emits the delimiter's own token if it has one. Text after the last delimiter gives no token, so
// the caller must end the text with one. Tokens are returned even when a fault is found.
std::vector<ExpressionToken> ExpressionSolver::Tokenise(std::string_view text, std::string* syntaxError) {
    std::vector<ExpressionToken> tokens;
    // Only the first fault is kept, since later ones may merely follow from it. A caller that does
    // not want the message passes null.
    const auto fault = [&](std::string message) {
        if (syntaxError != nullptr && syntaxError->empty())
            *syntaxError = std::move(message);
    };
    const std::string quoted(text);
    std::int32_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                // The rest of the text gives no token; the fault says where it was lost.
                fault(Core::StringFormat("Bad Expression [%s]: Unterminated quoted text at position %zu!", quoted, i));
                break;
            }
            tokens.push_back({std::string(text.substr(i + 1, close - i - 1)), TokenKind::QuotedText});
            start = close + 1;
            // Jumping to the closing quote keeps delimiters inside the quotes from splitting the
            // text: "a+b" in quotes is one token.
            i = close;
            continue;
        }
        if (Delimiters.find(c) == std::string_view::npos)
            continue;
        const std::string_view pending = text.substr(start, i - start);
        // The sign of an exponent belongs to its number ("1e-3").
        if ((c == '-' || c == '+') && EndsInExponentMark(pending))
            continue;
        // Pending text means the minus follows an operand: in "2-3" it is a subtraction, while in
        // "2*-3" nothing is pending and the last token is '*', so it is a sign.
        if (c == '-' && pending.empty() && SignPosition(tokens)) {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if ((next >= '0' && next <= '9') || next == '.') {
                // A signed number: the sign stays in the token's text.
                start = i;
                continue;
            }
            // A sign before anything else multiplies it by -1, binding tighter than
            // every operator but the power.
            tokens.push_back({"-1", TokenKind::Number});
            tokens.push_back({std::string(1, NegationSymbol), TokenKind::Operator});
            start = i + 1;
            continue;
        }
        // The sign was joined to the number before the '^' was seen, so it is split off again
        // here. "-2^2" gives -1, NegationSymbol, 2, ^, 2, which is -4 and not 4.
        if (c == '^' && pending.size() > 1 && pending.front() == '-' && IsNumberText(pending)) {
            // The power binds tighter than the sign: -2^2 is -(2^2).
            tokens.push_back({"-1", TokenKind::Number});
            tokens.push_back({std::string(1, NegationSymbol), TokenKind::Operator});
            tokens.push_back({std::string(pending.substr(1)), TokenKind::Number});
        } else if (IsNumberText(pending))
            tokens.push_back({std::string(pending), TokenKind::Number});
        else if (!pending.empty()) {
            // A name is a call only if the bracket follows it directly. This test comes before the
            // one for '~', which marks a function passed by name: "~Min" followed by a comma or
            // closing bracket is a reference to Min.
            if (c == '(')
                tokens.push_back({std::string(pending), TokenKind::FunctionCall});
            else if (pending.front() == '~')
                tokens.push_back({std::string(pending.substr(1)), TokenKind::FunctionReference});
            else
                tokens.push_back({std::string(pending), TokenKind::Identifier});
        }
        if (OperatorCharacters.find(c) != std::string_view::npos)
            tokens.push_back({std::string(1, c), TokenKind::Operator});
        else if (c == '(') {
            tokens.push_back({"(", TokenKind::OpenBracket});
            // The fault is noted but the scan goes on, so the bracket counts stay complete for
            // CheckBracketsAndFunctions.
            if (++depth > MaxNestingDepth)
                fault(Core::StringFormat("Bad Expression [%s]: Brackets nested deeper than %d at position %zu "
                                         "(MaxNestingDepth)!",
                                         quoted, MaxNestingDepth, i));
        } else if (c == ')') {
            tokens.push_back({")", TokenKind::CloseBracket});
            // Catches brackets in the wrong order, which equal counts would hide: "a)+(b" has one
            // of each and passes CheckBracketsAndFunctions.
            if (--depth < 0) {
                fault(Core::StringFormat("Bad Expression [%s]: Closing bracket at position %zu has no opening bracket!",
                                         quoted, i));
                // Back to zero, so that brackets opened later are measured from the outermost
                // level again.
                depth = 0;
            }
        } else if (c == ',')
            tokens.push_back({",", TokenKind::Separator});
        start = i + 1;
    }
    return tokens;
}

// Returns null when nothing is wrong. Brackets are only counted here; their order is left to
// Tokenise. An unknown function is reported before a bracket mismatch, because the loop returns at
// once.
Core::Ptr<Core::IErrorCode> ExpressionSolver::CheckBracketsAndFunctions() const {
    std::size_t open = 0;
    std::size_t close = 0;
    for (const ExpressionToken& token : Tokens) {
        if (token.Kind == TokenKind::OpenBracket)
            ++open;
        else if (token.Kind == TokenKind::CloseBracket)
            ++close;
        else if (token.Kind == TokenKind::FunctionCall) {
            const auto found = AliasTable.find(token.Text);
            // A name entered with a null function counts as missing, so later code may call
            // through the pointer.
            if (found == AliasTable.end() || !found->second)
                return Core::MakeError(
                    Core::ErrorCodeMessage,
                    Core::StringFormat("Function [%s] does not exist! Expression [%s]: Missing ( or )!", token.Text,
                                       Text));
        }
    }
    if (open != close)
        return Core::MakeError(Core::ErrorCodeMessage,
                               Core::StringFormat("Bad Expression [%s]: Missing ( or )!", Text));
    return nullptr;
}

// Turns the text stored by the constructor into an error object, or null if the text was well
// formed. A text over the length limit has no tokens and is reported only through here.
Core::Ptr<Core::IErrorCode> ExpressionSolver::CheckText() const {
    if (SyntaxError.empty())
        return nullptr;
    return Core::MakeError(Core::ErrorCodeMessage, SyntaxError);
}

// A null layer is allowed: an expression without variables can be validated alone. The first
// problem found ends the check.
Platform::Logger::AppResult ExpressionSolver::ValidateExpression(ZR::Interfaces::IShapeLayer* layer) {
    constexpr const char* function = "ZR::Data::ExpressionSolver::impl::ExpressionSolver::ValidateExpression";
    ZR::Interfaces::IShapeHeader* header = layer != nullptr ? layer->GetShapeHeader() : nullptr;
    // The bracket check goes first, so its message wins if both apply: an unterminated quote
    // inside an open bracket is reported as a missing bracket.
    Core::Ptr<Core::IErrorCode> error = CheckBracketsAndFunctions();
    if (!error)
        error = CheckText();
    if (error)
        return Failure(function, __LINE__, std::string(error->GetMessage(), error->GetLength()));
    for (const ExpressionToken& token : Tokens) {
        if (token.Kind == TokenKind::Identifier) {
            // No header, from a null layer or a layer without one, means that no variable can be
            // resolved. The geometry test further down is then skipped.
            if (header == nullptr)
                return Failure(function, __LINE__,
                               "Variable " + token.Text + " does not have any shape header associated with!");
            if (header->GetAttributeHeader(token.Text.c_str()) == nullptr) {
                // The name may be null, and adding a null character pointer to a std::string is
                // undefined, hence the fallback to an empty text.
                const char* name = layer->GetName();
                return Failure(function, __LINE__,
                               "Attribute " + token.Text + " not found in layer " + (name ? name : "") + "!");
            }
        } else if (token.Kind == TokenKind::FunctionCall) {
            const auto found = AliasTable.find(token.Text);
            if (found == AliasTable.end() || !found->second)
                return Failure(function, __LINE__, "Function " + token.Text + " does not exists!");
            // Multi-part and Z/M layers take the functions of their base kind.
            if (header != nullptr && !found->second->SupportsGeometryType(
                                         ZR::Api::Spatial::GeometryTypes::BaseKindOf(header->GetGeometryType())))
                return Failure(function, __LINE__,
                               "Function " + token.Text +
                                   " cannot be used on the layer due unsupported geometry type.");
        }
    }
    return Platform::Logger::AppResult(true);
}

} // namespace ZR::Data::ExpressionSolver::impl
