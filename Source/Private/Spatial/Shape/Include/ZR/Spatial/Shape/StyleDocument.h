#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <ZR/Structures/Style.h>

#include <string>

// Layer style documents: the layer style and the styles of the groups of its first
// group-by column as one JSON object {"layer": {"style": ...}, "groups": [...]}.

namespace ZR::Spatial::Shape::impl {

class ShapeLayerImpl;

// The document of the layer's look; groups are written in key order.
Core::Ptr<::Data::Interfaces::IJsonDocument> SaveStyleDocument(ShapeLayerImpl& layer);
// Applies a document: the layer style in place, groups created or updated, then the
// shapes regrouped. Members of other types change nothing.
void LoadStyleDocument(ShapeLayerImpl& layer, ::Data::Interfaces::IJsonDocument* document);

// One symbol record as a sub-style object (compact JSON text).
std::string WriteSubStyle(const Structures::_SYMBOL& symbol);
// Updates a record from a style object given as JSON text; other texts change nothing.
void ReadStyle(const std::string& styleObject, Structures::_STYLE& record);

} // namespace ZR::Spatial::Shape::impl
