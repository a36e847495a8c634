// SPDX-License-Identifier: GPL-3.0-or-later
#include "winmm/mapper_port.h"

#include "winmm/tuning_messages.h"

namespace winmm {

// Wraps the handed-in system calls as a port with at most one open handle, and sends the tuning
// after each successful open and each pitch change while open. One mutex is held through the
// system calls too, so a message cannot overlap a close.
MapperPort::MapperPort(SystemMidiCalls calls, double referenceHz)
    : calls_(std::move(calls)), referenceHz_(referenceHz) {}

std::uint32_t MapperPort::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_)
        return MMSYSERR_ALLOCATED;
    if (!calls_.open)
        return MMSYSERR_NODRIVER;
    std::uintptr_t handle = 0;
    const std::uint32_t result = calls_.open(&handle);
    if (result != MMSYSERR_NOERROR)
        return result;
    handle_ = handle;
    open_ = true;
    SendTuning();
    return MMSYSERR_NOERROR;
}

void MapperPort::ShortMessage(std::uint32_t word) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_)
        calls_.shortMessage(handle_, word);
}

std::uint32_t MapperPort::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        return MMSYSERR_INVALHANDLE;
    const std::uint32_t result = calls_.close(handle_);
    // A failed close keeps the handle, so the caller can try again.
    if (result == MMSYSERR_NOERROR) {
        open_ = false;
        handle_ = 0;
    }
    return result;
}

void MapperPort::SetReferencePitch(double referenceHz) {
    std::lock_guard<std::mutex> lock(mutex_);
    referenceHz_ = referenceHz;
    if (open_)
        SendTuning();
}

// The callers hold the mutex, which is not recursive, so locking here would deadlock.
void MapperPort::SendTuning() {
    for (const std::uint32_t word : MasterTuningMessages(referenceHz_))
        calls_.shortMessage(handle_, word);
}

}  // namespace winmm
