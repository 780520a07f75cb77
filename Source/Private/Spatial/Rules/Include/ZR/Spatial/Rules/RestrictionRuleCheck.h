#pragma once

#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <ZR/Spatial/Rules/IRestrictionRule.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <string>
#include <vector>

namespace ZR::Spatial::Shape {

// Checks the shape against the enabled rules, in order: the shape's violations are
// replaced by one per failed rule, and a one-line summary of each is appended. The
// result succeeds when no enabled rule failed; a null rule throws.
Platform::Logger::AppResult CheckRestrictionRules(impl::ShapeObjectImpl& shape,
                                                  const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                                                  std::vector<std::string>& summaries);

// The report line of one comparison ("\n\t[PASS] [1.00 <= 2.00] (text)").
std::string RuleConditionLine(InequationKind kind, double left, double right, const std::string& text);

} // namespace ZR::Spatial::Shape
