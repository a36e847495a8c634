// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows capture and the list of inputs share: COM on the calling
// thread, the capture endpoints (by id, or the default one), and HRESULTs
// said in words.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmdeviceapi.h>

#include <string>

namespace listener::wasapi {

// Holds a COM interface and releases it.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }
    Interface* Get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For a call that hands out an interface: releases the one held first.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&pointer_);
    }
    Interface** Address() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_)
            pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// COM on this thread (the multithreaded apartment) while it lives.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool Ok() const { return SUCCEEDED(result_); }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// What OpenCaptureEndpoint returns when the default input is asked for and
// there is none (a status of this program's own).
constexpr HRESULT kNoInput = static_cast<HRESULT>(0xA0040001);

// The capture endpoint `source` names: its endpoint id, or empty or
// "default" for the default capture endpoint.
HRESULT OpenCaptureEndpoint(const std::string& source, ComPtr<IMMDevice>& device);

// One line, no newline: "no audio input (0x80070490)".
std::string Describe(HRESULT hr);

std::string Utf8(const wchar_t* text);
std::wstring Wide(const std::string& text);

}  // namespace listener::wasapi
