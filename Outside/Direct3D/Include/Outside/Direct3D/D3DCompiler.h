#pragma once

// The HLSL compiler: HLSL text to SPIR-V (glslang) and back to GLSL 4.50 (SPIRV-Cross). The
// "compiled code" of this layer is that GLSL text, which the device's shader creation takes.

#include <Outside/Direct3D/D3D11.h>

ZR_D3D11_INTERFACE(ID3D10Blob, IUnknown) {
    virtual void* GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;

protected:
    ~ID3D10Blob() = default;
};
typedef ID3D10Blob ID3DBlob;

typedef struct D3D_SHADER_MACRO {
    const char* Name;
    const char* Definition;
} D3D_SHADER_MACRO;
struct ID3DInclude;

// The target's stage prefix picks the stage ("vs", "ps", "gs", "hs", "ds", "cs"); the entry
// point must be "main". A failure gives E_FAIL and, when asked, the compiler's log.
ZR_D3D_EXPORT HRESULT D3DCompile(const void* source, SIZE_T length, const char* sourceName,
                                 const D3D_SHADER_MACRO* defines, ID3DInclude* include, const char* entryPoint,
                                 const char* target, UINT flags1, UINT flags2, ID3DBlob** code, ID3DBlob** errors);
