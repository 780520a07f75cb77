/*
 * Hands expression solvers to callers of the library, with the arguments checked inside
 * Core::CallBoundary before an object is made.
 */
#include <ZR/Data/Exports.h>

#include "ExpressionSolverImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

#include <stdexcept>

ZR_EXPORT bool ZRData_CreateExpressionSolver(const char* expression, ZR::Interfaces::IExpressionSolver** out,
                                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(expression);
        Core::CheckOutPointer(out);
        // The solver's constructor takes a std::string by value, so it keeps its own copy and the
        // caller may release the expression's buffer after the call.
        Core::Ptr<ZR::Interfaces::IExpressionSolver>(Core::MakeObject<ZR::Data::impl::ExpressionSolverImpl>(expression))
            .MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_FilterTableByExpressionString(Data::Interfaces::ITable* table, const char* expression,
                                                    Data::Interfaces::ITable** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> bool {
        Core::CheckNotNull(table);
        Core::CheckNotNull(expression);
        Core::CheckOutPointer(out);
        throw std::runtime_error("Function not implemented");
    });
}
