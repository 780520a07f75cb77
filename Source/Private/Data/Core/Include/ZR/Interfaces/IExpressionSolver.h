#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Interfaces/IVariantList.h>

namespace ZR::Interfaces {

struct IShapeLayer;
struct IShapeObject;

// One compiled expression of the expression language. Validations succeed when the
// check ran; their finding goes to result (null for a valid expression).
struct ZR_INTERFACE IExpressionSolver : Core::IObject {
    // Always fails with "Function not implemented".
    virtual bool ReservedA(Core::IErrorCode** error) = 0;
    // Every variable a column of the header.
    virtual bool ValidateForTable(::Data::Interfaces::ITableHeader* header, Core::IErrorCode** result,
                                  Core::IErrorCode** error) = 0;
    // Every variable an attribute of the layer, every function fit for its geometry.
    virtual bool ValidateForLayer(IShapeLayer* layer, Core::IErrorCode** result, Core::IErrorCode** error) = 0;
    // Brackets and function names only.
    virtual bool Validate(Core::IErrorCode** result, Core::IErrorCode** error) = 0;
    // Appends the results of an evaluation without a shape.
    virtual bool EvaluateWithoutShape(::Data::Interfaces::IVariantList* results, Core::IErrorCode** error) = 0;
    virtual bool ReservedB(Core::IErrorCode** error) = 0;
    virtual bool ReservedC(Core::IErrorCode** error) = 0;
    // Appends the results for the shape. A problem the evaluation reports (code 0) is
    // handed out through error with the result true, and nothing is appended.
    virtual bool EvaluateForShape(IShapeObject* shape, ::Data::Interfaces::IVariantList* results,
                                  Core::IErrorCode** error) = 0;
    // A new string holding the compiled expression text.
    virtual bool GetExpression(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
