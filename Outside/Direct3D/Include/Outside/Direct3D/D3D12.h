#pragma once

// The part of Direct3D 12 that hosts a Direct3D 11 device (11 on 12): a device object and
// the creation of a Direct3D 11 device over it. Both run on the same OpenGL renderer.

#include <Outside/Direct3D/D3D11.h>

struct __attribute__((visibility("default"))) ID3D12Device : IUnknown {
    virtual UINT GetNodeCount() = 0;
    virtual LUID GetAdapterLuid() = 0;

protected:
    ~ID3D12Device() = default;
};

ZR_DEFINE_IID(ID3D12Device, 0x189819f1, 0x1db6, 0x4b57, 0xbe, 0x54, 0x18, 0x21, 0x33, 0x9b, 0x85, 0xf7);

ZR_D3D_EXPORT HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID riid, void** device);

ZR_D3D_EXPORT HRESULT D3D11On12CreateDevice(IUnknown* device12, UINT flags, const D3D_FEATURE_LEVEL* featureLevels,
                                            UINT levelCount, IUnknown* const* commandQueues, UINT queueCount,
                                            UINT nodeMask, ID3D11Device** device,
                                            ID3D11DeviceContext** immediateContext, D3D_FEATURE_LEVEL* chosenLevel);
