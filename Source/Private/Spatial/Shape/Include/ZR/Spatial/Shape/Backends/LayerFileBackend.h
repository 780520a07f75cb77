#pragma once

#include <Core/IObject.h>
#include <Core/ObjectImpl.h>

#include <string>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

namespace ZR::Spatial::Shape::Backends::impl {

// A file back end that fills the in-memory layer directly (the GeoPackage back end);
// the extension table adapts it to GenericShapeLayerIOImpl. No state between calls: callers
// create one per use. Ordinary failures are logged and give false.
class LayerFileBackend : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Reads the whole file into the layer; the layer is emptied first.
    virtual bool Load(const std::string& path, Shape::impl::ShapeLayerImpl& layer) = 0;
    // Writes the layer to the file, replacing what it held of the layer.
    virtual bool Save(const std::string& path, Shape::impl::ShapeLayerImpl& layer) = 0;
    // Adds the layer's shapes to an existing file.
    virtual bool Append(const std::string& path, Shape::impl::ShapeLayerImpl& layer) = 0;
    // True when the path names a file of this back end's kind.
    virtual bool IsFileValid(const std::string& path) = 0;

protected:
    ~LayerFileBackend() override = default;
};

} // namespace ZR::Spatial::Shape::Backends::impl
