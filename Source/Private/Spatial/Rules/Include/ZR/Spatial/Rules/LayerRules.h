#pragma once

#include <Core/Ptr.h>
#include <Platform/AppResult.h>
#include <ZR/Spatial/Rules/IRestrictionRule.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <string>
#include <vector>

// The layer's operations over all its shapes that need rules: finding shapes by a rule
// and checking every shape against the restriction rules that apply to the layer.

namespace ZR::Spatial::Shape {

// Appends the shapes, in layer order, for which the rule (line breaks removed) holds;
// fails with "Empty expression!" or "No shapes found for expression %s".
Platform::Logger::AppResult FindShapes(impl::ShapeLayerImpl& layer, const std::string& text,
                                       std::vector<impl::ShapeObjectImpl*>& shapes);

// The rules whose layer-name pattern and geometry kind fit the layer and that validate
// against it: topology rules first, then attribute rules, each in input order.
bool SelectApplicableRules(impl::ShapeLayerImpl& layer, const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                           std::vector<Core::Ptr<IRestrictionRule>>& selected);

// Checks the rules on the shape and on every shape of its layer whose extent meets the
// shape's extent grown by the distance in x and y (each shape's violations are replaced),
// then makes the linked shapes of each checked shape again. Holds the layer's lock; a
// shape outside any layer is checked alone.
void EvaluateRulesWithNeighbours(impl::ShapeObjectImpl& shape, const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                                 double distance);

// Checks every shape against the applicable rules; each finding is appended as the
// shape's number (from 1), ";" and the finding.
Platform::Logger::AppResult RunAttributeControl(impl::ShapeLayerImpl& layer,
                                                const std::vector<Core::Ptr<IRestrictionRule>>& rules,
                                                std::vector<std::string>& texts);

} // namespace ZR::Spatial::Shape

namespace ZR::Spatial::Shape {

// Fills the columns the attached schema computes (its update expressions) for every
// shape; blanks outside quoted texts are removed first, and an expression that does
// not validate against the layer is skipped. Throws without a schema.
void ApplySchemaExpressions(impl::ShapeLayerImpl& layer);

} // namespace ZR::Spatial::Shape

namespace ZR::Spatial::Shape {

// Lets the shape model evaluate schema expressions and find shapes by rule through
// this module; call once before those operations are used.
void InstallRuleHooks();

} // namespace ZR::Spatial::Shape
