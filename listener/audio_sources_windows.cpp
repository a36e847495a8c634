// SPDX-License-Identifier: GPL-3.0-or-later
// The capture endpoints Windows has (microphones, line inputs), by endpoint
// id and friendly name, and the default one. Asked on a thread of its own
// (COM's multithreaded apartment, whatever the caller's thread has set up),
// waited for at most `timeoutMs`.
#include "listener/audio_sources.h"
#include "listener/wasapi_windows.h"

#include <functiondiscoverykeys_devpkey.h>
#include <propidl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace listener {

namespace {

// PKEY_Device_FriendlyName, spelled out so that no GUID library is needed.
constexpr PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

std::string EndpointId(IMMDevice& device) {
    wchar_t* id = nullptr;
    if (FAILED(device.GetId(&id)) || id == nullptr)
        return std::string();
    std::string out = wasapi::Utf8(id);
    CoTaskMemFree(id);
    return out;
}

std::string FriendlyName(IMMDevice& device) {
    wasapi::ComPtr<IPropertyStore> properties;
    if (FAILED(device.OpenPropertyStore(STGM_READ, properties.Address())))
        return std::string();
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(properties->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR)
        name = wasapi::Utf8(value.pwszVal);
    PropVariantClear(&value);
    return name;
}

SourceList Enumerate() {
    SourceList list;
    wasapi::ComApartment com;
    if (!com.Ok()) {
        list.why = "cannot list the audio sources: " + wasapi::Describe(com.Result());
        return list;
    }
    wasapi::ComPtr<IMMDeviceEnumerator> devices;
    wasapi::ComPtr<IMMDeviceCollection> inputs;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  devices.Out());
    if (SUCCEEDED(hr))
        hr = devices->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, inputs.Address());
    UINT count = 0;
    if (SUCCEEDED(hr))
        hr = inputs->GetCount(&count);
    if (FAILED(hr)) {
        list.why = "cannot list the audio sources: " + wasapi::Describe(hr);
        return list;
    }
    for (UINT i = 0; i < count; ++i) {
        wasapi::ComPtr<IMMDevice> device;
        if (FAILED(inputs->Item(i, device.Address())))
            continue;
        AudioSource source;
        source.name = EndpointId(*device);
        if (source.name.empty())
            continue;
        source.description = FriendlyName(*device);
        list.sources.push_back(std::move(source));
    }
    // No default input (none plugged in) is not a failure: the list says so
    // by having none marked.
    wasapi::ComPtr<IMMDevice> fallback;
    if (SUCCEEDED(devices->GetDefaultAudioEndpoint(eCapture, eConsole, fallback.Address())))
        list.defaultSource = EndpointId(*fallback);
    list.ok = true;
    return list;
}

}  // namespace

SourceList ListAudioSources(const std::string& /*server*/, int timeoutMs) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        SourceList list;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared] {
        SourceList list = Enumerate();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->list = std::move(list);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();  // holds its own share: a late answer goes nowhere
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                               [&] { return shared->finished; })) {
        SourceList late;
        late.why = "cannot list the audio sources: the audio system did not answer";
        return late;
    }
    return shared->list;
}

}  // namespace listener
