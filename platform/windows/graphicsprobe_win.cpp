// Direct3D 9 probe: d3d9.dll loaded at run time, Direct3DCreate9 resolved by
// name, the HAL device capabilities of adapter 0 read.
#include "platform/graphicsprobe.h"

#include <windows.h>
#include <d3d9.h>

namespace numbra::platform {
namespace {

using Direct3DCreate9Fn = IDirect3D9 *(WINAPI *)(UINT);

class WindowsGraphicsProbe final : public GraphicsProbe {
public:
    ~WindowsGraphicsProbe() override { release(); }

    bool loadLibrary() override {
        library_ = LoadLibraryW(L"d3d9");
        return library_ != nullptr;
    }

    bool createInterface() override {
        if (!library_) return false;
        auto create = reinterpret_cast<Direct3DCreate9Fn>(
            reinterpret_cast<void *>(GetProcAddress(library_, "Direct3DCreate9")));
        if (!create) return false;
        d3d_ = create(32);
        return d3d_ != nullptr;
    }

    std::uint32_t deviceCapabilities() override {
        if (!d3d_) return 0;
        D3DCAPS9 caps;
        ZeroMemory(&caps, sizeof caps);
        // The result code is not examined: a failed query leaves the zeroed
        // capabilities, which select software rendering.
        d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        return static_cast<std::uint32_t>(caps.DevCaps);
    }

    void release() override {
        if (d3d_) {
            d3d_->Release();
            d3d_ = nullptr;
        }
        if (library_) {
            FreeLibrary(library_);
            library_ = nullptr;
        }
    }

private:
    HMODULE library_ = nullptr;
    IDirect3D9 *d3d_ = nullptr;
};

}  // namespace

std::unique_ptr<GraphicsProbe> createGraphicsProbe() { return std::make_unique<WindowsGraphicsProbe>(); }

}  // namespace numbra::platform
