/*
 * Creates, fills and saves the Direct3D 11 resources behind the graphics interfaces. Constructors
 * translate the library's descriptions into native ones and hold a counted device reference where
 * the object needs the device later. Uploads go through a shared mapping helper and report a
 * removed or busy device as false, while other failures throw. Buffers get their memory at the
 * first write, not in the constructor. An input layout gathers its elements first and is built
 * when Create receives the shader byte code, so elements must be added before that call.
 */
#include "Resources.h"

#include <Graphics/D3D11/Helpers.h>
#include <Graphics/GraphicsHelpers.h>
#include <Graphics/States.h>

#include <Core/ReplaceFile.h>
#include <Core/StringFunctions.h>
#include <Outside/Direct3D/Dxgi.h>
#include <Pixmill/Exports.h>
#include <dx/Prismo.h>

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace Graphics::D3D11::impl {

using GraphicsHelpers::ThrowIfFailed;

ID3D11DeviceContext* NativeContextOf(IDeviceContext* context) {
    return Core::PtrCast<DeviceContextImpl>(context)->GetNativeContext();
}

ID3D11Device* NativeDeviceOf(IGraphicsDevice* device) {
    return Core::PtrCast<ID3DGraphicsDevice>(device)->GetNativeDevice();
}

Usage GetUsageFromDirect3D(D3D11_USAGE usage) {
    // The unsigned cast makes a negative value large, so the one comparison rejects both ends.
    // Values 0 to 3, DEFAULT to STAGING, pass through unchanged.
    const auto value = static_cast<std::uint32_t>(usage);
    if (value > 3)
        GraphicsHelpers::Fail("Graphics::D3D11::impl::GetUsageFromDirect3D", "Unsupported Usage value.");
    return static_cast<Usage>(value);
}

namespace {

// The reason is S_OK while the device works and a failure code once it is lost. The upload methods
// test this first and return false instead of throwing.
bool Removed(ID3D11Device* device) { return device->GetDeviceRemovedReason() < 0; }

// Maps subresource for writing: discarding for dynamic resources, without waiting otherwise.
HRESULT MapForWrite(ID3D11DeviceContext* context, ID3D11Resource* resource, std::uint32_t subresource, bool dynamic,
                    D3D11_MAPPED_SUBRESOURCE& mapped) {
    // Discarding gives fresh memory whose old contents are gone, so the caller has to write all it
    // needs. The other path returns DXGI_ERROR_WAS_STILL_DRAWING when the GPU still uses the
    // resource, and the callers turn that into false.
    return dynamic ? context->Map(resource, subresource, D3D11_MAP_WRITE_DISCARD, 0, &mapped)
                   : context->Map(resource, subresource, D3D11_MAP_WRITE, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped);
}

} // namespace

// --- textures ------------------------------------------------------------------------------

Texture2DImpl::Texture2DImpl(ID3D11Device* device, const Texture2DDescription& description)
    : Texture2DImpl(device, description, nullptr, 0) {}

Texture2DImpl::Texture2DImpl(ID3D11Device* device, const Texture2DDescription& description, const void* data,
                             std::uint32_t rowPitch)
    : m_device(device), m_description(description) {
    Core::CheckNotNull(device);
    m_native.Width = description.Width;
    m_native.Height = description.Height;
    m_native.MipLevels = description.MipLevels;
    // Initial data covers one slice, because Create builds entries for the mip levels of a single
    // slice.
    m_native.ArraySize = data != nullptr ? 1 : description.ArraySize;
    m_native.Format = static_cast<DXGI_FORMAT>(description.Format);
    m_native.SampleDesc = {1, 0};
    m_native.Usage = GetUsage(description.Usage);
    m_native.CPUAccessFlags = GetCpuAccessFlags(description.CpuAccess);
    // Generating mips needs both the shader resource and the render target binding, so the flag
    // and the extra binding go together, for default usage only.
    const bool isDefault = description.Usage == Usage::Default;
    m_native.BindFlags = D3D11_BIND_SHADER_RESOURCE | (isDefault ? D3D11_BIND_RENDER_TARGET : 0u);
    m_native.MiscFlags = isDefault ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0u;
    m_device->AddRef();
    // The destructor does not run when a constructor throws, so the reference just taken is given
    // back here.
    try {
        Create(data, rowPitch);
    } catch (...) {
        m_device->Release();
        throw;
    }
}

// Uses the native description as it stands, so it can carry bind flags that the other constructors
// do not set, such as unordered access. The library's description is derived from it for the
// getters.
Texture2DImpl::Texture2DImpl(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& native)
    : m_device(device), m_native(native) {
    Core::CheckNotNull(device);
    m_description.Width = native.Width;
    m_description.Height = native.Height;
    m_description.MipLevels = native.MipLevels;
    m_description.ArraySize = native.ArraySize;
    m_description.Format = static_cast<PixelFormat>(native.Format);
    m_description.Usage = GetUsageFromDirect3D(native.Usage);
    // The flags are moved bit by bit, since the native bits and the library's bits are separate
    // sets.
    std::uint32_t access = 0;
    if ((native.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0)
        access |= CpuAccessWrite;
    if ((native.CPUAccessFlags & D3D11_CPU_ACCESS_READ) != 0)
        access |= CpuAccessRead;
    m_description.CpuAccess = static_cast<CpuAccessFlags>(access);
    m_device->AddRef();
    try {
        Create(nullptr, 0);
    } catch (...) {
        m_device->Release();
        throw;
    }
}

// The texture already exists, so both descriptions are read back from it and nothing is created.
// The adopted reference is not counted again; the destructor releases it.
Texture2DImpl::Texture2DImpl(ID3D11Device* device, ID3D11Texture2D* adopted) : m_device(device), m_texture(adopted) {
    Core::CheckNotNull(device);
    Core::CheckNotNull(adopted);
    adopted->GetDesc(&m_native);
    m_description.Width = m_native.Width;
    m_description.Height = m_native.Height;
    m_description.MipLevels = m_native.MipLevels;
    m_description.ArraySize = m_native.ArraySize;
    m_description.Format = static_cast<PixelFormat>(m_native.Format);
    m_description.Usage = GetUsageFromDirect3D(m_native.Usage);
    m_device->AddRef();
}

void Texture2DImpl::Create(const void* data, std::uint32_t rowPitch) {
    if (data == nullptr) {
        try {
            // A Prismo exception is turned into the one ThrowIfFailed raises, so creation with and
            // without data fails in the same way for callers.
            Prismo::Check(m_device->CreateTexture2D(&m_native, nullptr, &m_texture));
        } catch (const Prismo::Exception& e) {
            ThrowIfFailed(e.GetResult());
        }
        return;
    }
    // Direct3D reads one entry per mip level. Only the first level's pixels are given: the
    // smaller levels start from the top left of the same rows, until mips are generated.
    std::uint32_t levels = m_native.MipLevels;
    // Zero levels asks Direct3D for the full chain, so its length is counted here. An 8 by 4
    // texture steps through 8, 4, 2, 1 and gets 4 levels.
    if (levels == 0)
        for (std::uint32_t size = std::max(m_native.Width, m_native.Height); size > 0; size >>= 1)
            ++levels;
    // Too few entries would let Direct3D read past the array. At least one entry is kept, so the
    // pointer to the first is valid.
    const std::vector<D3D11_SUBRESOURCE_DATA> initial(std::max(1u, levels), D3D11_SUBRESOURCE_DATA{data, rowPitch, 0});
    ThrowIfFailed(m_device->CreateTexture2D(&m_native, initial.data(), &m_texture));
}

Texture2DImpl::~Texture2DImpl() {
    if (m_texture != nullptr)
        m_texture->Release();
    m_device->Release();
}

// False means nothing was written, because the device is lost or the texture is busy; the caller
// may try again when it was only busy. The data is checked before mapping, so a refusal there
// leaves nothing mapped.
bool Texture2DImpl::SetData(IDeviceContext* context, const void* data, std::size_t length, std::uint32_t subresource) {
    if (Removed(m_device))
        return false;
    ID3D11DeviceContext* native = NativeContextOf(context);
    Core::CheckNotNull(data);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT result = MapForWrite(native, m_texture, subresource, m_description.Usage == Usage::Dynamic, mapped);
    if (result == DXGI_ERROR_WAS_STILL_DRAWING)
        return false;
    ThrowIfFailed(result);
    const std::size_t pitch = mapped.RowPitch;
    const std::size_t height = m_native.Height;
    auto* target = static_cast<std::uint8_t*>(mapped.pData);
    const auto* source = static_cast<const std::uint8_t*>(data);
    // The driver may pad rows. With 50 rows of 400 bytes, length is 20000; a mapped pitch of 400
    // allows one copy, while a pitch of 512 gives 25600 and leads to the copy by rows, where row 1
    // goes from source byte 400 to target byte 512.
    if (length == pitch * height) {
        std::memcpy(target, source, length);
    } else {
        // Rows of length / height bytes, each into its own mapped row.
        const std::size_t row = length / height;
        if (pitch < row) {
            // Unmapped before failing, since no later line would do it.
            native->Unmap(m_texture, subresource);
            GraphicsHelpers::Fail("Graphics::D3D11::impl::Texture2DImpl::SetData",
                                  "Source image data row pitch is greater than VRAM row pitch");
        }
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(target + y * pitch, source + y * row, row);
    }
    native->Unmap(m_texture, subresource);
    return true;
}

namespace {

bool IsPngName(const char* path) {
    return Core::EqualsIgnoreCase(std::filesystem::path(path).extension().string(), ".png");
}

// Rows of RGBA (BGRA when swapped) as a PNG, written beside the target and renamed over it.
bool WritePng(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height, bool swap,
              const char* path) {
    // Cairo returns an error surface rather than null, so the status is what tells failure, and
    // destroying the surface is right in either case.
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)),
        &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("The image cannot be made for " + std::string(path));
    // Cairo requires a flush before its pixels are touched directly, and a mark as dirty
    // afterwards.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        // Rows are found by Cairo's stride, which is its own choice; the source rows are tightly
        // packed at width times 4 bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (std::uint32_t x = 0; x < width; ++x, source += 4) {
            // In BGRA memory, byte 2 is red and byte 0 is blue; green and alpha keep their places.
            const std::uint32_t r = source[swap ? 2 : 0], g = source[1], b = source[swap ? 0 : 2], a = source[3];
            // Cairo keeps premultiplied alpha; its PNG writer divides it out again.
            const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            // ARGB32 is a 32-bit value in native byte order, so shifts build it without regard to
            // endianness. Adding 127 rounds to the nearest: colour 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100.
            row[x] = a << 24 | premultiply(r) << 16 | premultiply(g) << 8 | premultiply(b);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    try {
        // The callback's result tells whether the temporary file was written in full. File system
        // errors become false, like a failed write.
        return Core::ReplaceFile(std::filesystem::path(path), [&](const std::filesystem::path& temporary) {
            return cairo_surface_write_to_png(surface.get(), temporary.c_str()) == CAIRO_STATUS_SUCCESS;
        });
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

// Copies the pixels of subresource 0 into memory first, then encodes them, so the texture is not
// mapped during file work. Unsuitable textures throw, while a failed write returns false.
bool Texture2DImpl::SaveToFile(const char* path) {
    Core::CheckNotNull(path);
    const PixelFormat format = m_description.Format;
    if (format != FormatB8G8R8A8 && format != FormatR8G8B8A8)
        throw std::runtime_error("Invalid texture format! Must be B8G8R8A8_UNORM or R8G8B8A8_UNORM");
    // The native flags are tested, not the library's description, so this also holds for an
    // adopted texture.
    if ((m_native.CPUAccessFlags & D3D11_CPU_ACCESS_READ) == 0)
        throw std::runtime_error("Texture must be created with read cpu access flag");
    if (m_native.SampleDesc.Count != 1)
        throw std::runtime_error("Texture is multisampled and must be resolved first before data can be read");

    const std::uint32_t width = m_native.Width;
    const std::uint32_t height = m_native.Height;
    // Allocated before mapping, so running out of memory cannot leave the texture mapped.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    {
        ID3D11DeviceContext* immediate = nullptr;
        // This call adds a reference to the context, so each way out of the block has to release
        // it.
        m_device->GetImmediateContext(&immediate);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // No flag against waiting is passed, so the call blocks until the GPU has finished with
        // the texture.
        const HRESULT result = immediate->Map(m_texture, 0, D3D11_MAP_READ, 0, &mapped);
        if (result < 0) {
            immediate->Release();
            ThrowIfFailed(result);
        }
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        if (mapped.RowPitch < row) {
            immediate->Unmap(m_texture, 0);
            immediate->Release();
            throw std::runtime_error("Source image data row pitch is greater than VRAM row pitch");
        }
        // Padding at the end of each mapped row is dropped, which leaves the tightly packed rows
        // the encoders below expect.
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + y * row, static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                        row);
        immediate->Unmap(m_texture, 0);
        immediate->Release();
    }

    const bool swap = format == FormatB8G8R8A8;
    // The extension decides, in any letter case: shot.PNG is written as PNG, and other names get a
    // TIFF.
    if (IsPngName(path))
        return WritePng(pixels, width, height, swap, path);

    Core::Ptr<Pixmill::ITiffImage> image;
    if (!CreateTiffImage(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 4,
                         image.GetAddressOf()) ||
        image.GetRaw() == nullptr)
        throw std::runtime_error("Unsupported PixelDataType specified!");
    // Each target row is asked for by number, so no assumption is made about the image's own row
    // spacing. Unlike the PNG path, colours are stored without premultiplying.
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* target = image->GetData(0, static_cast<std::int32_t>(y));
        if (target == nullptr)
            throw std::runtime_error("Unsupported PixelDataType specified!");
        const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, source += 4, target += 4) {
            target[0] = source[swap ? 2 : 0];
            target[1] = source[1];
            target[2] = source[swap ? 0 : 2];
            target[3] = source[3];
        }
    }
    return image->SaveToFile(path);
}

// --- views and samplers ---------------------------------------------------------------------

ShaderResourceViewImpl::ShaderResourceViewImpl(ID3D11Device* device, IResource* resource, const PixelFormat& format)
    : m_device(device) {
    Core::CheckNotNull(device);
    // The view can be made only over this library's own texture class; a null resource fails the
    // cast too.
    auto* texture = dynamic_cast<Texture2DImpl*>(resource);
    if (texture == nullptr)
        throw std::runtime_error("Invalid IResouce!");
    const std::uint32_t slices = texture->GetDescription()->ArraySize;
    if (slices == 0)
        throw std::runtime_error("Invalid texture description!");
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = static_cast<DXGI_FORMAT>(format);
    // A single slice is viewed as a plain texture, which shaders declare differently from an
    // array. Three slices give an array view of size 3.
    desc.ViewDimension = slices == 1 ? D3D11_SRV_DIMENSION_TEXTURE2D : D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    desc.MostDetailedMip = 0;
    // Minus one stands for all levels from the most detailed one down.
    desc.MipLevels = static_cast<UINT>(-1);
    desc.FirstArraySlice = 0;
    desc.ArraySize = slices == 1 ? 0 : slices;
    ThrowIfFailed(m_device->CreateShaderResourceView(texture->GetNative(), &desc, &m_view));
    // Taken after the view exists, so a throw above leaves no device reference behind.
    m_device->AddRef();
}

ShaderResourceViewImpl::~ShaderResourceViewImpl() {
    if (m_view != nullptr)
        m_view->Release();
    m_device->Release();
}

// Works on textures created with the mip generation flag, which the description constructors set
// for default usage.
void ShaderResourceViewImpl::GenerateMips(IDeviceContext* context) { NativeContextOf(context)->GenerateMips(m_view); }

UnorderedAccessViewImpl::UnorderedAccessViewImpl(Core::Ptr<IGraphicsDevice> device, ITexture2D* texture,
                                                 PixelFormat format) {
    ID3D11Device* native = NativeDeviceOf(device.GetRaw());
    Core::CheckNotNull(native);
    auto* d3d = Core::PtrCast<Texture2DImpl>(texture);
    // Reads the slice count the native texture was really created with.
    const std::uint32_t slices = d3d->GetNativeDescription().ArraySize;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = static_cast<DXGI_FORMAT>(format);
    if (slices > 1) {
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
        // Mip 0, first slice 0, then the number of slices.
        desc.Texture2DArray = {0, 0, slices};
    } else {
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {0};
    }
    // Refusal is not an error here, so users must test GetNative for null. Direct3D refuses, for
    // example, a texture created without the unordered access binding.
    if (native->CreateUnorderedAccessView(d3d->GetNative(), &desc, &m_view) < 0)
        m_view = nullptr;
}

UnorderedAccessViewImpl::~UnorderedAccessViewImpl() {
    if (m_view != nullptr)
        m_view->Release();
}

SamplerStateImpl::SamplerStateImpl(ID3D11Device* device, const SamplerDescription& description)
    : m_device(device), m_description(description) {
    Core::CheckNotNull(device);
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = GetTextureFilter(description.Filter);
    // The address modes are cast directly, so the library's enum has to keep Direct3D's numbers;
    // filter and comparison go through conversion functions.
    desc.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(description.AddressU);
    desc.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(description.AddressV);
    desc.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(description.AddressW);
    // The description's own bias, anisotropy and level range.
    desc.MipLODBias = description.MipLodBias;
    desc.MaxAnisotropy = description.MaxAnisotropy;
    desc.ComparisonFunc = GetComparisonFunc(description.Comparison);
    for (int i = 0; i < 4; ++i)
        desc.BorderColor[i] = description.BorderColor[i];
    desc.MinLOD = description.MinLod;
    desc.MaxLOD = description.MaxLod;
    ThrowIfFailed(m_device->CreateSamplerState(&desc, &m_sampler));
    // As in the view above, the reference follows the step that can throw.
    m_device->AddRef();
}

SamplerStateImpl::~SamplerStateImpl() {
    if (m_sampler != nullptr)
        m_sampler->Release();
    m_device->Release();
}

// --- buffers --------------------------------------------------------------------------------

BufferImpl::BufferImpl(ID3D11Device* device, const Usage& usage, const CpuAccessFlags& access, std::uint32_t bindFlags)
    : m_device(device) {
    Core::CheckNotNull(device);
    // No native buffer exists yet. Zero width and a null buffer make the first write create one,
    // and GetNative returns null until then.
    m_desc.ByteWidth = 0;
    m_desc.Usage = GetUsage(usage);
    m_desc.BindFlags = bindFlags;
    m_desc.CPUAccessFlags = GetCpuAccessFlags(access);
    m_desc.MiscFlags = 0;
    m_desc.StructureByteStride = 0;
    m_device->AddRef();
}

BufferImpl::~BufferImpl() {
    if (m_buffer != nullptr)
        m_buffer->Release();
    m_device->Release();
}

// Replaces the buffer, so earlier pointers from GetNative no longer refer to the current one. Null
// data creates a buffer without initial contents, and size 0 leaves none at all. If creation
// throws, the buffer stays null and the next write tries again.
void BufferImpl::Recreate(const void* data, std::uint32_t size) {
    if (m_buffer != nullptr) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_desc.ByteWidth = size;
    if (size == 0)
        return;
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ThrowIfFailed(m_device->CreateBuffer(&m_desc, data != nullptr ? &initial : nullptr, &m_buffer));
}

// Shared by both SetData forms. False means a lost device or a buffer still in use; other failures
// throw.
bool BufferImpl::Write(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size,
                       bool checkOffset) {
    if (Removed(m_device))
        return false;
    // A new size means a new buffer with the data as its initial contents. The context is not
    // touched on this path. Callers must bind the new native buffer again.
    if (m_buffer == nullptr || size != m_desc.ByteWidth) {
        Recreate(data, size);
        return true;
    }
    // The sum is taken in 64 bits, since a 32-bit one could wrap round and pass the test.
    if (checkOffset && static_cast<std::uint64_t>(offset) + size > m_desc.ByteWidth) {
        // The fixed words take 30 characters and three integers at most 33, so the text fits.
        char text[96];
        std::snprintf(text, sizeof text, "Offset %d + Size %d > BufferSize %d!", static_cast<int>(offset),
                      static_cast<int>(size), static_cast<int>(m_desc.ByteWidth));
        GraphicsHelpers::Fail("Graphics::D3D11::impl::BufferImpl::SetData", text);
    }
    ID3D11DeviceContext* native = NativeContextOf(context);
    Core::CheckNotNull(data);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Dynamic buffers get fresh memory and do not wait; for others a busy buffer ends the call
    // with false.
    const HRESULT result = MapForWrite(native, m_buffer, 0, m_desc.Usage == D3D11_USAGE_DYNAMIC, mapped);
    if (result == DXGI_ERROR_WAS_STILL_DRAWING)
        return false;
    ThrowIfFailed(result);
    std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + offset, data, size);
    native->Unmap(m_buffer, 0);
    return true;
}

bool BufferImpl::SetData(IDeviceContext* context, const void* data, std::uint32_t offset, std::uint32_t size) {
    return Write(context, data, offset, size, true);
}

bool BufferImpl::SetData(IDeviceContext* context, const void* data, std::uint32_t size) {
    return Write(context, data, 0, size, false);
}

// --- input layouts --------------------------------------------------------------------------

InputLayout::InputLayout(IGraphicsDevice* device) : m_device(device) { Core::CheckNotNull(device); }

// Only the native layout is released by hand; the device is held by a smart pointer.
InputLayout::~InputLayout() {
    if (m_layout != nullptr)
        m_layout->Release();
}

// Call order matters: each element is placed right after the one before it. A three-float position
// added first takes bytes 0 to 11, so the next element starts at byte 12. All elements read from
// input slot 0.
void InputLayout::AddElement(InputElementSemantic semantic, std::uint32_t index, PixelFormat format) {
    const char* name = GetSemanticName(semantic);
    // The element stores the name pointer, not a copy, so the name must outlive the layout's
    // creation.
    const D3D11_INPUT_ELEMENT_DESC element{
        name, index, static_cast<DXGI_FORMAT>(format), 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0};
    // The key joins name and index, so the same semantic can be added under several indices.
    char key[48];
    std::snprintf(key, sizeof key, "%s%d", name, static_cast<int>(index));
    m_elements[key] = element;
    // The map sorts by key, so the order of adding is kept separately.
    m_order.emplace_back(key);
}

bool InputLayout::AddElements(const std::vector<InputElement>& elements) {
    for (const InputElement& element : elements)
        AddElement(element.Semantic, 0, element.Format);
    return true;
}

// Follows m_order, not the map's own order, because the appended offsets depend on the sequence.
std::vector<D3D11_INPUT_ELEMENT_DESC> InputLayout::GetElements() const {
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    elements.reserve(m_order.size());
    for (const std::string& key : m_order)
        elements.push_back(m_elements.at(key));
    return elements;
}

// The byte code must be that of a vertex shader whose inputs match the elements. Create may be
// called again, for instance after more elements were added.
void InputLayout::Create(const void* byteCode, std::size_t size) {
    const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = GetElements();
    // The pointer is cleared as well as released, so a refused creation does not leave the old
    // layout in place.
    if (m_layout != nullptr) {
        m_layout->Release();
        m_layout = nullptr;
    }
    // A refused layout stays empty; the context then binds none.
    NativeDeviceOf(m_device.GetRaw())
        ->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()), byteCode, size, &m_layout);
}

} // namespace Graphics::D3D11::impl
