// The immediate context's resource operations: maps, copies, resolves and updates.
#include "ContextImpl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ZrD3D {

// The buffer and texture branches fill in one shared description (GL buffer name, byte range,
// fence and pitch), and the rest of the method maps that range the same way for both. A texture
// can be mapped only if it has Storage, the GL buffer that holds its texels. On failure mapped is
// left untouched. DXGI_ERROR_WAS_STILL_DRAWING is the result a caller can simply try again.
HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (resource == nullptr || mapped == nullptr)
        return E_INVALIDARG;
    GlContext::Guard guard(Owner().Gl);
    if (!guard.Ok())
        return DXGI_ERROR_DEVICE_REMOVED;
    GLuint name = 0;
    GLsizeiptr offset = 0;
    GLsizeiptr size = 0;
    // size is the range to map, whole is the full length of the GL buffer. They differ for a
    // texture with several mip levels: a map covers one level, while orphaning has to allocate the
    // full store again.
    GLsizeiptr whole = 0;
    GLsync* fence = nullptr;
    UINT pitch = 0;
    if (Buffer* buffer = AsBuffer(resource)) {
        // Only dynamic and staging buffers can be mapped. A buffer is a single subresource, so the
        // index has to be 0.
        if ((buffer->Desc.Usage != D3D11_USAGE_DYNAMIC && buffer->Desc.Usage != D3D11_USAGE_STAGING) ||
            subresource != 0)
            return E_INVALIDARG;
        name = buffer->Name;
        size = whole = buffer->Desc.ByteWidth;
        fence = &buffer->Fence;
        pitch = buffer->Desc.ByteWidth;
    } else if (Texture2D* texture = AsTexture(resource)) {
        // Staging textures keep every mip level; a subresource is one of them.
        if (texture->Storage == 0 || subresource >= texture->Levels())
            return E_INVALIDARG;
        name = texture->Storage;
        offset = texture->LevelOffset(subresource);
        size = texture->LevelSize(subresource);
        whole = texture->StorageSize();
        fence = &texture->Fence;
        pitch = texture->LevelPitch(subresource);
        if (type != D3D11_MAP_READ)
            texture->Wrote();
    } else {
        return E_INVALIDARG;
    }
    GLbitfield access = 0;
    switch (type) {
    case D3D11_MAP_READ: access = GL_MAP_READ_BIT; break;
    case D3D11_MAP_WRITE: access = GL_MAP_WRITE_BIT; break;
    case D3D11_MAP_READ_WRITE: access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT; break;
    case D3D11_MAP_WRITE_DISCARD:
        // Orphan the store: the GPU keeps the old one for the draws that still read it.
        glNamedBufferData(name, whole, nullptr, GL_STREAM_DRAW);
        // The store behind this name is now a fresh one that no earlier GPU command uses, so the
        // fence wait below is skipped for this type.
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        break;
    // Here the caller promises to write only parts that the GPU is not using, so GL does not
    // synchronize and the fence is left alone.
    case D3D11_MAP_WRITE_NO_OVERWRITE: access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT; break;
    default: return E_INVALIDARG;
    }
    // A copy into the resource leaves a fence that signals once the GPU has finished it. It is
    // waited for once and then deleted, so a second map of the same data does not wait again. A
    // null fence means there is no copy to wait for.
    if (*fence != nullptr && (access & GL_MAP_UNSYNCHRONIZED_BIT) == 0 && type != D3D11_MAP_WRITE_DISCARD) {
        const GLuint64 wait = (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0 ? 0 : GL_TIMEOUT_IGNORED;
        // With DO_NOT_WAIT the timeout is 0, which makes this a poll. The flush bit matters in
        // both cases: a fence still sitting in an unflushed command queue might never signal, and
        // the long wait would not end.
        const GLenum state = (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0
                                 ? glClientWaitSync(*fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0)
                                 : glClientWaitSync(*fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait);
        // The fence is kept here, so the next attempt tests the same copy again.
        if (state == GL_TIMEOUT_EXPIRED)
            return DXGI_ERROR_WAS_STILL_DRAWING;
        glDeleteSync(*fence);
        *fence = nullptr;
    }
    void* data = glMapNamedBufferRange(name, offset, size, access);
    if (data == nullptr)
        return E_OUTOFMEMORY;
    mapped->pData = data;
    mapped->RowPitch = pitch;
    // For a level of a texture this is the size of that level. The replay of a deferred Unmap uses
    // it to limit how many bytes it writes.
    mapped->DepthPitch = static_cast<UINT>(size);
    return S_OK;
}

// Ends what Map began. A staging texture has no Name, so its texels just stay in the buffer until
// a copy reads them. A texture that has both a buffer and a GL texture gets the mapped level
// uploaded here, so that later draws see it.
void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
    GlContext::Guard guard(Owner().Gl);
    if (Buffer* buffer = AsBuffer(resource)) {
        glUnmapNamedBuffer(buffer->Name);
    } else if (Texture2D* texture = AsTexture(resource); texture != nullptr && texture->Storage != 0) {
        glUnmapNamedBuffer(texture->Storage);
        texture->Wrote();
        // A dynamic texture takes what was written at once.
        if (texture->Name != 0 && subresource < texture->Levels()) {
            // Rows are read as tightly packed. With GL's default alignment of 4, a row of 3
            // one-byte pixels would be taken as 4 bytes long and the rows after it would shift.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            // This has to come after the unmap, since GL does not read from a buffer that is still
            // mapped. While an unpack buffer is bound, the last argument of the upload is a byte
            // offset into it and not a pointer, hence the cast of LevelOffset.
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, texture->Storage);
            glTextureSubImage2D(texture->Name, static_cast<GLint>(subresource), 0, 0,
                                static_cast<GLsizei>(texture->LevelWidth(subresource)),
                                static_cast<GLsizei>(texture->LevelHeight(subresource)), texture->Format.Format,
                                texture->Format.Type, reinterpret_cast<const void*>(texture->LevelOffset(subresource)));
            // If the buffer stayed bound, the client pointer of a later upload, as in
            // UpdateSubresource, would be taken as an offset into it.
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }
}

// Copies level 0 by the route that fits where each side lives, a GL texture (Name) or a GL buffer
// (Storage), and leaves the smaller levels to CopySubresourceRegion. Textures of different size or
// format, a texture paired with a buffer, and buffers of different length are ignored without an
// error, as the method has no result to report one.
void Context::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    // Thrown before the guard is taken and before either resource is touched, so a failed copy
    // leaves both as they were.
    if (FailCopies)
        throw std::runtime_error("The resource copy failed.");
    Texture2D* to = AsTexture(destination);
    Texture2D* from = AsTexture(source);
    if (to != nullptr && from != nullptr) {
        SettleGdi(*from);
        // Dropping the destination's pending GDI work is right only if the copy really replaces
        // the content. The test therefore repeats the conditions of the texture-to-texture branch
        // below, and the two must change together: if this one passed and the copy then returned
        // early, the pending work would be lost.
        if (to->Desc.Width == from->Desc.Width && to->Desc.Height == from->Desc.Height &&
            to->Format.Internal == from->Format.Internal && to->Name != 0 && from->Name != 0 &&
            to->Target == from->Target && to->Desc.ArraySize == from->Desc.ArraySize)
            DropGdiPending(*to); // the copy covers it
        else
            SettleGdi(*to);
    }
    GlContext::Guard guard(Owner().Gl);
    if (to != nullptr && from != nullptr) {
        if (to->Desc.Width != from->Desc.Width || to->Desc.Height != from->Desc.Height ||
            to->Format.Internal != from->Format.Internal)
            return;
        to->Wrote();
        const auto width = static_cast<GLsizei>(to->Desc.Width);
        const auto height = static_cast<GLsizei>(to->Desc.Height);
        // GL keeps these settings between calls, so they are set again here instead of relying on
        // what the last operation left.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (to->Name != 0 && from->Name != 0) {
            if (to->Target != from->Target || to->Desc.ArraySize != from->Desc.ArraySize)
                return;
            // The depth of the copied box is the slice count, so this one call copies level 0 of
            // every slice without leaving the GPU.
            glCopyImageSubData(from->Name, from->Target, 0, 0, 0, 0, to->Name, to->Target, 0, 0, 0, 0, width, height,
                               static_cast<GLsizei>(to->Desc.ArraySize));
        } else if (to->Storage != 0 && from->Name != 0 && from->Target == GL_TEXTURE_2D &&
                   from->Format.Internal == GL_DEPTH24_STENCIL8) {
            // Depth and stencil are repacked into Direct3D's layout on the way.
            std::vector<uint32_t> texels(static_cast<size_t>(to->Desc.Width) * to->Desc.Height);
            // The repacking runs on the CPU, so the texels go through client memory and this call
            // waits until the GPU has finished with the source. A texel is 4 bytes, 24 bits of
            // depth and 8 of stencil.
            glGetTextureImage(from->Name, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                              static_cast<GLsizei>(texels.size() * 4), texels.data());
            DepthStencilToDirect3D(texels);
            glNamedBufferSubData(to->Storage, 0, static_cast<GLsizeiptr>(texels.size() * 4), texels.data());
            // The new data came from client memory and not from a GPU read-back, so the old fence
            // is dropped without a new one and the next Map does not wait on a fence.
            if (to->Fence != nullptr)
                glDeleteSync(to->Fence);
            to->Fence = nullptr;
        } else if (to->Storage != 0 && from->Name != 0 && from->Target == GL_TEXTURE_2D) {
            // With a pack buffer bound, the null pointer below means offset 0 in Storage, where
            // level 0 begins. GL can then return before the texels have arrived, which is why a
            // fence follows.
            glBindBuffer(GL_PIXEL_PACK_BUFFER, to->Storage);
            glGetTextureImage(from->Name, 0, from->Format.Format, from->Format.Type,
                              static_cast<GLsizei>(to->RowPitch() * to->Desc.Height), nullptr);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            // One fence per resource is enough. GL runs its commands in order, so once the newest
            // copy is done the older ones are too.
            if (to->Fence != nullptr)
                glDeleteSync(to->Fence);
            to->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        } else if (to->Name != 0 && to->Target == GL_TEXTURE_2D && from->Storage != 0 &&
                   to->Format.Internal == GL_DEPTH24_STENCIL8) {
            std::vector<uint32_t> texels(static_cast<size_t>(to->Desc.Width) * to->Desc.Height);
            // The way back from staging: the CPU has to repack the texels before the upload, so
            // the buffer cannot be bound as the direct source as it is in the next branch.
            glGetNamedBufferSubData(from->Storage, 0, static_cast<GLsizeiptr>(texels.size() * 4), texels.data());
            DepthStencilToOpenGl(texels);
            glTextureSubImage2D(to->Name, 0, 0, 0, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                                texels.data());
        } else if (to->Name != 0 && to->Target == GL_TEXTURE_2D && from->Storage != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, from->Storage);
            glTextureSubImage2D(to->Name, 0, 0, 0, width, height, to->Format.Format, to->Format.Type, nullptr);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else if (to->Storage != 0 && from->Storage != 0) {
            // This covers just the bytes of level 0, even though the buffers hold all levels. The
            // loop below brings the others.
            glCopyNamedBufferSubData(from->Storage, to->Storage, 0, 0, to->RowPitch() * to->Desc.Height);
        }
        // The smaller mip levels of every slice follow.
        if (to->Levels() == from->Levels() && to->Target != GL_TEXTURE_2D_MULTISAMPLE)
            for (UINT slice = 0; slice < to->Desc.ArraySize; ++slice)
                for (UINT level = 1; level < to->Levels(); ++level)
                    CopySubresourceRegion(destination, level + slice * to->Levels(), 0, 0, 0, source,
                                          level + slice * from->Levels(), nullptr);
        return;
    }
    Buffer* toBuffer = AsBuffer(destination);
    Buffer* fromBuffer = AsBuffer(source);
    if (toBuffer != nullptr && fromBuffer != nullptr && toBuffer->Desc.ByteWidth == fromBuffer->Desc.ByteWidth) {
        glCopyNamedBufferSubData(fromBuffer->Name, toBuffer->Name, 0, 0, toBuffer->Desc.ByteWidth);
        // Map on the destination waits for the new fence, so a staging buffer is not read before
        // the GPU has filled it.
        if (toBuffer->Fence != nullptr)
            glDeleteSync(toBuffer->Fence);
        toBuffer->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
}

// Copies one rectangle of one mip level and slice. The arguments are tested before any GL call,
// and an area that does not fit is dropped whole, not clipped. There are four routes, by whether
// each side is a GL texture or a staging buffer, and only the two that write a staging buffer
// reach the fence at the end.
void Context::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                    ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
    Texture2D* to = AsTexture(destination);
    Texture2D* from = AsTexture(source);
    if (to == nullptr || from == nullptr || to->Format.Internal != from->Format.Internal || z != 0 ||
        (to->Target == GL_TEXTURE_2D_MULTISAMPLE) != (from->Target == GL_TEXTURE_2D_MULTISAMPLE))
        return;
    // A subresource is mip level + array slice * mip levels.
    const UINT fromLevels = from->Levels();
    const UINT toLevels = to->Levels();
    // With 4 mip levels, subresource 6 is level 6 % 4 = 2 of slice 6 / 4 = 1.
    const UINT fromLevel = sourceSubresource % fromLevels;
    const UINT fromSlice = sourceSubresource / fromLevels;
    const UINT toLevel = destinationSubresource % toLevels;
    const UINT toSlice = destinationSubresource / toLevels;
    // The remainder keeps the levels in range by itself, so only the slices need a test.
    if (fromSlice >= from->Desc.ArraySize || toSlice >= to->Desc.ArraySize)
        return;
    const UINT fromWidth = from->LevelWidth(fromLevel);
    const UINT fromHeight = from->LevelHeight(fromLevel);
    const UINT toWidth = to->LevelWidth(toLevel);
    const UINT toHeight = to->LevelHeight(toLevel);
    const UINT left = box != nullptr ? box->left : 0;
    const UINT top = box != nullptr ? box->top : 0;
    const UINT right = box != nullptr ? box->right : fromWidth;
    const UINT bottom = box != nullptr ? box->bottom : fromHeight;
    // The order of the tests matters. The values are unsigned, and the subtractions come last,
    // when left < right and x < toWidth are already known, so they cannot wrap. For example, an
    // area 64 wide put at x = 200 in a level 256 wide fails, since 64 > 256 - 200 = 56.
    if (left >= right || top >= bottom || right > fromWidth || bottom > fromHeight || x >= toWidth || y >= toHeight ||
        right - left > toWidth - x || bottom - top > toHeight - y)
        return;
    const auto width = static_cast<GLsizei>(right - left);
    const auto height = static_cast<GLsizei>(bottom - top);
    const UINT bytes = to->Format.Bytes;
    const bool depth = to->Format.Internal == GL_DEPTH24_STENCIL8;
    SettleGdi(*from);
    SettleGdi(*to);
    // CopyResource calls this method while it holds a guard of its own, so guards have to be able
    // to nest.
    GlContext::Guard guard(Owner().Gl);
    to->Wrote();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (to->Name != 0 && from->Name != 0) {
        // The slice is passed as the z coordinate and the depth is 1, so one slice is copied and
        // the others stay as they are.
        glCopyImageSubData(from->Name, from->Target, static_cast<GLint>(fromLevel), static_cast<GLint>(left),
                           static_cast<GLint>(top), static_cast<GLint>(fromSlice), to->Name, to->Target,
                           static_cast<GLint>(toLevel), static_cast<GLint>(x), static_cast<GLint>(y),
                           static_cast<GLint>(toSlice), width, height, 1);
        return;
    }
    // Rows of a staging texture's level, from the area's first pixel.
    const auto rowsAt = [](Texture2D& texture, UINT level, UINT column, UINT row) {
        // With a pitch of 256 and 4 bytes per pixel, column 3 of row 2 lies 2 * 256 + 3 * 4 = 524
        // bytes after the start of the level.
        return texture.LevelOffset(level) + static_cast<GLsizeiptr>(row) * texture.LevelPitch(level) +
               static_cast<GLsizeiptr>(column) * texture.Format.Bytes;
    };
    const auto rowBytes = static_cast<GLsizeiptr>(width) * bytes;
    if (to->Storage != 0 && to->Name == 0 && from->Name != 0) {
        const GLsizeiptr start = rowsAt(*to, toLevel, x, y);
        if (depth) {
            // Depth and stencil are repacked into Direct3D's layout on the way.
            std::vector<uint32_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height));
            glGetTextureSubImage(from->Name, static_cast<GLint>(fromLevel), static_cast<GLint>(left),
                                 static_cast<GLint>(top), static_cast<GLint>(fromSlice), width, height, 1,
                                 GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, static_cast<GLsizei>(texels.size() * 4),
                                 texels.data());
            DepthStencilToDirect3D(texels);
            // The repacked rows lie next to each other in texels, but LevelPitch apart in the
            // buffer. Writing them one by one keeps the pixels beside the area intact.
            for (GLsizei row = 0; row < height; ++row)
                glNamedBufferSubData(to->Storage, start + static_cast<GLsizeiptr>(row) * to->LevelPitch(toLevel),
                                     rowBytes, texels.data() + static_cast<size_t>(row) * static_cast<size_t>(width));
        } else {
            // The row length counts pixels. It makes GL step by a full row of the destination
            // level although only width pixels are written: an area 16 wide in a level 64 wide has
            // its rows start 64 pixels apart.
            glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(toWidth));
            glBindBuffer(GL_PIXEL_PACK_BUFFER, to->Storage);
            // The size given to GL is what remains of the buffer after start, so a read-back that
            // would run past its end is refused.
            glGetTextureSubImage(from->Name, static_cast<GLint>(fromLevel), static_cast<GLint>(left),
                                 static_cast<GLint>(top), static_cast<GLint>(fromSlice), width, height, 1,
                                 from->Format.Format, from->Format.Type,
                                 static_cast<GLsizei>(to->StorageSize() - start), reinterpret_cast<void*>(start));
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            // CopyResource reads and uploads without setting a row length of its own, so it has to
            // find 0 here, which means rows as wide as the image.
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        }
    } else if (to->Name != 0 && from->Storage != 0 && from->Name == 0) {
        const GLsizeiptr start = rowsAt(*from, fromLevel, left, top);
        if (depth) {
            std::vector<uint32_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height));
            for (GLsizei row = 0; row < height; ++row)
                glGetNamedBufferSubData(from->Storage,
                                        start + static_cast<GLsizeiptr>(row) * from->LevelPitch(fromLevel), rowBytes,
                                        texels.data() + static_cast<size_t>(row) * static_cast<size_t>(width));
            DepthStencilToOpenGl(texels);
            glTextureSubImage3D(to->Name, static_cast<GLint>(toLevel), static_cast<GLint>(x), static_cast<GLint>(y),
                                static_cast<GLint>(toSlice), width, height, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                                texels.data());
        } else {
            // The counterpart for uploads: the area is cut out of rows that are as wide as the
            // source level.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(fromWidth));
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, from->Storage);
            if (to->Target == GL_TEXTURE_2D_ARRAY)
                glTextureSubImage3D(to->Name, static_cast<GLint>(toLevel), static_cast<GLint>(x), static_cast<GLint>(y),
                                    static_cast<GLint>(toSlice), width, height, 1, to->Format.Format, to->Format.Type,
                                    reinterpret_cast<const void*>(start));
            else
                glTextureSubImage2D(to->Name, static_cast<GLint>(toLevel), static_cast<GLint>(x), static_cast<GLint>(y),
                                    width, height, to->Format.Format, to->Format.Type,
                                    reinterpret_cast<const void*>(start));
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        // An upload writes a GL texture and no staging buffer, so there is nothing for a later Map
        // to wait for.
        return;
    } else if (to->Storage != 0 && from->Storage != 0 && to->Name == 0 && from->Name == 0) {
        const GLsizeiptr start = rowsAt(*from, fromLevel, left, top);
        const GLsizeiptr target = rowsAt(*to, toLevel, x, y);
        // The two levels may have different pitches, and the bytes beside the area must survive,
        // so the rows are copied one at a time.
        for (GLsizei row = 0; row < height; ++row)
            glCopyNamedBufferSubData(from->Storage, to->Storage,
                                     start + static_cast<GLsizeiptr>(row) * from->LevelPitch(fromLevel),
                                     target + static_cast<GLsizeiptr>(row) * to->LevelPitch(toLevel), rowBytes);
    } else {
        // Nothing was written, so the destination's fence must not be replaced.
        return;
    }
    // The staging texture is ready once the GPU has written it.
    if (to->Fence != nullptr)
        glDeleteSync(to->Fence);
    to->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Blits the source into the destination through two framebuffers; a blit from a multisampled to a
// single-sampled framebuffer is what resolves the samples. GL wants equal rectangles for that,
// hence the size test. Only subresource 0 of a plain 2D destination is handled, and other requests
// are ignored.
void Context::ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                                 UINT sourceSubresource, DXGI_FORMAT format) {
    Texture2D* to = AsTexture(destination);
    Texture2D* from = AsTexture(source);
    if (to == nullptr || from == nullptr || to->Name == 0 || from->Name == 0 || destinationSubresource != 0 ||
        sourceSubresource != 0 || to->Target != GL_TEXTURE_2D || to->Desc.Width != from->Desc.Width ||
        to->Desc.Height != from->Desc.Height || FormatOf(format).Internal != to->Format.Internal)
        return;
    SettleGdi(*from);
    SettleGdi(*to);
    GlContext::Guard guard(Owner().Gl);
    to->Wrote();
    // Made on the first resolve and reused afterwards. GL never gives out 0 as a framebuffer name,
    // so 0 stands for not made yet.
    if (m_resolveFramebuffers[0] == 0)
        glCreateFramebuffers(2, m_resolveFramebuffers);
    glNamedFramebufferTexture(m_resolveFramebuffers[0], GL_COLOR_ATTACHMENT0, from->Name, 0);
    glNamedFramebufferTexture(m_resolveFramebuffers[1], GL_COLOR_ATTACHMENT0, to->Name, 0);
    // A blit obeys the scissor test, so a rectangle left from drawing would cut off part of the
    // resolve.
    glDisable(GL_SCISSOR_TEST);
    const auto width = static_cast<GLint>(to->Desc.Width);
    const auto height = static_cast<GLint>(to->Desc.Height);
    glBlitNamedFramebuffer(m_resolveFramebuffers[0], m_resolveFramebuffers[1], 0, 0, width, height, 0, 0, width, height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // GL keeps a deleted texture's memory as long as a framebuffer still has it attached, so both
    // textures are detached right after the blit.
    glNamedFramebufferTexture(m_resolveFramebuffers[0], GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(m_resolveFramebuffers[1], GL_COLOR_ATTACHMENT0, 0, 0);
    // The current rasterizer state, not a query to GL, tells whether the test has to be switched
    // back on for the next draws.
    if (m_rasterizer.ScissorEnable)
        glEnable(GL_SCISSOR_TEST);
}

// Writes client memory into a buffer, or into one level and slice of a texture. GL has read the
// data by the time the call returns, so the caller may reuse it at once. Staging textures, which
// have no Name, and multisampled ones are left alone.
void Context::UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                                UINT rowPitch, UINT) {
    if (data == nullptr)
        return;
    if (Texture2D* texture = AsTexture(destination))
        SettleGdi(*texture);
    GlContext::Guard guard(Owner().Gl);
    if (Buffer* buffer = AsBuffer(destination)) {
        // For a buffer the box is measured in bytes: left is the first byte written and right the
        // one after the last. An area that is empty or runs past the end is ignored.
        const UINT left = box != nullptr ? box->left : 0;
        const UINT right = box != nullptr ? box->right : buffer->Desc.ByteWidth;
        if (subresource == 0 && left < right && right <= buffer->Desc.ByteWidth)
            glNamedBufferSubData(buffer->Name, left, right - left, data);
    } else if (Texture2D* texture = AsTexture(destination);
               texture != nullptr && texture->Name != 0 && texture->Target != GL_TEXTURE_2D_MULTISAMPLE) {
        // A subresource is mip level + array slice * mip levels.
        const UINT level = subresource % texture->Levels();
        const UINT slice = subresource / texture->Levels();
        const UINT levelWidth = texture->LevelWidth(level);
        const UINT levelHeight = texture->LevelHeight(level);
        const UINT left = box != nullptr ? box->left : 0;
        const UINT top = box != nullptr ? box->top : 0;
        const UINT right = box != nullptr ? box->right : levelWidth;
        const UINT bottom = box != nullptr ? box->bottom : levelHeight;
        // GL takes the row length in whole pixels, so a pitch that is not a multiple of the pixel
        // size cannot be expressed and the update is dropped.
        if (slice >= texture->Desc.ArraySize || left >= right || top >= bottom || right > levelWidth ||
            bottom > levelHeight || rowPitch % texture->Format.Bytes != 0)
            return;
        texture->Wrote();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A pitch of 1024 with 4 bytes per pixel becomes a row length of 256. A pitch of 0 stays
        // 0, which GL reads as rows packed to the width of the area.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / texture->Format.Bytes));
        if (texture->Target == GL_TEXTURE_2D_ARRAY)
            glTextureSubImage3D(texture->Name, static_cast<GLint>(level), static_cast<GLint>(left),
                                static_cast<GLint>(top), static_cast<GLint>(slice), static_cast<GLsizei>(right - left),
                                static_cast<GLsizei>(bottom - top), 1, texture->Format.Format, texture->Format.Type,
                                data);
        else
            glTextureSubImage2D(texture->Name, static_cast<GLint>(level), static_cast<GLint>(left),
                                static_cast<GLint>(top), static_cast<GLsizei>(right - left),
                                static_cast<GLsizei>(bottom - top), texture->Format.Format, texture->Format.Type, data);
        // Other uploads, such as those in CopyResource, expect packed rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
}

} // namespace ZrD3D
