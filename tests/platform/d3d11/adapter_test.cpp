// Adapters and the hand-over of a device between the threads that lease it.
#include <array>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/d3d11/d3d11_fixture.h"
#include "platform/d3d11/thread_binding.h"

namespace {

TEST(D3D11Adapters, EnumerationEndsWithNotFound) {
    if (running_under_wine()) GTEST_SKIP() << "Direct3D 11 under wine is wine's own";
    Com<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void()), S_OK);
    UINT count = 0;
    Com<IDXGIAdapter1> adapter;
    while (factory->EnumAdapters1(count, adapter.put()) == S_OK) {
        DXGI_ADAPTER_DESC1 desc{};
        ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
        EXPECT_NE(desc.Description[0], 0) << "adapter " << count << " has no name";
        ++count;
        ASSERT_LT(count, 64u);
    }
    EXPECT_EQ(factory->EnumAdapters1(count, adapter.put()), DXGI_ERROR_NOT_FOUND);
    EXPECT_FALSE(adapter);
}

#ifndef _WIN32
// Run by ctest with EGL hidden or OpenGL capped below 4.5 (see
// tests/CMakeLists.txt): no adapter, no device, and no crash.
TEST(D3D11Adapters, NoneWhereOpenGL45CannotBeHad) {
    if (std::getenv("KORVANE_TEST_EXPECT_NO_ADAPTER") == nullptr) {
        GTEST_SKIP() << "runs only with EGL or OpenGL 4.5 taken away";
    }
    Com<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void()), S_OK);
    Com<IDXGIAdapter1> adapter;
    EXPECT_EQ(factory->EnumAdapters1(0, adapter.put()), DXGI_ERROR_NOT_FOUND);
    EXPECT_FALSE(adapter);
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    EXPECT_TRUE(FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                         D3D11_SDK_VERSION, device.put(), &level, context.put())));
    EXPECT_FALSE(device);
    EXPECT_FALSE(context);
}

std::string narrow(const WCHAR* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// Mesa's software rasterizers are software adapters unless
// KORVANE_D3D11_SOFTWARE=1 accepts them.
TEST(D3D11Adapters, SoftwareRasterizersAreFlaggedUnlessAccepted) {
    Com<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void()), S_OK);
    Com<IDXGIAdapter1> adapter;
    bool found = false;
    const char* previous = std::getenv("KORVANE_D3D11_SOFTWARE");
    const std::string saved = previous != nullptr ? previous : "";
    for (UINT i = 0; factory->EnumAdapters1(i, adapter.put()) == S_OK; ++i) {
        DXGI_ADAPTER_DESC1 desc{};
        unsetenv("KORVANE_D3D11_SOFTWARE");
        ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
        const std::string name = narrow(desc.Description);
        bool software = false;
        for (const char* mesa : {"llvmpipe", "softpipe", "lavapipe", "swrast"}) {
            software = software || name.find(mesa) != std::string::npos;
        }
        SCOPED_TRACE(name);
        EXPECT_EQ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0, software);
        if (!software) continue;
        found = true;
        for (const char* value : {"0", "yes"}) {
            setenv("KORVANE_D3D11_SOFTWARE", value, 1);
            ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
            EXPECT_NE(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE, 0u) << value;
        }
        setenv("KORVANE_D3D11_SOFTWARE", "1", 1);
        ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
        EXPECT_EQ(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE, 0u);
    }
    if (previous != nullptr) {
        setenv("KORVANE_D3D11_SOFTWARE", saved.c_str(), 1);
    } else {
        unsetenv("KORVANE_D3D11_SOFTWARE");
    }
    if (!found) GTEST_SKIP() << "no software rasterizer among the adapters";
}
#endif

// One caller at a time, as the device lease hands the device on: each
// releases it from its thread when done, and the next one's calls work.
// Named without the word that would put it among the ThreadSanitizer tests:
// the graphics driver is not instrumented.
TEST_F(D3D11Test, DeviceServesEachLeaseHolderInTurn) {
    Com<ID3D11Buffer> buffer = make_buffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER);
    ASSERT_TRUE(buffer);
    const std::array<uint32_t, 4> first{1, 2, 3, 4}, second{5, 6, 7, 8};
    context->UpdateSubresource(buffer.get(), 0, nullptr, first.data(), 0, 0);
    d3d11_release_thread(device.get());

    std::vector<uint32_t> seen_there;
    std::thread holder([&] {
        seen_there = read_buffer_as<uint32_t>(buffer.get());
        context->UpdateSubresource(buffer.get(), 0, nullptr, second.data(), 0, 0);
        d3d11_release_thread(device.get());
    });
    holder.join();
    EXPECT_EQ(seen_there, std::vector<uint32_t>(first.begin(), first.end()));
    EXPECT_EQ(read_buffer_as<uint32_t>(buffer.get()),
              std::vector<uint32_t>(second.begin(), second.end()));

    // The last references may go on another thread, the device's included.
    d3d11_release_thread(device.get());
    std::thread destroyer([&] {
        buffer.reset();
        context.reset();
        device.reset();
    });
    destroyer.join();
    EXPECT_FALSE(device);
}

#ifndef _WIN32
// Here a device's context follows one thread at a time: a caller that uses
// the device while another still holds it (a lease that was not released)
// gets a removed device, not silently stale data.
TEST_F(D3D11Test, DeviceStillHeldElsewhereIsRemoved) {
    Com<ID3D11Buffer> staging = make_buffer(16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    ASSERT_TRUE(staging);
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    HRESULT mapped_there = S_OK;
    std::thread intruder([&] {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        mapped_there = context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
        if (SUCCEEDED(mapped_there)) context->Unmap(staging.get(), 0);
    });
    intruder.join();
    EXPECT_EQ(mapped_there, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
}
#endif

}  // namespace
