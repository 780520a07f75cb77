#include "Layer.h"

#include <Outside/Direct3D/D3DCompiler.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ZrD3D {

namespace {

class Blob final : public Counted<ID3D10Blob> {
public:
    explicit Blob(std::string bytes) : m_bytes(std::move(bytes)) {}
    void* GetBufferPointer() override { return m_bytes.data(); }
    SIZE_T GetBufferSize() override { return m_bytes.size(); }

private:
    bool Answers(REFIID riid) const override { return AnyOf(riid, {ZR_UUIDOF(IUnknown)}); }
    std::string m_bytes;
};

void Give(std::string text, ID3DBlob** out) {
    if (out != nullptr)
        *out = new Blob(std::move(text));
}

// Binding numbers of this layer: constant buffers stage * 14 + slot, textures stage * 16 + slot,
// unordered-access views (read-write textures) image unit slot.
struct Stage {
    const char* Prefix;
    int Glslang; // EShLanguage
    unsigned Index;
};
constexpr Stage Stages[] = {{"vs", EShLangVertex, 0},   {"hs", EShLangTessControl, 1}, {"ds", EShLangTessEvaluation, 2},
                            {"gs", EShLangGeometry, 3}, {"ps", EShLangFragment, 4},    {"cs", EShLangCompute, 5}};

bool ToSpirv(const std::string& text, const Stage& stage, std::vector<unsigned>& spirv, std::string& log) {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    const auto language = static_cast<EShLanguage>(stage.Glslang);
    glslang::TShader shader(language);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    shader.setStringsWithLengths(strings, lengths, 1);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules);
    bool ok = shader.parse(GetDefaultResources(), 100, false, messages);
    log = shader.getInfoLog();
    glslang::TProgram program;
    if (ok) {
        program.addShader(&shader);
        ok = program.link(messages);
        const std::string linkLog = program.getInfoLog();
        log += linkLog;
        // The linker only warns when the entry point is missing; the compiler refuses it.
        if (linkLog.find("Entry point not found") != std::string::npos) {
            log += "error: entry point \"main\" not found\n";
            ok = false;
        }
    }
    if (ok) {
        spv::SpvBuildLogger logger;
        glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger);
        log += logger.getAllMessages();
        ok = !spirv.empty();
    }
    return ok;
}

// Constant buffers: HLSL packs members into 16-byte registers (a member does not straddle
// one; arrays, matrices and structures start on one, every array element too, and a
// structure ends its last); GLSL's std140 cannot say that. The block is laid out by std140
// in the code, and each piece of data has its place in both: the context copies a bound
// buffer from the one to the other at each draw, where they differ.
struct Piece {
    unsigned Hlsl;
    unsigned Glsl;
    unsigned Bytes;
};
struct Layout {
    unsigned HlslEnd = 0; // where the next member may start
    unsigned GlslSize = 0;
    unsigned GlslAlign = 16;
    std::vector<Piece> Pieces;
};

unsigned RoundUp(unsigned value, unsigned step) { return (value + step - 1) / step * step; }

// The layout of struct type `id` (member offsets from 0); false for what is not handled
// (arrays of arrays or of structures, sizes given by constants).
// With `apply`, the std140 offsets and strides are set on the types.
bool LayOut(spvc_compiler compiler, spvc_type_id id, Layout& layout, bool apply, int depth) {
    if (depth > 16)
        return false;
    const spvc_type type = spvc_compiler_get_type_handle(compiler, id);
    const unsigned count = spvc_type_get_num_member_types(type);
    unsigned hlsl = 0;
    unsigned glsl = 0;
    unsigned align = 16;
    for (unsigned i = 0; i < count; ++i) {
        const spvc_type_id memberId = spvc_type_get_member_type(type, i);
        const spvc_type member = spvc_compiler_get_type_handle(compiler, memberId);
        const unsigned dimensions = spvc_type_get_num_array_dimensions(member);
        if (dimensions > 1 || (dimensions == 1 && !spvc_type_array_dimension_is_literal(member, 0)))
            return false;
        const unsigned elements = dimensions == 1 ? spvc_type_get_array_dimension(member, 0) : 1;
        if (elements == 0)
            return false;
        if (spvc_type_get_basetype(member) == SPVC_BASETYPE_STRUCT) {
            if (dimensions != 0)
                return false;
            Layout inner;
            if (!LayOut(compiler, memberId, inner, apply, depth + 1))
                return false;
            hlsl = RoundUp(hlsl, 16);
            glsl = RoundUp(glsl, 16);
            for (const Piece& piece : inner.Pieces)
                layout.Pieces.push_back({hlsl + piece.Hlsl, glsl + piece.Glsl, piece.Bytes});
            if (apply)
                spvc_compiler_set_member_decoration(compiler, id, i, SpvDecorationOffset, glsl);
            hlsl = RoundUp(hlsl + inner.HlslEnd, 16); // a structure ends its last register
            glsl += RoundUp(inner.GlslSize, 16);
            continue;
        }
        const unsigned component = spvc_type_get_bit_width(member) / 8;
        const unsigned vector = spvc_type_get_vector_size(member);
        const unsigned columns = spvc_type_get_columns(member);
        if (component == 0 || vector == 0 || columns == 0)
            return false;
        const bool matrix = columns > 1;
        const bool rowMajor = matrix && spvc_compiler_has_member_decoration(compiler, id, i, SpvDecorationRowMajor);
        // A matrix is a row of registers, one per column (per row when row-major).
        const unsigned registers = matrix ? (rowMajor ? vector : columns) : 1;
        const unsigned width = (matrix ? (rowMajor ? columns : vector) : vector) * component;
        const unsigned hlslSize = 16 * (registers - 1) + width; // one element
        if (width > 16)
            return false;
        const bool aligned = matrix || dimensions == 1;
        if (aligned || hlsl % 16 + hlslSize > 16)
            hlsl = RoundUp(hlsl, 16);
        // std140: vectors align to their size (three to four), arrays and matrices to 16.
        const unsigned vectorAlign = width == 12 ? 16 : width;
        const unsigned glslAlign = aligned ? 16 : vectorAlign;
        glsl = RoundUp(glsl, glslAlign);
        const unsigned stride = 16 * registers;
        if (apply) {
            spvc_compiler_set_member_decoration(compiler, id, i, SpvDecorationOffset, glsl);
            if (matrix)
                spvc_compiler_set_member_decoration(compiler, id, i, SpvDecorationMatrixStride, 16);
            if (dimensions == 1)
                spvc_compiler_set_decoration(compiler, memberId, SpvDecorationArrayStride, stride);
        }
        for (unsigned e = 0; e < elements; ++e)
            for (unsigned r = 0; r < registers; ++r)
                layout.Pieces.push_back({hlsl + e * stride + r * 16, glsl + e * stride + r * 16, width});
        hlsl += stride * (elements - 1) + hlslSize;
        glsl += aligned ? stride * elements : width;
        align = std::max(align, glslAlign);
    }
    layout.HlslEnd = hlsl;
    layout.GlslSize = glsl;
    layout.GlslAlign = align;
    return true;
}

// "// cbuffer bS SIZE H:G:N ..." for a buffer whose two layouts differ; empty when they agree.
std::string DescribeLayout(unsigned slot, const Layout& layout) {
    bool same = true;
    for (const Piece& piece : layout.Pieces)
        same = same && piece.Hlsl == piece.Glsl;
    if (same)
        return {};
    // Neighbouring pieces that stay neighbours are copied as one.
    std::vector<Piece> merged;
    for (const Piece& piece : layout.Pieces)
        if (!merged.empty() && merged.back().Hlsl + merged.back().Bytes == piece.Hlsl &&
            merged.back().Glsl + merged.back().Bytes == piece.Glsl)
            merged.back().Bytes += piece.Bytes;
        else
            merged.push_back(piece);
    std::string line = "// cbuffer b" + std::to_string(slot) + " " + std::to_string(RoundUp(layout.GlslSize, 16));
    for (const Piece& piece : merged)
        line += " " + std::to_string(piece.Hlsl) + ":" + std::to_string(piece.Glsl) + ":" + std::to_string(piece.Bytes);
    return line + "\n";
}

bool ToGlsl(const std::vector<unsigned>& spirv, const Stage& stage, std::string& glsl, std::string& log) {
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS)
        return false;
    bool ok = false;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources resources = nullptr;
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
            SPVC_SUCCESS &&
        spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS) {
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
        spvc_compiler_install_compiler_options(compiler, options);
        // The context's window origin is already the upper left one, as in Direct3D.
        spvc_compiler_unset_execution_mode(compiler, SpvExecutionModeOriginUpperLeft);
        const spvc_entry_point* entries = nullptr;
        size_t entryCount = 0;
        spvc_compiler_get_entry_points(compiler, &entries, &entryCount);
        if (entryCount == 0) {
            log += "error: entry point \"main\" not found\n";
            spvc_context_destroy(context);
            return false;
        }
        // HLSL keeps textures and samplers apart; GLSL samples through combined ones, here at the
        // texture's unit. A texture only loaded from (Load, operator[]) gets a sampler of its own.
        spvc_variable_id dummy = 0;
        spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy);
        spvc_compiler_build_combined_image_samplers(compiler);
        const spvc_combined_image_sampler* combined = nullptr;
        size_t count = 0;
        spvc_compiler_get_combined_image_samplers(compiler, &combined, &count);
        // Each pair's sampler register is named in the code, for the context to bind at the
        // texture's unit; one unit holds one sampler, so a texture takes one sampler register.
        std::string pairs;
        std::vector<unsigned> samplerOf(16, ~0u);
        for (size_t i = 0; i < count; ++i) {
            const unsigned slot = spvc_compiler_get_decoration(compiler, combined[i].image_id, SpvDecorationBinding);
            spvc_compiler_set_decoration(compiler, combined[i].combined_id, SpvDecorationBinding,
                                         stage.Index * 16 + slot);
            if (combined[i].sampler_id == dummy || slot >= samplerOf.size())
                continue;
            const unsigned sampler =
                spvc_compiler_get_decoration(compiler, combined[i].sampler_id, SpvDecorationBinding);
            if (samplerOf[slot] != ~0u && samplerOf[slot] != sampler) {
                log += "error: texture t" + std::to_string(slot) + " is sampled through two samplers (s" +
                       std::to_string(samplerOf[slot]) + " and s" + std::to_string(sampler) + ")\n";
                spvc_context_destroy(context);
                return false;
            }
            if (samplerOf[slot] == ~0u)
                pairs += "// sampler t" + std::to_string(slot) + " s" + std::to_string(sampler) + "\n";
            samplerOf[slot] = sampler;
        }
        if (spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS) {
            const spvc_reflected_resource* list = nullptr;
            size_t n = 0;
            spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &n);
            for (size_t i = 0; i < n; ++i) {
                const unsigned slot = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, stage.Index * 14 + slot);
                // Arrays of arrays or of structures keep the compiler's own layout.
                Layout trial;
                Layout layout;
                if (LayOut(compiler, list[i].base_type_id, trial, false, 0) &&
                    LayOut(compiler, list[i].base_type_id, layout, true, 0))
                    pairs += DescribeLayout(slot, layout);
            }
            spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE, &list, &n);
            for (size_t i = 0; i < n; ++i) {
                const unsigned slot = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding,
                                             D3D11_UNORDERED_ACCESS_BINDING(slot));
            }
        }
        const char* source = nullptr;
        if (spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS && source != nullptr) {
            glsl = source;
            glsl += pairs;
            ok = true;
        }
    }
    if (!ok)
        log += spvc_context_get_last_error_string(context);
    spvc_context_destroy(context);
    return ok;
}

} // namespace

} // namespace ZrD3D

HRESULT D3DCompile(const void* source, SIZE_T length, const char*, const D3D_SHADER_MACRO* defines, ID3DInclude*,
                   const char* entryPoint, const char* target, UINT, UINT, ID3DBlob** code, ID3DBlob** errors) {
    using namespace ZrD3D;
    if (code != nullptr)
        *code = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    if (source == nullptr || code == nullptr || target == nullptr) {
        Give("D3DCompile: no source, target or result given", errors);
        return E_INVALIDARG;
    }
    if (entryPoint == nullptr || std::strcmp(entryPoint, "main") != 0 || defines != nullptr) {
        Give("D3DCompile: only the entry point \"main\" without macros is supported", errors);
        return E_INVALIDARG;
    }
    const Stage* stage = nullptr;
    for (const Stage& s : Stages)
        if (std::strncmp(target, s.Prefix, 2) == 0 && target[2] == '_')
            stage = &s;
    if (stage == nullptr) {
        Give(std::string("D3DCompile: unknown target ") + target, errors);
        return E_INVALIDARG;
    }
    const std::string text(static_cast<const char*>(source), length);
    std::vector<unsigned> spirv;
    std::string glsl;
    std::string log;
    if (!ToSpirv(text, *stage, spirv, log) || !ToGlsl(spirv, *stage, glsl, log)) {
        Give(log.empty() ? std::string("D3DCompile: compilation failed") : log, errors);
        return E_FAIL;
    }
    Give(std::move(glsl), code);
    return S_OK;
}
