/*
 * Turns immediate-context calls into OpenGL calls on one vertex array, one framebuffer and one
 * program pipeline, which Setup creates and which stay bound for drawing. Shaders, resources,
 * targets and fixed-function state reach GL as soon as they are set, and the objects behind them
 * are pinned in members. The input layout and the vertex and index buffers only raise
 * m_inputDirty, and the next draw writes them into the vertex array through Prepare. A draw
 * settles pending GDI work, takes the GL guard, runs Prepare, marks the targets written, applies
 * samplers, constant copies and the patch size, then issues the GL call. Clears change masks and
 * the scissor test for a moment and restore them from the copies kept here, so those copies must
 * follow every change of the GL state.
 */
#pragma once
// The immediate context: its state and its operations (Context.cpp; the resource
// maps, copies and updates in ContextResources.cpp).
#include "Device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace ZrD3D {

// The immediate context: D3D state kept here and applied to GL at each draw.
class Context final : public Child<ID3D11DeviceContext> {
public:
    // No GL object is made here: the names stay 0 until Setup runs, so Setup has to come before
    // the first state call or draw.
    explicit Context(Device& device) : Child(device, false) {}
    // The guard makes the GL context current for the deletes, which act on whichever context is
    // current. It is a local of this body, so it ends before the pinned members are released.
    ~Context() override {
        GlContext::Guard guard(Owner().Gl);
        if (m_vao != 0)
            glDeleteVertexArrays(1, &m_vao);
        // GL ignores the name 0 in its delete calls, so framebuffers, pipelines and shadow buffers
        // that were never created need no test.
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteFramebuffers(2, m_resolveFramebuffers);
        glDeleteProgramPipelines(1, &m_pipeline);
        for (auto& stage : m_shadows)
            glDeleteBuffers(D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, stage);
    }
    // Context and device refer to each other: the device owns the context, which does not count it.
    ULONG AddRef() override { return Owner().AddRef(); }
    ULONG Release() override { return Owner().Release(); }
    // AddRef and Release go to the device, so no count on the context itself can end it. The owner
    // has to call this, once.
    void Destroy() { delete this; }
    std::atomic<bool> FailCopies{false}; // a test switch (ZRDirect3D_FailCopies)

    // Puts GL into the state Direct3D starts from. No guard is taken before the first GL call, so
    // the caller must already have the context current.
    void Setup() {
        // Gives Direct3D's clip space: depth runs from 0 to 1 instead of GL's -1 to 1, and the
        // origin is at the upper left. Viewports, scissor rectangles and winding can then be
        // passed on without flipping y.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glCreateVertexArrays(1, &m_vao);
        glCreateFramebuffers(1, &m_framebuffer);
        glCreateProgramPipelines(1, &m_pipeline);
        // The pipeline and the vertex array are bound once and stay bound. Later calls edit them
        // by name, so SetStage and Prepare need no binding of their own.
        glBindProgramPipeline(m_pipeline);
        glBindVertexArray(m_vao);
        // With this on, GL encodes to sRGB only when the attachment has an sRGB format. Linear
        // targets are written unchanged, so the choice follows the target's format as in Direct3D.
        glEnable(GL_FRAMEBUFFER_SRGB);
        // GL starts with culling off and counter-clockwise fronts, while the default here culls
        // back faces and takes clockwise as front, so the defaults must be sent even though nobody
        // has set a state.
        ApplyRasterizer();
        // Direct3D starts with the depth test on (LESS), as ClearState leaves it.
        OMSetDepthStencilState(nullptr, 0);
    }

    // The stage numbers used by this and the other setters are 0 vertex, 1 hull, 2 domain, 3
    // geometry, 4 pixel and 5 compute. They index the member arrays and feed the binding macros,
    // and SettleBound and ApplySamplers count on the same order, with compute last.
    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(0, start, count, buffers);
    }
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(4, start, count, buffers);
    }
    void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(3, start, count, buffers);
    }
    void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(5, start, count, buffers);
    }
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(4, start, count, views);
    }
    void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(0, start, count, views);
    }
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(4, start, count, samplers);
    }
    void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(0, start, count, samplers);
    }
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_VERTEX_SHADER_BIT, m_vertexShader, shader);
    }
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_FRAGMENT_SHADER_BIT, m_pixelShader, shader);
    }
    void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_GEOMETRY_SHADER_BIT, m_geometryShader, shader);
    }
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_COMPUTE_SHADER_BIT, m_computeShader, shader);
    }

    // Nothing goes to GL yet: attribute formats belong to the vertex array, which Prepare rewrites
    // at the next draw. Several input changes between two draws therefore cost one rewrite.
    void IASetInputLayout(ID3D11InputLayout* layout) override {
        m_layout.Reset(dynamic_cast<InputLayout*>(layout));
        m_inputDirty = true;
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override {
        // Slots past the sixteenth are dropped. A null array clears the slots it covers: null
        // buffers unbind them, and null strides or offsets count as 0.
        for (UINT i = 0; i < count && start + i < 16; ++i) {
            m_vertexBuffers[start + i].Reset(buffers != nullptr ? dynamic_cast<Buffer*>(buffers[i]) : nullptr);
            m_strides[start + i] = strides != nullptr ? strides[i] : 0;
            m_offsets[start + i] = offsets != nullptr ? offsets[i] : 0;
        }
        m_inputDirty = true;
    }
    // The buffer is part of the vertex array and so needs the dirty flag. The format and the byte
    // offset are not GL state; the indexed draws read them from here each time.
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
        m_indexBuffer.Reset(dynamic_cast<Buffer*>(buffer));
        m_indexFormat = format;
        m_indexOffset = offset;
        m_inputDirty = true;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
        m_topology = TopologyOf(topology);
        // Direct3D numbers its patch lists from 33 for one control point to 64 for thirty-two, so
        // taking 32 away gives the count: a three-point list is 35, and 35 - 32 = 3.
        if (m_topology == GL_PATCHES)
            m_patchVertices = static_cast<GLint>(topology) - 32;
    }

    // A plain draw is one instance starting at instance 0, so it shares the whole path of
    // DrawInstanced.
    void Draw(UINT vertexCount, UINT startVertex) override { DrawInstanced(vertexCount, 1, startVertex, 0); }
    // The order matters: GDI content is settled first, before the guard is taken, and the input
    // and sampler state must be complete before the GL call. A guard that fails drops the draw
    // without an error, as the interface returns nothing.
    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) override {
        SettleBound(false);
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok() || !Prepare())
            return;
        TargetsWritten();
        // Despite the name this also brings the constant buffers up to date, through
        // ApplyConstants, so a draw must not skip it even when no sampler changed.
        ApplySamplers();
        ApplyPatchSize();
        glDrawArraysInstancedBaseInstance(m_topology, static_cast<GLint>(startVertex),
                                          static_cast<GLsizei>(vertexCount), static_cast<GLsizei>(instanceCount),
                                          startInstance);
    }
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override {
        SettleBound(false);
        GlContext::Guard guard(Owner().Gl);
        // Without an index buffer there is nothing to read, and GL would have no element buffer to
        // apply the byte offset to, so the draw is dropped.
        if (!guard.Ok() || !m_indexBuffer || !Prepare())
            return;
        TargetsWritten();
        ApplySamplers();
        ApplyPatchSize();
        const bool wide = m_indexFormat == DXGI_FORMAT_R32_UINT;
        // GL takes a byte offset into the element buffer, passed as a pointer. With a buffer
        // offset of 64 and a start index of 6, 16-bit indices give 64 + 12 = 76 and 32-bit ones 64
        // + 24 = 88. Any format other than R32_UINT is read as 16-bit.
        const uintptr_t offset = m_indexOffset + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
        const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // Mesa's software rasterizer drops a tessellated draw whose generated vertices pass
        // 16-bit numbering; patches go in runs small enough for the highest level (64).
        if (m_topology == GL_PATCHES && IsSoftwareRenderer()) {
            // Eight patches a run. A quad patch at level 64 has 65 x 65 = 4225 vertices, so eight
            // make 33800, which stays below 65536. The run is a whole number of patches, so no
            // patch is cut in two.
            const UINT run = static_cast<UINT>(m_patchVertices) * 8;
            // With three control points a run is 24 indices, so 60 indices go out as 24, 24 and
            // 12. The step would be 0 if m_patchVertices were 0, but the patch topologies give at
            // least 1.
            for (UINT first = 0; first < indexCount; first += run)
                glDrawElementsBaseVertex(GL_PATCHES, static_cast<GLsizei>(std::min(run, indexCount - first)), type,
                                         reinterpret_cast<const void*>(offset + first * (wide ? 4 : 2)), baseVertex);
            return;
        }
        glDrawElementsBaseVertex(m_topology, static_cast<GLsizei>(indexCount), type,
                                 reinterpret_cast<const void*>(offset), baseVertex);
    }
    // Compute has its own path: only stage 5 is settled and sampled, and neither the input state
    // nor the render targets are touched.
    void Dispatch(UINT x, UINT y, UINT z) override {
        SettleBound(true);
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok())
            return;
        ApplySamplers(m_computeShader.Get(), 5);
        // Which views the shader really stores to is not known here, so each bound one counts as
        // written.
        for (const auto& view : m_unorderedViews)
            if (view)
                view->Texture.Wrote();
        glDispatchCompute(x, y, z);
        // What the shader stored is seen by every later read, as Direct3D orders them.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i) {
            // A null array, a null entry or an object of another class all end as null here, and
            // the unit is then unbound.
            auto* view = views != nullptr ? dynamic_cast<UnorderedAccessView*>(views[i]) : nullptr;
            m_unorderedViews[start + i].Reset(view);
            // Image units come from the shared binding macro, so the register number a shader uses
            // and the unit bound here agree.
            const GLuint unit = D3D11_UNORDERED_ACCESS_BINDING(start + i);
            if (view != nullptr)
                glBindImageTexture(unit, view->Name, 0, view->Layered ? GL_TRUE : GL_FALSE, 0, GL_READ_WRITE,
                                   view->Internal);
            else
                glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
        }
    }

    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;

    void Begin(ID3D11Asynchronous*) override {}
    // Begin does nothing, so a query is defined by its End alone: a timestamp is taken here, and
    // the fence tells GetData when the GPU has come this far.
    void End(ID3D11Asynchronous* async) override {
        auto* query = dynamic_cast<Query*>(async);
        if (query == nullptr)
            return;
        GlContext::Guard guard(Owner().Gl);
        // The counter is queued ahead of the fence. Once the fence has signalled the timestamp is
        // there too, and GetData can read it without stalling.
        if (query->Desc.Query == D3D11_QUERY_TIMESTAMP)
            glQueryCounter(query->Timer, GL_TIMESTAMP);
        // A query can be ended again and again. The fence of the previous End is deleted first, or
        // each reuse would leak one.
        if (query->Fence != nullptr)
            glDeleteSync(query->Fence);
        query->Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    // Polls and never waits: S_FALSE means not finished, and a query that was never ended has no
    // fence and is an invalid call. Null data asks only whether the result is ready; otherwise the
    // size must match the query's exactly, which is what makes the casts below fit the caller's
    // memory.
    HRESULT GetData(ID3D11Asynchronous* async, void* data, UINT size, UINT flags) override {
        auto* query = dynamic_cast<Query*>(async);
        if (query == nullptr)
            return E_INVALIDARG;
        if (data != nullptr && size != query->GetDataSize())
            return E_INVALIDARG;
        GlContext::Guard guard(Owner().Gl);
        if (query->Fence == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        // A fence still sitting in the command queue cannot signal, so by default the poll
        // flushes. With DONOTFLUSH a caller that loops makes progress only once something else
        // flushes.
        const GLbitfield wait = (flags & D3D11_ASYNC_GETDATA_DONOTFLUSH) != 0 ? 0 : GL_SYNC_FLUSH_COMMANDS_BIT;
        const GLenum state = glClientWaitSync(query->Fence, wait, 0);
        if (state == GL_TIMEOUT_EXPIRED)
            return S_FALSE;
        if (data == nullptr)
            return S_OK;
        // An event carries no value of its own. Reaching this point means it has happened, so the
        // answer is TRUE.
        if (query->Desc.Query == D3D11_QUERY_EVENT) {
            *static_cast<BOOL*>(data) = TRUE;
        } else if (query->Desc.Query == D3D11_QUERY_TIMESTAMP) {
            GLuint64 value = 0;
            glGetQueryObjectui64v(query->Timer, GL_QUERY_RESULT, &value);
            *static_cast<uint64_t*>(data) = value;
        } else {
            *static_cast<D3D11_QUERY_DATA_TIMESTAMP_DISJOINT*>(data) = {1000000000ull, FALSE};
        }
        return S_OK;
    }

    // Attaches the views to the one framebuffer that the draws use, replacing the whole set: slots
    // from count up to 7 are emptied, so a call with count 1 leaves slots 1 to 7 without a target.
    // The depth view comes as a void pointer and must really point to an ID3D11DepthStencilView,
    // because the static cast cannot check it.
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void* depthStencilView) override {
        GlContext::Guard guard(Owner().Gl);
        GLenum buffers[8];
        for (UINT i = 0; i < 8; ++i) {
            auto* view = i < count && views != nullptr ? dynamic_cast<RenderTargetView*>(views[i]) : nullptr;
            m_targets[i].Reset(view);
            glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0 + i, view ? view->Texture.Name : 0, 0);
            // Shader output i goes to attachment i, and GL_NONE discards the output of an empty
            // slot. Gaps keep their place, so a view in slot 2 still receives output 2 when slot 1
            // is empty.
            buffers[i] = view != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        auto* depth = dynamic_cast<DepthStencilView*>(static_cast<ID3D11DepthStencilView*>(depthStencilView));
        m_depthTarget.Reset(depth);
        glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth ? depth->Texture.Name : 0, 0);
        glNamedFramebufferDrawBuffers(m_framebuffer, 8, buffers);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    }
    // Sends the blend state for each of the eight targets. A null state means no blending with all
    // channels written, and a null factor means 1 in each component.
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT) override {
        GlContext::Guard guard(Owner().Gl);
        auto* blend = dynamic_cast<BlendState*>(state);
        m_blend.Reset(blend);
        for (GLuint i = 0; i < 8; ++i) {
            const D3D11_RENDER_TARGET_BLEND_DESC target =
                blend == nullptr ? D3D11_RENDER_TARGET_BLEND_DESC{FALSE,
                                                                  D3D11_BLEND_ONE,
                                                                  D3D11_BLEND_ZERO,
                                                                  D3D11_BLEND_OP_ADD,
                                                                  D3D11_BLEND_ONE,
                                                                  D3D11_BLEND_ZERO,
                                                                  D3D11_BLEND_OP_ADD,
                                                                  0xF}
                                 : blend->Value.RenderTarget[blend->Value.IndependentBlendEnable ? i : 0];
            if (target.BlendEnable)
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, BlendOf(target.SrcBlend), BlendOf(target.DestBlend), BlendOf(target.SrcBlendAlpha),
                                 BlendOf(target.DestBlendAlpha));
            glBlendEquationSeparatei(i, BlendOpOf(target.BlendOp), BlendOpOf(target.BlendOpAlpha));
            // The mask bits are 1 red, 2 green, 4 blue and 8 alpha, so a mask of 7 writes colour
            // and leaves alpha alone.
            glColorMaski(i, (target.RenderTargetWriteMask & 1) != 0, (target.RenderTargetWriteMask & 2) != 0,
                         (target.RenderTargetWriteMask & 4) != 0, (target.RenderTargetWriteMask & 8) != 0);
            // Kept because ClearRenderTargetView opens the mask of draw buffer 0 and has to put it
            // back.
            m_writeMasks[i] = target.RenderTargetWriteMask;
        }
        const float ones[4] = {1, 1, 1, 1};
        const float* f = factor != nullptr ? factor : ones;
        glBlendColor(f[0], f[1], f[2], f[3]);
    }
    // A null state gives the default: depth test on with LESS, depth writes on, stencil off. The
    // reference value is not part of the state object and is passed with each face's compare
    // function.
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override {
        GlContext::Guard guard(Owner().Gl);
        auto* depth = dynamic_cast<DepthStencilState*>(state);
        m_depth.Reset(depth);
        D3D11_DEPTH_STENCIL_DESC desc{};
        if (depth != nullptr) {
            desc = depth->Value;
        } else {
            desc.DepthEnable = TRUE;
            desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
            desc.DepthFunc = D3D11_COMPARISON_LESS;
            desc.StencilReadMask = 0xFF;
            desc.StencilWriteMask = 0xFF;
        }
        if (desc.DepthEnable)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        // This and the stencil write mask below are remembered for ClearDepthStencilView, which
        // opens both masks and then restores them.
        m_depthWrite = desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
        glDepthMask(m_depthWrite);
        glDepthFunc(CompareOf(desc.DepthFunc));
        if (desc.StencilEnable)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        m_stencilWriteMask = desc.StencilWriteMask;
        const std::pair<GLenum, const D3D11_DEPTH_STENCILOP_DESC*> faces[] = {{GL_FRONT, &desc.FrontFace},
                                                                              {GL_BACK, &desc.BackFace}};
        for (const auto& [face, op] : faces) {
            glStencilFuncSeparate(face, StencilFuncOf(op->StencilFunc), static_cast<GLint>(stencilRef),
                                  desc.StencilReadMask);
            glStencilOpSeparate(face, StencilOpOf(op->StencilFailOp), StencilOpOf(op->StencilDepthFailOp),
                                StencilOpOf(op->StencilPassOp));
            glStencilMaskSeparate(face, desc.StencilWriteMask);
        }
    }
    // The description is copied into m_rasterizer, so the clears and ApplyRasterizer always have a
    // full set of values, even when the state is null and the defaults apply.
    void RSSetState(ID3D11RasterizerState* state) override {
        auto* rasterizer = dynamic_cast<RasterizerState*>(state);
        m_rasterizerState.Reset(rasterizer);
        m_rasterizer = rasterizer != nullptr ? rasterizer->Value : DefaultRasterizer();
        GlContext::Guard guard(Owner().Gl);
        ApplyRasterizer();
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
        GlContext::Guard guard(Owner().Gl);
        // A negative size covers nothing, as an empty one does (GL would refuse it and keep
        // the error for the next call that asks).
        for (UINT i = 0; i < count && i < 16; ++i) {
            glViewportIndexedf(i, viewports[i].TopLeftX, viewports[i].TopLeftY, std::max(viewports[i].Width, 0.0f),
                               std::max(viewports[i].Height, 0.0f));
            glDepthRangeIndexed(i, viewports[i].MinDepth, viewports[i].MaxDepth);
        }
    }
    // Direct3D gives edges while GL wants a corner and a size: left 10 and right 50 become a width
    // of 40. A reversed rectangle would give a negative size, which GL refuses, so it is held at 0
    // and covers nothing.
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && i < 16; ++i)
            glScissorIndexed(i, rects[i].left, rects[i].top, std::max<LONG>(rects[i].right - rects[i].left, 0),
                             std::max<LONG>(rects[i].bottom - rects[i].top, 0));
    }

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override;

    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override {
        auto* target = dynamic_cast<RenderTargetView*>(view);
        if (target == nullptr || color == nullptr)
            return;
        // Drawing that GDI has pending in this texture would be overwritten, so it is dropped
        // rather than settled as before a draw.
        DropGdiPending(target->Texture); // the clear covers it
        GlContext::Guard guard(Owner().Gl);
        target->Texture.Wrote();
        // A clear ignores the scissor rectangle and the write mask, as Direct3D's does.
        glDisable(GL_SCISSOR_TEST);
        // The clear goes through the view's own framebuffer, at draw buffer 0, and GL applies that
        // buffer's colour mask to it. Mask 0 is therefore the one to open, whichever slot the view
        // is bound to.
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(target->Name, GL_COLOR, 0, color);
        glColorMaski(0, (m_writeMasks[0] & 1) != 0, (m_writeMasks[0] & 2) != 0, (m_writeMasks[0] & 4) != 0,
                     (m_writeMasks[0] & 8) != 0);
        // The test is switched back on only if the current rasterizer state asks for it; otherwise
        // it was off before the clear as well.
        if (m_rasterizer.ScissorEnable)
            glEnable(GL_SCISSOR_TEST);
    }
    // Goes through the ordinary setters with null arrays, so that the pins and the GL bindings are
    // dropped together. The shader pins are released directly, and one pipeline call at the end
    // empties their stages.
    void ClearState() override {
        m_layout.Reset(nullptr);
        for (auto& buffer : m_vertexBuffers)
            buffer.Reset(nullptr);
        m_indexBuffer.Reset(nullptr);
        // The vertex array still names the released buffers, and the next Prepare has to take them
        // out.
        m_inputDirty = true;
        for (UINT stage = 0; stage < Stages; ++stage) {
            SetConstantBuffers(stage, 0, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, nullptr);
            SetResources(stage, 0, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, nullptr);
            SetSamplers(stage, 0, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, nullptr);
        }
        m_vertexShader.Reset(nullptr);
        m_pixelShader.Reset(nullptr);
        m_geometryShader.Reset(nullptr);
        m_computeShader.Reset(nullptr);
        m_hullShader.Reset(nullptr);
        m_domainShader.Reset(nullptr);
        CSSetUnorderedAccessViews(0, D3D11_PS_CS_UAV_REGISTER_COUNT, nullptr, nullptr);
        m_topology = GL_TRIANGLES;
        OMSetRenderTargets(0, nullptr, nullptr);
        OMSetBlendState(nullptr, nullptr, 0xffffffff);
        OMSetDepthStencilState(nullptr, 0);
        RSSetState(nullptr);
        GlContext::Guard guard(Owner().Gl);
        // Clears every stage at once, matching the six shader pins reset above.
        glUseProgramStages(m_pipeline, GL_ALL_SHADER_BITS, 0);
    }
    void Flush() override {
        GlContext::Guard guard(Owner().Gl);
        glFlush();
    }
    // Does nothing unless the texture was created for mip generation and is not multisampled,
    // since a multisampled texture has no mip levels.
    void GenerateMips(ID3D11ShaderResourceView* view) override {
        auto* native = dynamic_cast<ShaderResourceView*>(view);
        if (native == nullptr || (native->Texture.Desc.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0 ||
            native->Texture.Target == GL_TEXTURE_2D_MULTISAMPLE)
            return;
        // The lower levels are computed from what the texture holds, so pending GDI drawing has to
        // be in it first.
        SettleGdi(native->Texture);
        GlContext::Guard guard(Owner().Gl);
        native->Texture.Wrote();
        glGenerateTextureMipmap(native->Texture.Name);
    }

    void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_TESS_CONTROL_SHADER_BIT, m_hullShader, shader);
    }
    void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const*, UINT) override {
        SetStage(GL_TESS_EVALUATION_SHADER_BIT, m_domainShader, shader);
    }
    void HSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(1, start, count, buffers);
    }
    void DSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        SetConstantBuffers(2, start, count, buffers);
    }
    void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(3, start, count, views);
    }
    void HSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(1, start, count, views);
    }
    void DSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(2, start, count, views);
    }
    void CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        SetResources(5, start, count, views);
    }
    void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(3, start, count, samplers);
    }
    void HSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(1, start, count, samplers);
    }
    void DSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(2, start, count, samplers);
    }
    void CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        SetSamplers(5, start, count, samplers);
    }
    // Follows the same steps as DrawIndexed and computes the byte offset in the same way, with an
    // instance count and a first instance added.
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance) override {
        SettleBound(false);
        GlContext::Guard guard(Owner().Gl);
        if (!guard.Ok() || !m_indexBuffer || !Prepare())
            return;
        TargetsWritten();
        ApplySamplers();
        ApplyPatchSize();
        const bool wide = m_indexFormat == DXGI_FORMAT_R32_UINT;
        const uintptr_t offset = m_indexOffset + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
        glDrawElementsInstancedBaseVertexBaseInstance(
            m_topology, static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(offset), static_cast<GLsizei>(instanceCount), baseVertex, startInstance);
    }
    // Depth and stencil are cleared separately, each only when its flag is given, so clearing one
    // leaves the other as it was. GL applies the write masks to clears, and each mask is opened
    // just around its own clear.
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override {
        auto* target = dynamic_cast<DepthStencilView*>(view);
        if (target == nullptr)
            return;
        GlContext::Guard guard(Owner().Gl);
        target->Texture.Wrote();
        // A clear ignores the scissor rectangle and the write masks, as Direct3D's does.
        glDisable(GL_SCISSOR_TEST);
        if ((flags & D3D11_CLEAR_DEPTH) != 0) {
            glDepthMask(GL_TRUE);
            glClearNamedFramebufferfv(target->Name, GL_DEPTH, 0, &depth);
            glDepthMask(m_depthWrite);
        }
        if ((flags & D3D11_CLEAR_STENCIL) != 0) {
            // GL takes the stencil value as a signed integer, so the byte is widened before its
            // address is passed.
            const GLint value = stencil;
            glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
            glClearNamedFramebufferiv(target->Name, GL_STENCIL, 0, &value);
            // One mask serves both faces, because OMSetDepthStencilState gives front and back the
            // same value.
            glStencilMaskSeparate(GL_FRONT_AND_BACK, m_stencilWriteMask);
        }
        if (m_rasterizer.ScissorEnable)
            glEnable(GL_SCISSOR_TEST);
    }
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override;
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT format) override;
    // Hands out a counted reference that the caller must release. While the default state is in
    // force the result is null.
    void RSGetState(ID3D11RasterizerState** state) override {
        if (state == nullptr)
            return;
        *state = m_rasterizerState.Get();
        if (*state != nullptr)
            (*state)->AddRef();
    }
    D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
    UINT GetContextFlags() override { return 0; }
    void ExecuteCommandList(ID3D11CommandList* list, BOOL) override {
        // A list runs from the default state and leaves the default state behind.
        if (list == nullptr)
            return;
        ClearState();
        ReplayCommandList(list, *this);
        ClearState();
    }
    // An immediate context records nothing, so there is no list to finish. The output is set to
    // null so that the caller is not left with an unset pointer.
    HRESULT FinishCommandList(BOOL, ID3D11CommandList** list) override {
        if (list != nullptr)
            *list = nullptr;
        return DXGI_ERROR_INVALID_CALL;
    }

private:
    bool Answers(REFIID riid) const override {
        return AnyOf(riid, {ZR_UUIDOF(ID3D11DeviceContext), ZR_UUIDOF(ID3D11DeviceChild), ZR_UUIDOF(IUnknown)});
    }
    // The values are in the order of the description's fields: solid fill, back faces culled,
    // clockwise fronts, no depth bias, depth clipping on, and scissor, multisampling and line
    // smoothing off. It also initialises m_rasterizer, so Setup has values to apply.
    static D3D11_RASTERIZER_DESC DefaultRasterizer() {
        return {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    }
    void ApplyRasterizer() {
        glPolygonMode(GL_FRONT_AND_BACK, m_rasterizer.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
        if (m_rasterizer.CullMode == D3D11_CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(m_rasterizer.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
        }
        // Winding is judged in window coordinates, which the upper-left origin gives as Direct3D does.
        glFrontFace(m_rasterizer.FrontCounterClockwise ? GL_CCW : GL_CW);
        // The two switches are opposites: GL's depth clamp turns off clipping against the near and
        // far planes, so it is enabled exactly when Direct3D's depth clipping is off.
        if (m_rasterizer.DepthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
        if (m_rasterizer.ScissorEnable)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        glPolygonOffset(m_rasterizer.SlopeScaledDepthBias, static_cast<float>(m_rasterizer.DepthBias));
    }
    // Pins the buffers and binds them in the caller's layout. If the shader needs another layout,
    // ApplyConstants puts a copy on the same binding point at the next draw or dispatch, so the
    // pin must stay the source of truth for what the caller bound.
    void SetConstantBuffers(UINT stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
            auto* buffer = buffers != nullptr ? dynamic_cast<Buffer*>(buffers[i]) : nullptr;
            m_constantBuffers[stage][start + i].Reset(buffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, D3D11_CBUFFER_BINDING(stage, start + i),
                             buffer != nullptr ? buffer->Name : 0);
        }
    }
    // Slots beyond the limit are ignored, and a null array or entry unbinds the slot. The pin
    // keeps the view alive while GL uses its texture, and it is also how SettleBound finds the
    // textures a draw reads.
    void SetResources(UINT stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
            auto* view = views != nullptr ? dynamic_cast<ShaderResourceView*>(views[i]) : nullptr;
            m_resources[stage][start + i].Reset(view);
            glBindTextureUnit(D3D11_TEXTURE_BINDING(stage, start + i), view != nullptr ? view->Texture.Name : 0);
        }
    }
    void SetSamplers(UINT stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
        GlContext::Guard guard(Owner().Gl);
        for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) {
            auto* sampler = samplers != nullptr ? dynamic_cast<SamplerState*>(samplers[i]) : nullptr;
            m_samplers[stage][start + i].Reset(sampler);
            // The sampler goes to the texture unit with the same slot number, which is right only
            // while a shader reads texture n through sampler n. ApplySamplers corrects the other
            // pairings before each draw.
            glBindSampler(D3D11_TEXTURE_BINDING(stage, start + i), sampler != nullptr ? sampler->Name : 0);
        }
    }
    template <class Interface>
    void SetStage(GLbitfield bit, Pinned<Shader<Interface>>& held, Interface* shader) {
        auto* program = dynamic_cast<Shader<Interface>*>(shader);
        held.Reset(program);
        GlContext::Guard guard(Owner().Gl);
        glUseProgramStages(m_pipeline, bit, program != nullptr ? program->Name : 0);
    }
    // Each texture unit of a stage samples through the sampler of its own slot, or through the
    // one the shader pairs it with.
    template <class Program>
    void ApplySamplers(const Program* shader, UINT stage) {
        GLuint names[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
        for (UINT slot = 0; slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++slot)
            names[slot] = m_samplers[stage][slot] ? m_samplers[stage][slot]->Name : 0;
        if (shader != nullptr)
            for (const SamplerPair& pair : shader->Pairs)
                names[pair.Texture] = m_samplers[stage][pair.Sampler] ? m_samplers[stage][pair.Sampler]->Name : 0;
        // Binds the stage's whole range in one call, so pairings left from an earlier shader are
        // overwritten too. The name 0 leaves the unit to the texture's own sampling parameters.
        glBindSamplers(D3D11_TEXTURE_BINDING(stage, 0), D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, names);
        ApplyConstants(shader, stage);
    }
    // A constant buffer the shader lays out otherwise than HLSL reaches it through a copy in
    // the shader's layout; the others are bound as they are.
    template <class Program>
    void ApplyConstants(const Program* shader, UINT stage) {
        bool copied[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
        if (shader != nullptr)
            for (const ConstantLayout& layout : shader->Constants) {
                Buffer* bound = m_constantBuffers[stage][layout.Slot].Get();
                // With no buffer in the slot there is nothing to copy. The slot stays unmarked, so
                // the last loop takes away a shadow bound there earlier.
                if (bound == nullptr)
                    continue;
                GLuint& shadow = m_shadows[stage][layout.Slot];
                if (shadow == 0)
                    glCreateBuffers(1, &shadow);
                // Storage only grows. Going from a shader that needs 256 bytes to one that needs
                // 64 keeps the 256, and going back allocates nothing.
                if (m_shadowSizes[stage][layout.Slot] < layout.Size) {
                    glNamedBufferData(shadow, layout.Size, nullptr, GL_STREAM_DRAW);
                    m_shadowSizes[stage][layout.Slot] = layout.Size;
                }
                for (const ConstantLayout::Piece& piece : layout.Pieces)
                    if (piece.Hlsl + piece.Bytes <= bound->Desc.ByteWidth)
                        glCopyNamedBufferSubData(bound->Name, shadow, piece.Hlsl, piece.Glsl, piece.Bytes);
                glBindBufferBase(GL_UNIFORM_BUFFER, D3D11_CBUFFER_BINDING(stage, layout.Slot), shadow);
                copied[layout.Slot] = m_shadowBound[stage][layout.Slot] = true;
            }
        // Gives a binding point back to the caller's buffer when the current shader no longer
        // needs a copy there. Without this a shader with the plain layout would read the shadow
        // that an earlier one left behind.
        for (UINT slot = 0; slot < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++slot)
            if (m_shadowBound[stage][slot] && !copied[slot]) {
                Buffer* bound = m_constantBuffers[stage][slot].Get();
                glBindBufferBase(GL_UNIFORM_BUFFER, D3D11_CBUFFER_BINDING(stage, slot),
                                 bound != nullptr ? bound->Name : 0);
                m_shadowBound[stage][slot] = false;
            }
    }
    // Patch lists draw as GL_PATCHES of the listed number of control points.
    void ApplyPatchSize() {
        // The patch size is GL context state and not part of the vertex array, so it is sent
        // before each patch draw. Other topologies do not use it.
        if (m_topology == GL_PATCHES)
            glPatchParameteri(GL_PATCH_VERTICES, m_patchVertices);
    }
    // Covers the five graphics stages. Stage 5 is left to Dispatch, so compute bindings cost
    // nothing at a draw.
    void ApplySamplers() {
        ApplySamplers(m_vertexShader.Get(), 0);
        ApplySamplers(m_hullShader.Get(), 1);
        ApplySamplers(m_domainShader.Get(), 2);
        ApplySamplers(m_geometryShader.Get(), 3);
        ApplySamplers(m_pixelShader.Get(), 4);
    }
    // What GDI left pending in the textures a draw or dispatch uses reaches them first.
    void SettleBound(bool compute) {
        // With nothing pending anywhere the walk over the slots is skipped, which keeps the usual
        // draw cheap.
        if (!AnyGdiPending())
            return;
        // Runs over stage 5 alone for a dispatch and over stages 0 to 4 for a draw.
        for (UINT stage = compute ? 5 : 0; stage < (compute ? 6u : 5u); ++stage)
            for (const auto& view : m_resources[stage])
                if (view)
                    SettleGdi(view->Texture);
        if (compute) {
            for (const auto& view : m_unorderedViews)
                if (view)
                    SettleGdi(view->Texture);
            return;
        }
        // Colour targets are settled as well as the textures read, because a draw may cover only
        // part of a target or blend with it, and what GDI drew has to lie underneath.
        for (const auto& target : m_targets)
            if (target)
                SettleGdi(target->Texture);
    }
    // A draw writes the bound targets.
    void TargetsWritten() noexcept {
        for (const auto& target : m_targets)
            if (target)
                target->Texture.Wrote();
        if (m_depthTarget)
            m_depthTarget->Texture.Wrote();
    }
    // Binds the vertex buffers to the layout's attributes when either changed.
    bool Prepare() {
        if (!m_inputDirty)
            return true;
        // Attributes of the previous layout must not stay on: after a layout with five attributes,
        // one with two would otherwise leave 2, 3 and 4 reading from buffers it does not describe.
        for (GLuint i = 0; i < 16; ++i)
            glDisableVertexArrayAttrib(m_vao, i);
        if (m_layout) {
            for (GLuint i = 0; i < m_layout->Attributes.size(); ++i) {
                const Attribute& a = m_layout->Attributes[i];
                glEnableVertexArrayAttrib(m_vao, i);
                if (a.Integer)
                    glVertexArrayAttribIFormat(m_vao, i, a.Size, a.Type, a.Offset);
                else
                    glVertexArrayAttribFormat(m_vao, i, a.Size, a.Type, a.Normalized, a.Offset);
                glVertexArrayAttribBinding(m_vao, i, a.Slot);
                // The divisor belongs to the buffer slot and not to the attribute, so attributes
                // that share a slot should carry the same step rate; the last one written holds. A
                // rate of 0 advances per vertex, and n advances once every n instances.
                glVertexArrayBindingDivisor(m_vao, a.Slot, a.StepRate);
            }
        }
        // All sixteen slots are written, empty ones with the name 0, so no buffer from an earlier
        // setup stays attached.
        for (GLuint slot = 0; slot < 16; ++slot) {
            Buffer* buffer = m_vertexBuffers[slot].Get();
            glVertexArrayVertexBuffer(m_vao, slot, buffer != nullptr ? buffer->Name : 0, m_offsets[slot],
                                      static_cast<GLsizei>(m_strides[slot]));
        }
        // The element buffer is part of the vertex array too, which is why IASetIndexBuffer raises
        // the dirty flag.
        glVertexArrayElementBuffer(m_vao, m_indexBuffer ? m_indexBuffer->Name : 0);
        m_inputDirty = false;
        return true;
    }

    GLuint m_vao = 0;
    GLuint m_framebuffer = 0;
    GLuint m_pipeline = 0;
    GLenum m_topology = GL_TRIANGLES;
    GLint m_patchVertices = 3;
    // llvmpipe or softpipe: read from the renderer's name at the first patch draw.
    int m_softwareRenderer = -1;
    // The stored value is -1 until asked, then 0 or 1, so the name is read once. The first call
    // needs a current GL context; DrawIndexed makes it under its guard.
    bool IsSoftwareRenderer() {
        if (m_softwareRenderer < 0) {
            const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            m_softwareRenderer = name != nullptr &&
                                 (std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr);
        }
        return m_softwareRenderer == 1;
    }
    // What is bound, pinned until it is replaced or the context ends (stages as in the bindings).
    static constexpr UINT Stages = 6;
    Pinned<InputLayout> m_layout;
    Pinned<Buffer> m_vertexBuffers[16];
    UINT m_strides[16] = {};
    UINT m_offsets[16] = {};
    Pinned<Buffer> m_indexBuffer;
    Pinned<Buffer> m_constantBuffers[Stages][D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    Pinned<ShaderResourceView> m_resources[Stages][D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
    Pinned<SamplerState> m_samplers[Stages][D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    // Constant buffers in a shader's own layout, and whether one is bound in place of the caller's.
    GLuint m_shadows[Stages][D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    // The bytes allocated for each shadow, 0 while it has no storage. ApplyConstants compares
    // against this to decide whether to allocate.
    UINT m_shadowSizes[Stages][D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    bool m_shadowBound[Stages][D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    Pinned<Shader<ID3D11VertexShader>> m_vertexShader;
    Pinned<Shader<ID3D11PixelShader>> m_pixelShader;
    Pinned<Shader<ID3D11GeometryShader>> m_geometryShader;
    Pinned<Shader<ID3D11ComputeShader>> m_computeShader;
    Pinned<Shader<ID3D11HullShader>> m_hullShader;
    Pinned<Shader<ID3D11DomainShader>> m_domainShader;
    Pinned<UnorderedAccessView> m_unorderedViews[D3D11_PS_CS_UAV_REGISTER_COUNT];
    Pinned<RenderTargetView> m_targets[8];
    Pinned<DepthStencilView> m_depthTarget;
    GLuint m_resolveFramebuffers[2] = {};
    // These two masks mirror what GL was last given by OMSetDepthStencilState, and their start
    // values match its default state.
    bool m_depthWrite = true;
    GLuint m_stencilWriteMask = 0xFF;
    Pinned<BlendState> m_blend;
    Pinned<DepthStencilState> m_depth;
    // The object as the caller set it, for RSGetState. The values in force are in m_rasterizer,
    // which is filled even when this is null.
    Pinned<RasterizerState> m_rasterizerState;
    DXGI_FORMAT m_indexFormat = DXGI_FORMAT_R16_UINT;
    UINT m_indexOffset = 0;
    // Starts true so that the first draw fills the new vertex array; Prepare is the one place that
    // lowers it.
    bool m_inputDirty = true;
    uint8_t m_writeMasks[8] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    D3D11_RASTERIZER_DESC m_rasterizer = DefaultRasterizer();
};

} // namespace ZrD3D
