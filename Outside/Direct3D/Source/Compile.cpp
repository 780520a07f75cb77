#include "Layer.h"

#include <Outside/Direct3D/D3DCompiler.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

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
