#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Spatial/Rules/RuleSolver.h>

#include <array>
#include <string>

namespace ZR::Spatial::Shape {

// A condition the shapes of matching layers must meet, with the texts that explain a
// violation. The compiled objects are owned by the rule.
struct ZR_INTERFACE IRestrictionRule : Core::IObject {
    // Name, description, error text, solution text.
    using Texts = std::array<std::string, 4>;

    virtual const std::string& GetRuleText() const = 0;
    virtual const std::string& GetLayerNamePattern() const = 0;
    virtual const Texts& GetTexts() const = 0;
    // 1 attribute rule, any other value a topology rule.
    virtual int GetRuleType() const = 0;
    // 0 any layer, else the base geometry type (1 point, 2 line, 3 polygon).
    virtual int GetLayerGeometryType() const = 0;
    virtual RuleSolver* GetRuleSolver() = 0;
    virtual void SetTexts(const std::string& name, const std::string& description, const std::string& error,
                          const std::string& solution) = 0;
    virtual void SetRuleText(const std::string& text) = 0;
    virtual void SetRuleType(int type) = 0;
    virtual void SetLayerNamePattern(const std::string& pattern) = 0;
    virtual void SetLayerGeometryType(int type) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetViolationKind(int kind) = 0;
    virtual int GetViolationKind() const = 0;
    virtual const std::string& GetMarkerExpression() const = 0;
    virtual void SetMarkerExpression(const std::string& text) = 0;
    virtual ZR::Data::ExpressionSolver::impl::ExpressionSolver* GetMarkerExpressionSolver() = 0;
};

} // namespace ZR::Spatial::Shape
