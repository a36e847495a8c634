// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/realtime_kit.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace synth {

namespace {

// Asks the RealtimeKit system service over D-Bus to make one thread real-time, and reads how a
// thread is scheduled now. RequestRealtimeThread opens its own bus connection, reads the service's
// two limits through Property, fits the process's CPU limit and the wanted priority to them, then
// sends the request. Each exchange goes through Call, which blocks until a reply, an error or the
// timeout. The first failure ends the sequence with false and a reason in `why`.
const char* const kService = "org.freedesktop.RealtimeKit1";
const char* const kPath = "/org/freedesktop/RealtimeKit1";
// The service may first have to be started by the bus.
constexpr int kReplyTimeoutMs = 2000;

// Owns what libdbus allocates for an error, so early returns need no cleanup; a copy would free
// the same strings twice.
class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    // "name: message", e.g. "org.freedesktop.DBus.Error.ServiceUnknown: ...".
    std::string Text() const {
        if (!dbus_error_is_set(&error_))
            return "no answer";
        return std::string(error_.name) + ": " + (error_.message != nullptr ? error_.message : "");
    }

private:
    DBusError error_;
};

// libdbus wants a private connection closed before its last reference is dropped.
struct CloseBus {
    void operator()(DBusConnection* bus) const {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
struct UnrefMessage {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Bus = std::unique_ptr<DBusConnection, CloseBus>;
using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

// Sends `call` and waits for its reply: null, with `why` set, on an error.
Message Call(DBusConnection* bus, const Message& call, std::string* why) {
    // Callers pass null when creating the message or appending its arguments failed, so both cases
    // end here.
    if (!call) {
        *why = "out of memory";
        return nullptr;
    }
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(bus, call.get(), kReplyTimeoutMs, error.get()));
    if (!reply)
        *why = error.Text();
    return reply;
}

// A whole-number property of the service.
bool Property(DBusConnection* bus, const char* name, long long* value, std::string* why) {
    Message call(dbus_message_new_method_call(kService, kPath, "org.freedesktop.DBus.Properties", "Get"));
    // libdbus takes the address of each value, strings included. kService doubles as the interface
    // name that Get expects first.
    if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &kService, DBUS_TYPE_STRING, &name,
                                          DBUS_TYPE_INVALID))
        call.reset();
    const Message reply = Call(bus, call, why);
    if (!reply)
        return false;
    DBusMessageIter args, variant;
    if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT) {
        *why = std::string("no ") + name;
        return false;
    }
    dbus_message_iter_recurse(&args, &variant);
    // The value sits one level down, inside the variant. libdbus writes exactly the width of the
    // wire type, so each width gets its own variable before widening.
    switch (dbus_message_iter_get_arg_type(&variant)) {
    case DBUS_TYPE_INT32: {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&variant, &v);
        *value = v;
        return true;
    }
    case DBUS_TYPE_INT64: {
        dbus_int64_t v = 0;
        dbus_message_iter_get_basic(&variant, &v);
        *value = v;
        return true;
    }
    default:
        *why = std::string(name) + " is not a number";
        return false;
    }
}

}  // namespace

ThreadScheduling SchedulingOf(long tid) {
    ThreadScheduling scheduling;
    const int policy = sched_getscheduler(static_cast<pid_t>(tid));
    if (policy < 0)
        return scheduling;
    // The kernel may set the reset flag on top of the policy: SCHED_FIFO (1) then reads
    // 0x40000001. Masked it is still real-time, but children start without it, so passedOn is
    // false.
    const int base = policy & ~SCHED_RESET_ON_FORK;
    scheduling.realtime = base == SCHED_FIFO || base == SCHED_RR;
    scheduling.passedOn = scheduling.realtime && (policy & SCHED_RESET_ON_FORK) == 0;
    return scheduling;
}

bool RequestRealtimeThread(long tid, int priority, std::string* why) {
    std::string ignored;
    if (why == nullptr)
        why = &ignored;
    Error error;
    // A connection of our own: the toolkit's shared one belongs to its thread.
    Bus bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get()));
    if (!bus) {
        *why = "no system bus: " + error.Text();
        return false;
    }
    // Bus connections by default end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);

    long long maxPriority = 0, maxRealtimeUs = 0;
    if (!Property(bus.get(), "MaxRealtimePriority", &maxPriority, why) ||
        !Property(bus.get(), "RTTimeUSecMax", &maxRealtimeUs, why))
        return false;
    // Also keeps the clamp below valid, as its upper bound must not fall under 1.
    if (maxPriority < 1 || maxRealtimeUs < 1) {
        *why = "the service grants no real-time priority";
        return false;
    }

    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        *why = "the real-time CPU limit cannot be read";
        return false;
    }
    const auto most = static_cast<rlim_t>(maxRealtimeUs);
    // RealtimeKit refuses processes whose limit exceeds its own, so this precedes the request.
    // With a maximum of 200000, unlimited becomes 200000 and a hard limit of 100000 stays. The
    // change covers the whole process and remains if the request then fails.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > most) {
        limit.rlim_cur = limit.rlim_max = most;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
            *why = "the real-time CPU limit cannot be set";
            return false;
        }
    }

    Message call(dbus_message_new_method_call(kService, kPath, kService, "MakeThreadRealtime"));
    const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    // With a maximum of 20, a priority of 50 becomes 20 and 0 becomes 1.
    const dbus_uint32_t level = static_cast<dbus_uint32_t>(std::clamp<long long>(priority, 1, maxPriority));
    if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level,
                                          DBUS_TYPE_INVALID))
        call.reset();
    return Call(bus.get(), call, why) != nullptr;
}

}  // namespace synth
