// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener/audio_sources.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>

namespace listener {

namespace {

// Gathers what the callbacks report during one ListAudioSources call. The callbacks run inside
// pa_mainloop_iterate on the calling thread, so the fields need no lock.
struct Query {
    SourceList list;
    bool sourcesDone = false;
    bool serverDone = false;
    bool timedOut = false;

    // Runs once per source with eol 0, then a last time with eol non-zero and no source to read,
    // so eol is tested before info.
    static void OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto& query = *static_cast<Query*>(self);
        if (eol != 0) {
            query.sourcesDone = true;
            return;
        }
        if (info == nullptr || info->name == nullptr)
            return;
        AudioSource source;
        source.name = info->name;
        source.description = info->description ? info->description : "";
        // Index 0 is a valid sink, so only PA_INVALID_INDEX means that the source monitors no
        // output.
        source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        query.list.sources.push_back(source);
    }

    static void OnServer(pa_context*, const pa_server_info* info, void* self) {
        auto& query = *static_cast<Query*>(self);
        // A server without a default source still counts as answered; defaultSource then stays
        // empty.
        if (info != nullptr && info->default_source_name != nullptr)
            query.list.defaultSource = info->default_source_name;
        query.serverDone = true;
    }

    static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        static_cast<Query*>(self)->timedOut = true;
    }
};

}  // namespace

SourceList ListAudioSources(const std::string& server, int timeoutMs) {
    Query query;
    const std::string cannot = "cannot list the audio sources: ";
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        query.list.why = cannot + pa_strerror(PA_ERR_INTERNAL);
        return query.list;
    }
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_context* context = pa_context_new(api, "Strumlight");
    struct timeval deadline {};
    // One deadline covers connecting and both queries together. The cast comes before the
    // multiplication so that it is done in pa_usec_t: 5000 ms becomes 5000000 µs.
    pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(timeoutMs) * 1000);
    // The timer also wakes a blocked pa_mainloop_iterate, so a silent server cannot hold the loop
    // past the deadline.
    pa_time_event* timer = api->time_new(api, &deadline, &Query::OnTimeout, &query);

    // Returns false on a timeout or a loop error. A timeout counts even if done() has come true in
    // the same iteration.
    auto iterateUntil = [&](auto done) {
        while (!query.timedOut && !done())
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                return false;
        return !query.timedOut;
    };
    if (!context) {
        query.list.why = cannot + pa_strerror(PA_ERR_INTERNAL);
    } else if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOFLAGS,
                                  nullptr) < 0) {
        query.list.why = cannot + pa_strerror(pa_context_errno(context));
    } else if (!iterateUntil([&] {
                   // A failed or terminated context ends the wait too; the next branch tells that
                   // apart from READY.
                   const pa_context_state_t s = pa_context_get_state(context);
                   return !PA_CONTEXT_IS_GOOD(s) || s == PA_CONTEXT_READY;
               })) {
        query.list.why = cannot + "the audio server did not answer";
    } else if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        query.list.why = cannot + pa_strerror(pa_context_errno(context));
    } else {
        // Both requests go out before the wait, so the answers may arrive in either order.
        pa_operation* sources = pa_context_get_source_info_list(context, &Query::OnSource, &query);
        pa_operation* info = pa_context_get_server_info(context, &Query::OnServer, &query);
        if (!sources || !info) {
            query.list.why = cannot + pa_strerror(pa_context_errno(context));
        } else if (!iterateUntil([&] {
                       // A lost connection ends the wait, but if both answers came in first the
                       // result still counts as ok.
                       return (query.sourcesDone && query.serverDone) ||
                              pa_context_get_state(context) != PA_CONTEXT_READY;
                   })) {
            query.list.why = cannot + "the audio server did not answer";
        } else if (!query.sourcesDone || !query.serverDone) {
            query.list.why = cannot + pa_strerror(pa_context_errno(context));
        } else {
            query.list.ok = true;
        }
        // Either request may be null here when the other one was made.
        if (sources)
            pa_operation_unref(sources);
        if (info)
            pa_operation_unref(info);
    }
    // Drops a partial list, such as sources received before a timeout.
    if (!query.list.ok)
        query.list.sources.clear();
    // The timer and the context use the loop's API, so both are released before the loop is freed.
    if (timer)
        api->time_free(timer);
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return query.list;
}

}  // namespace listener
