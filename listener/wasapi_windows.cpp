// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/wasapi_windows.h"

#include <audioclient.h>

#include <cstdio>

namespace listener::wasapi {

// Opens a WASAPI capture endpoint and turns HRESULTs into one-line messages. OpenCaptureEndpoint
// converts the source id with Wide, asks the device enumerator for it, and hands back the device
// only if its data flow is capture. That needs COM initialised on the calling thread first, which
// ComApartment does for as long as it lives, keeping the HRESULT so that its destructor knows
// whether there is anything to undo. Describe puts a failure in words, and Utf8 converts wide text
// the other way from Wide.
ComApartment::ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

// S_FALSE, meaning COM was already initialised on this thread, counts as success and needs its own
// CoUninitialize too. After a failure such as RPC_E_CHANGED_MODE there is no call to balance.
ComApartment::~ComApartment() {
    if (SUCCEEDED(result_))
        CoUninitialize();
}

HRESULT OpenCaptureEndpoint(const std::string& source, ComPtr<IMMDevice>& device) {
    ComPtr<IMMDeviceEnumerator> devices;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  devices.Out());
    if (FAILED(hr))
        return hr;
    if (source.empty() || source == "default") {
        hr = devices->GetDefaultAudioEndpoint(eCapture, eConsole, device.Address());
        // A missing default becomes kNoInput, so Describe can tell "no input at all" from an id
        // that matches nothing.
        return hr == E_NOTFOUND ? kNoInput : hr;
    }
    hr = devices->GetDevice(Wide(source).c_str(), device.Address());
    // An id that is not one is no such input either.
    if (hr == E_INVALIDARG)
        hr = E_NOTFOUND;
    if (FAILED(hr))
        return hr;
    // An output's id opens too; only inputs are listened to.
    ComPtr<IMMEndpoint> endpoint;
    EDataFlow flow = eRender;
    hr = device->QueryInterface(__uuidof(IMMEndpoint), endpoint.Out());
    if (SUCCEEDED(hr))
        hr = endpoint->GetDataFlow(&flow);
    if (SUCCEEDED(hr) && flow != eCapture)
        hr = E_NOTFOUND;
    // The device was opened before its flow was checked, so it is released here: a failure never
    // comes with a device.
    if (FAILED(hr))
        device.Reset();
    return hr;
}

std::string Describe(HRESULT hr) {
    const char* words = nullptr;
    switch (hr) {
    case E_NOTFOUND:
        words = "no such audio input";
        break;
    case kNoInput:
        // No code is added: this status is the program's own, and Windows has no text for it.
        return "there is no audio input";
    case AUDCLNT_E_DEVICE_INVALIDATED:
        words = "the audio input was removed or disabled";
        break;
    case AUDCLNT_E_DEVICE_IN_USE:
        words = "the audio input is in use by another program";
        break;
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
        words = "the Windows audio service is not running";
        break;
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
        words = "the audio input does not take this format";
        break;
    case E_ACCESSDENIED:
        words = "access to the microphone is denied (Windows' privacy settings)";
        break;
    case E_OUTOFMEMORY:
        words = "not enough memory";
        break;
    default:
        break;
    }
    char code[16];
    // Two characters of prefix, eight digits and the terminator take 11 of the 16 bytes.
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    if (words)
        return std::string(words) + " (" + code + ")";
    // The system's own words, on one line.
    char* text = nullptr;
    // Windows allocates the text, which LocalFree must release; a length of 0 means it knows no
    // message for the code.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string said = length && text ? std::string(text, length) : std::string();
    if (text)
        LocalFree(text);
    // The ending goes before the inner line breaks become spaces: "Element not found.\r\n" ends up
    // as "Element not found".
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    for (char& c : said)
        if (c == '\r' || c == '\n')
            c = ' ';
    return said.empty() ? std::string("audio error ") + code : said + " (" + code + ")";
}

std::string Utf8(const wchar_t* text) {
    if (text == nullptr || *text == 0)
        return std::string();
    // A length of -1 makes the count include the terminator: "é" gives 3, and the resize below
    // leaves its 2 bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    // With an explicit length no terminator is counted, so nothing is trimmed afterwards.
    const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
    return out;
}

}  // namespace listener::wasapi
