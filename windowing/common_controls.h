// SPDX-License-Identifier: GPL-3.0-or-later
// Registration of the toolkit's standard control classes. Qt registers its
// widgets itself, so this only reports success for a well-formed request.
#pragma once

#include <cstdint>

namespace windowing {

struct INITCOMMONCONTROLSEX {
    std::uint32_t dwSize;
    std::uint32_t dwICC;
};
constexpr std::uint32_t ICC_USEREX_CLASSES = 0x200;

inline bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* request) {
    return request != nullptr && request->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

}  // namespace windowing
