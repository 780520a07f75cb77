/*
 * Adapts one expression held in m_solver to the IExpressionSolver interface. The validating
 * methods keep two outcomes apart: a problem in the expression goes out through result while the
 * call returns true, and a failure of the call itself goes through error. The evaluating methods
 * collect values in a local vector and convert them after the solver has finished, so an
 * evaluation that throws leaves the caller's list as it was.
 */
#include "ExpressionSolverImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Variant.h>

#include <stdexcept>
#include <vector>

namespace ZR::Data::impl {

namespace {

using ExpressionSolver::impl::ExpressionValue;
using ExpressionSolver::impl::TokenKind;
using ExpressionSolver::impl::ValueKind;

[[noreturn]] void NotImplemented() { throw std::runtime_error("Function not implemented"); }

// Hands a finding out through the validation's result parameter (null for none).
bool Finding(Core::IErrorCode** result, const std::string& message) {
    Core::CheckOutPointer(result);
    // An empty message leaves *result untouched. Detach gives up the reference, so the caller owns
    // the error object from here on.
    if (!message.empty())
        *result = Core::MakeError(Core::ErrorCodeMessage, message).Detach();
    return true;
}

// A null error gives the empty text, which the validating methods read as "no problem".
std::string MessageOf(const Core::Ptr<Core::IErrorCode>& error) {
    return error ? std::string(error->GetMessage(), error->GetLength()) : std::string();
}

// Number, text and integer results become Double, String and Int64; others are dropped.
void Append(const std::vector<ExpressionValue>& values, ::Data::Interfaces::IVariantList& results) {
    for (const ExpressionValue& value : values) {
        switch (value.Kind) {
        case ValueKind::Number: {
            const ::Data::Variant v(value.Number);
            results.Add(&v);
            break;
        }
        case ValueKind::Text: {
            const auto v = ::Data::Variant::FromString(value.Text);
            results.Add(&v);
            break;
        }
        case ValueKind::Integer: {
            const ::Data::Variant v(value.Integer);
            results.Add(&v);
            break;
        }
        default: break;
        }
    }
}

} // namespace

bool ExpressionSolverImpl::ReservedA(Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { NotImplemented(); });
}

bool ExpressionSolverImpl::ReservedB(Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { NotImplemented(); });
}

bool ExpressionSolverImpl::ReservedC(Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { NotImplemented(); });
}

std::string ExpressionSolverImpl::CheckTable(::Data::Interfaces::ITableHeader* header) const {
    // The checks that need no header come first, and the first problem ends the search, so an
    // expression with several problems reports one of them.
    if (auto error = m_solver.CheckBracketsAndFunctions())
        return MessageOf(error);
    if (!m_solver.GetSyntaxError().empty())
        return m_solver.GetSyntaxError();
    const auto& aliases = m_solver.GetAliasTable();
    for (const auto& token : m_solver.GetTokens()) {
        if (token.Kind == TokenKind::Identifier) {
            // A missing header matters only once a column is named: an expression without
            // identifiers passes with null, while an identifier a gives "Variable a does not have
            // any shape header associated with!".
            if (header == nullptr)
                return "Variable " + token.Text + " does not have any shape header associated with!";
            if (header->GetColumn(token.Text.c_str()) == nullptr) {
                // The name may be null, and building a std::string from a null pointer is
                // undefined, so it is written as empty text.
                const char* name = header->GetName();
                return "Column " + token.Text + " not found in table " + (name != nullptr ? name : "") + "!";
            }
        } else if (token.Kind == TokenKind::FunctionCall) {
            const auto found = aliases.find(token.Text);
            // A name that is listed in the alias table with an empty target counts as missing too.
            if (found == aliases.end() || !found->second)
                return "Function " + token.Text + " does not exists!";
        }
    }
    return {};
}

bool ExpressionSolverImpl::ValidateForTable(::Data::Interfaces::ITableHeader* header, Core::IErrorCode** result,
                                            Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Tested ahead of the check itself, so an unusable out-pointer is reported before any work
        // is done.
        Core::CheckOutPointer(result);
        return Finding(result, CheckTable(header));
    });
}

bool ExpressionSolverImpl::ValidateForLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** result,
                                            Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(result);
        const Platform::Logger::AppResult checked = m_solver.ValidateExpression(layer);
        // The message counts only when Success is false; text that accompanies a success is not
        // taken for a finding.
        return Finding(result, checked.Success ? std::string() : checked.Message);
    });
}

bool ExpressionSolverImpl::Validate(Core::IErrorCode** result, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(result);
        // The order is the one of CheckTable, but without its walk over the tokens, so an unknown
        // column is not noticed here.
        std::string message = MessageOf(m_solver.CheckBracketsAndFunctions());
        if (message.empty())
            message = m_solver.GetSyntaxError();
        return Finding(result, message);
    });
}

bool ExpressionSolverImpl::EvaluateWithoutShape(::Data::Interfaces::IVariantList* results, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(results);
        std::vector<ExpressionValue> values;
        // A problem becomes an exception and thereby a failed call, unlike in EvaluateForShape.
        if (auto problem = m_solver.EvaluateWithoutShape(values))
            throw std::runtime_error(MessageOf(problem));
        Append(values, *results);
        return true;
    });
}

// An evaluation problem is handed out together with the return value true, so a caller has to look
// at *error as well as at the result.
bool ExpressionSolverImpl::EvaluateForShape(ZR::Interfaces::IShapeObject* shape,
                                            ::Data::Interfaces::IVariantList* results, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(results);
        std::vector<ExpressionValue> values;
        Core::Ptr<Core::IErrorCode> problem = m_solver.Evaluate2(shape, values);
        if (problem && error != nullptr) {
            // The problem is the answer: handed out as it is, nothing appended.
            if (*error == nullptr)
                *error = problem.Detach();
            return true;
        }
        Append(values, *results);
        return true;
    });
}

bool ExpressionSolverImpl::GetExpression(::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        // Data_CreateString is given no error parameter, so a failure shows only in the pointer
        // that stayed null.
        if (!text)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
        const std::string& expression = m_solver.GetText();
        text->SetUtf8(expression.data(), expression.size());
        text.MoveTo(out);
        return true;
    });
}

} // namespace ZR::Data::impl
