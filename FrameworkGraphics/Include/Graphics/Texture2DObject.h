#pragma once

// A GPU texture made from an image, with its sampler state and shader-resource view, on
// the Direct3D 11 or the OpenGL back end.

#include <Graphics/Interfaces.h>

#include <Core/Ptr.h>

namespace Pixmill {
struct IImage;
}

namespace Graphics {

struct ITexture2DObject : Core::IObject {
    virtual Core::Ptr<ITexture2D> GetTexture() = 0;
    virtual Core::Ptr<ISamplerState> GetSamplerState() = 0;
    virtual Core::Ptr<IShaderResourceView> GetShaderResourceView() = 0;
    virtual std::uint32_t GetWidth() = 0;
    virtual std::uint32_t GetHeight() = 0;
    virtual void SetImage(Core::Ptr<IDeviceContext> context, Pixmill::IImage* image, std::int32_t index) = 0;
};

} // namespace Graphics
