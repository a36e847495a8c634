// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/MIDILib.h"

#include <cstring>

using vb::Integer;
using vb::Long;

MIDILib::MIDILib(runtime::Clock& clock, runtime::EventPump& pump) : clock_(clock), pump_(pump) {
    ResetDefaults();
}

MIDILib::~MIDILib() {
    Long ignored = 0;
    CloseMIDI(DeviceID_, ignored);
}

std::array<Integer, 6> MIDILib::GuitarNotes() const {
    return {40, 45, 50, 55, 59, 64};
}

void MIDILib::PlayNote(Integer note, Integer seconds) {
    SendNoteOn(note);
    WaitSeconds(seconds);
    SendNoteOff(note);
}

void MIDILib::Instrument(Integer value) {
    if (value < 0 || value > 127)
        return;
    Instrument_ = value;
    SendProgramChange();
}

void MIDILib::Volume(Integer value) {
    if (value < 0 || value > 127)
        return;
    Volume_ = value;
}

vb::Boolean MIDILib::CloseMIDI(Long /*deviceNumber*/, Long& resultCode) {
    if (DeviceOpen_ != vb::True)
        return vb::False;
    LastResult_ = static_cast<Long>(winmm::midiOutClose(DeviceHandle_));
    if (LastResult_ == 0) {
        DeviceHandle_ = 0;
        DeviceOpen_ = vb::False;
    }
    resultCode = LastResult_;
    return vb::FromBool(LastResult_ == 0);
}

vb::Boolean MIDILib::ConnectMIDI(Long deviceNumber, Long& resultCode) {
    Long ignored = 0;
    CloseMIDI(DeviceID_, ignored);
    ResetDefaults();
    const auto r = winmm::midiOutOpen(&DeviceHandle_, static_cast<std::uint32_t>(deviceNumber), 0, 0,
                                         winmm::CALLBACK_NULL);
    LastResult_ = static_cast<Long>(r);
    if (r == 0) {
        DeviceID_ = deviceNumber;
        DeviceOpen_ = vb::True;
    }
    resultCode = LastResult_;
    return vb::FromBool(LastResult_ == 0);
}

std::vector<std::string> MIDILib::GetMIDIDevices() {
    const Integer last = vb::ToInteger(static_cast<long long>(winmm::midiOutGetNumDevs()) - 1);
    std::vector<std::string> devices{"MIDI Mapper"};
    // One record serves every query; it is cleared once, so a failed query
    // repeats the previous name.
    winmm::MIDIOUTCAPSA caps;
    std::memset(&caps, 0, sizeof caps);
    for (Integer i = 0; i <= last; ++i) {
        LastResult_ = static_cast<Long>(winmm::midiOutGetDevCapsA(static_cast<std::uintptr_t>(i), &caps, sizeof caps));
        devices.emplace_back(caps.szPname, sizeof caps.szPname);
    }
    return devices;
}

// Each word is built step by step with 16-bit and 32-bit overflow checks, in
// the order below; a failing step raises before anything is sent.
void MIDILib::SendNoteOn(Integer note) {
    Integer n = vb::Add(note, BaseNote_);
    n = vb::Mul(n, Integer{256});
    n = vb::Add(n, Integer{144});
    Long w = n;
    w = vb::Add(w, vb::Mul(Long{Volume_}, Long{65536}));
    w = vb::Add(w, Long{Channel_});
    winmm::midiOutShortMsg(DeviceHandle_, static_cast<std::uint32_t>(w));
}

void MIDILib::SendNoteOff(Integer note) {
    Integer n = vb::Add(note, BaseNote_);
    n = vb::Mul(n, Integer{256});
    n = vb::Add(n, Integer{128});
    n = vb::Add(n, Channel_);
    const Long w = n;
    winmm::midiOutShortMsg(DeviceHandle_, static_cast<std::uint32_t>(w));
}

void MIDILib::SendProgramChange() {
    if (DeviceOpen_ != vb::True)
        return;
    Integer n = vb::Mul(Instrument_, Integer{256});
    n = vb::Add(n, Integer{192});
    n = vb::Add(n, Channel_);
    const Long w = n;
    winmm::midiOutShortMsg(DeviceHandle_, static_cast<std::uint32_t>(w));
}

void MIDILib::ResetDefaults() {
    Channel_ = 1;
    BaseNote_ = 36;
    Instrument_ = 0;
    Volume_ = 127;
    LastResult_ = 0;
}

// Holds for `seconds` whole seconds of the local wall clock, read as text and
// compared by difference, so a clock set back lengthens the hold and one set
// forward ends it. Each pass processes the window's pending events, which lets
// any handler (another note included) run nested inside the hold. Between
// passes the thread sleeps until an event arrives or the clock reaches its
// next whole second, the only moment the count can change.
void MIDILib::WaitSeconds(Long seconds) {
    const std::string start = clock_.Now();
    Long elapsed = 0;  // nothing measured yet counts as 0
    bool firstPass = true;
    while (elapsed < seconds) {
        if (!firstPass)
            pump_.WaitForEvents(clock_.MillisecondsToNextSecond());
        firstPass = false;
        elapsed = runtime::DateDiffSeconds(start, clock_.Now());
        pump_.DoEvents();
    }
}
