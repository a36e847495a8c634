// SPDX-License-Identifier: GPL-3.0-or-later
// Capture on Windows: WASAPI in shared mode from a capture endpoint (the
// default one, or one named by its endpoint id), on a thread of its own that
// wakes when the audio engine has a packet. The engine gives its own mix
// format (any number of channels, float or integer, its own rate); the
// packets are mixed to mono and brought to the wanted rate here
// (interleaved_audio.h), and handed on in fragments of the wanted size.
#include "listener/capture.h"

#include "listener/fragments.h"
#include "listener/interleaved_audio.h"
#include "listener/wasapi_windows.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace listener {

struct Capture::State {
    std::mutex mutex;  // held while a callback runs, and to clear them
    Samples onSamples;
    Failure onFailure;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::thread thread;
    // Set by Stop to wake the capture thread at once; closed by the last
    // owner of the state.
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~State() {
        if (wake)
            CloseHandle(wake);
    }
};

namespace {

// How long one wait for the engine's event lasts before the packets are
// looked at anyway (an engine whose events stop is read by polling).
constexpr DWORD kWaitMs = 50;
// The engine's buffer: what it keeps for us while this thread does not
// read. A second, so that a thread held up for a while (a busy machine, a
// driver's own stalls, as under wine) loses nothing; it adds no delay, as
// each packet is read as soon as the engine has it.
constexpr REFERENCE_TIME kBufferHns = 10000000;  // 1 s

// The engine's mix format as the mixer reads it; nothing when it is one
// this capture does not read.
std::optional<SampleEncoding> EncodingOf(const WAVEFORMATEX& format) {
    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        // KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT share this base; their
        // first field is the plain format tag.
        static const GUID base = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        GUID sub = extensible.SubFormat;
        const auto subTag = static_cast<WORD>(sub.Data1);
        sub.Data1 = 0;
        if (std::memcmp(&sub, &base, sizeof base) != 0)
            return std::nullopt;
        tag = subTag;
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32)
        return SampleEncoding::Float32;
    if (tag == WAVE_FORMAT_PCM) {
        switch (format.wBitsPerSample) {
        case 16:
            return SampleEncoding::Int16;
        case 24:
            return SampleEncoding::Int24;
        case 32:
            return SampleEncoding::Int32;
        default:
            break;
        }
    }
    return std::nullopt;
}

// Hands the samples on in fragments of the wanted size, as the Linux
// capture does: one reading a fragment.
struct Delivery {
    Capture::State& state;
    Fragments fragments;

    void Deliver(const float* samples, std::size_t count) {
        fragments.Push(samples, count,
                       [this](const float* fragment, std::size_t frames) { return HandOn(state, fragment, frames); });
    }
};

// Reads from an opened endpoint until stopped; returns the reason it could
// not go on, or an empty string when it was stopped.
std::string ReadEndpoint(Capture::State& state, IMMDevice& device, const CaptureOptions& options,
                         const std::string& cannot) {
    wasapi::ComPtr<IAudioClient> client;
    HRESULT hr = device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.Out());
    if (FAILED(hr))
        return cannot + wasapi::Describe(hr);
    WAVEFORMATEX* mix = nullptr;
    hr = client->GetMixFormat(&mix);
    if (FAILED(hr) || mix == nullptr)
        return cannot + wasapi::Describe(hr);
    const std::unique_ptr<WAVEFORMATEX, decltype(&CoTaskMemFree)> mixOwner(mix, &CoTaskMemFree);
    const std::optional<SampleEncoding> encoding = EncodingOf(*mix);
    const int channels = mix->nChannels;
    if (!encoding || channels < 1 || mix->nSamplesPerSec == 0)
        return cannot + "the audio engine's format is not one this program reads (" +
               std::to_string(mix->wBitsPerSample) + "-bit, format " + std::to_string(mix->wFormatTag) + ")";
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferHns, 0, mix,
                            nullptr);
    if (FAILED(hr))
        return cannot + wasapi::Describe(hr);
    const HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (ready == nullptr)
        return cannot + wasapi::Describe(HRESULT_FROM_WIN32(GetLastError()));
    const std::unique_ptr<void, decltype(&CloseHandle)> readyOwner(ready, &CloseHandle);
    hr = client->SetEventHandle(ready);
    wasapi::ComPtr<IAudioCaptureClient> packets;
    if (SUCCEEDED(hr))
        hr = client->GetService(__uuidof(IAudioCaptureClient), packets.Out());
    if (SUCCEEDED(hr))
        hr = client->Start();
    if (FAILED(hr))
        return cannot + wasapi::Describe(hr);

    Delivery fragments{state, Fragments(static_cast<std::size_t>(std::max(1, options.fragmentFrames)))};
    RateConverter converter(static_cast<double>(mix->nSamplesPerSec), static_cast<double>(options.sampleRate));
    const std::size_t frameBytes = static_cast<std::size_t>(BytesPerSample(*encoding)) * static_cast<std::size_t>(channels);
    std::vector<unsigned char> silence;
    std::vector<float> mono, converted;
    const HANDLE waits[] = {state.wake, ready};
    std::string why;
    while (!state.stop && why.empty()) {
        WaitForMultipleObjects(2, waits, FALSE, kWaitMs);
        for (;;) {
            if (state.stop)
                break;
            UINT32 next = 0;
            hr = packets->GetNextPacketSize(&next);
            if (FAILED(hr)) {
                why = "capture stopped: " + wasapi::Describe(hr);
                break;
            }
            if (next == 0)
                break;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            hr = packets->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (hr == AUDCLNT_S_BUFFER_EMPTY)
                break;
            if (FAILED(hr)) {
                why = "capture stopped: " + wasapi::Describe(hr);
                break;
            }
            const unsigned char* bytes = data;
            if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
                silence.assign(frames * frameBytes, 0);
                bytes = silence.data();
            }
            mono.clear();
            MixToMono(bytes, frames, channels, *encoding, mono);
            packets->ReleaseBuffer(frames);
            converted.clear();
            converter.Push(mono.data(), mono.size(), converted);
            fragments.Deliver(converted.data(), converted.size());
        }
    }
    client->Stop();
    return why;
}

void Run(std::shared_ptr<Capture::State> state, CaptureOptions options) {
    const std::string cannot =
        std::string("cannot capture") + (options.source.empty() ? "" : " from " + options.source) + ": ";
    std::string why;
    if (options.sampleRate <= 0 || state->wake == nullptr) {
        why = cannot + "the capture could not be set up";
    } else {
        wasapi::ComApartment com;
        if (!com.Ok()) {
            why = cannot + wasapi::Describe(com.Result());
        } else {
            wasapi::ComPtr<IMMDevice> device;
            const HRESULT hr = wasapi::OpenCaptureEndpoint(options.source, device);
            why = FAILED(hr) ? cannot + wasapi::Describe(hr) : ReadEndpoint(*state, *device, options, cannot);
        }
    }
    if (!why.empty()) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->stop && state->onFailure)
            state->onFailure(why);
    }
    state->running = false;
}

}  // namespace

Capture::Capture() = default;

Capture::~Capture() { Stop(false); }

void Capture::Start(const CaptureOptions& options, Samples onSamples, Failure onFailure) {
    Stop(false);
    state_ = std::make_shared<State>();
    state_->onSamples = std::move(onSamples);
    state_->onFailure = std::move(onFailure);
    state_->running = true;
    state_->thread = std::thread(Run, state_, options);
}

void Capture::Stop(bool wait) {
    if (!state_)
        return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
        state_->onSamples = nullptr;
        state_->onFailure = nullptr;
        // A thread waiting for a packet ends now, not at the next one.
        if (state_->wake)
            SetEvent(state_->wake);
    }
    if (state_->thread.joinable()) {
        if (wait)
            state_->thread.join();
        else
            state_->thread.detach();  // holds its own share of the state
    }
    state_.reset();
}

bool Capture::Running() const { return state_ && state_->running; }

}  // namespace listener
