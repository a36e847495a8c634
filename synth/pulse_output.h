// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesizer's PulseAudio output.
//
// FluidSynth's own PulseAudio driver writes through the blocking "simple"
// API, which hands every period to the server in quarter-period pieces, each
// a round of thread wake-ups between the audio thread, the library's main
// loop and the server: on a virtual machine that alone took 7 to 9 % of a
// core while nothing sounded. This output renders straight from the main
// loop's write request, in half periods: one wake-up per half period, a
// third of the processor time, a shorter latency. While nothing sounds the
// port pauses it (the server then asks for nothing at all).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace synth {

// An open audio output; closing it (destroying it) stops the rendering.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The kernel thread id of the thread that renders, when known (else 0).
    virtual long RenderThread() const { return 0; }
    // Paused, the output asks for nothing (and renders nothing) until
    // resumed; resuming drops what the server still holds, so the next
    // sound starts at once. False when the output cannot pause.
    virtual bool Pause(bool pause) {
        (void)pause;
        return false;
    }
    // Times the server found the output's buffer empty while it played
    // (each one a gap in the sound), since it opened.
    virtual long Underflows() const { return 0; }
    // Frames of sound the output keeps queued at the server (0: not told),
    // and whether it grew that after an underflow.
    virtual int BufferFrames() const { return 0; }
    virtual bool Grew() const { return false; }
    // A note started or ended: what is queued but not yet played no longer
    // holds the sound to come. Returns at once (never waits for the audio
    // thread); the output replaces the queued sound from just past what the
    // server is about to play. Outputs that cannot do that ignore it.
    virtual void SoundChanged() {}
};

// Measuring tools may follow what the PulseAudio output does: called on the
// main loop thread (keep it short, no locks). Null, the default, follows
// nothing.
struct PulseTraceEvent {
    enum class Kind {
        Opened,     // a: tlength, b: minreq, c: prebuf, d: maxlength (bytes the server chose)
        Request,    // a: bytes asked for, b: bytes in the server's queue then (-1 unknown)
        Rendered,   // a: bytes written, b: nanoseconds spent rendering them
        Underflow,  // a: underflows so far
        Timing,     // a: queued bytes, b: sink latency us, c: transport us, d: playing
        Grown,      // a: new tlength, b: new minreq (bytes)
        Rewritten,  // a: bytes replaced back from the write index, b: bytes kept before them, c: crossfade frames, d: ns to render and send
        // The server's read index once it had the replacement, against where
        // the replacement starts: a: read index - seam (bytes; above 0, part
        // of it came too late and was not heard), b: request to reply, ns.
        SeamChecked,
    };
    Kind kind;
    long long at;  // CLOCK_MONOTONIC, ns
    long long a = 0, b = 0, c = 0, d = 0;
};
using PulseTrace = void (*)(const PulseTraceEvent& event);
void SetPulseTrace(PulseTrace trace);

// The render function, as FluidSynth's audio drivers call it: fill the
// `nout` buffers out[i] with `len` frames (nfx effect buffers are not used).
using RenderFunction = int (*)(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

// A connection to the PulseAudio server with the library's main loop
// thread, which renders for every output opened on it.
class PulseConnection;

// Buffering. A server that cannot run when it needs to (at normal priority
// behind busy processes it answers 15 to 40 ms late, now and then hundreds)
// plays a short queue dry, and every time it does the note has a gap. So the
// stream keeps a deep queue at the server (queueFrames, 256 ms) while the
// server's sink stays at its shortest latency: the server asks for half a
// period at a time and its sink holds no more than that (early requests).
// A deep queue would make a new note wait for all the sound queued before
// it; instead, when a note starts or ends (SoundChanged), the output
// replaces the queued sound from a little past the server's read point (the
// sink's latency and a margin) with sound rendered anew, crossfaded into
// what it replaces, so the new note is heard about as soon as with a short
// queue. After a silence the queue is flushed and filled at once. Should the
// server still run the queue dry, every underflow doubles the queue, up to
// 4 times the first, for this stream and every later one on the connection.
struct PulseOutputOptions {
    std::string server;  // empty: the default server
    double rate = 48000;
    int periodFrames = 768;  // the server asks for half of this at a time
    // The period when the loop thread runs without real-time scheduling
    // (0: periodFrames either way).
    int normalPeriodFrames = 0;
    // Sound kept queued at the server (0: one period, no replacing).
    int queueFrames = 12288;
    // Leaves the split between the server's queue and its sink to the
    // server (about half each) instead of keeping the sink short; with a
    // deep queue a new note then waits for half of it.
    bool adjustLatency = false;
    // Asked, with the loop thread's kernel thread id, to give that thread
    // real-time scheduling when it did not inherit it; true when it did.
    std::function<bool(long tid)> raiseLoopThread;
    // Where the connection to the server is kept between outputs: an output
    // opens its stream on the connection found there while that still
    // works, else connects and leaves its connection there. Reopening then
    // costs no new connection and no new loop thread to raise (the raise
    // is a round trip to a system service, slow on a busy machine). Null:
    // each output connects on its own.
    std::shared_ptr<PulseConnection>* connection = nullptr;
};

// Connects to the server and starts the library's main loop thread (as
// OpenPulseOutput does when it finds no connection), leaving the connection
// in options.connection too. Null with `reason` set when that fails.
std::shared_ptr<PulseConnection> ConnectPulse(const PulseOutputOptions& options, std::string* reason);

// Opens a float stereo stream on the server and starts rendering into it
// from the library's main loop thread, which inherits the scheduling of the
// thread that connected (or is raised by options.raiseLoopThread). Null with
// `reason` set when no stream opens.
std::unique_ptr<AudioOutput> OpenPulseOutput(const PulseOutputOptions& options,
                                             RenderFunction render, void* data,
                                             std::string* reason);

}  // namespace synth
