// SPDX-License-Identifier: Apache-2.0
// Call counters and injected faults of the platform functions.
#include "internal.h"

namespace standin {

namespace {

struct FnInfo {
    const char *name;
    bool can_fail;
};

constexpr FnInfo fn_table[FN_COUNT] = {
#define STANDIN_FN_INFO(id, name, can_fail) {#name, can_fail},
    STANDIN_PLATFORM_FNS(STANDIN_FN_INFO)
#undef STANDIN_FN_INFO
};

// Runs the hooks that reach this call, each once, before the call works.
void run_hooks(FnFaults &f) {
    for (size_t i = 0; i < f.hooks.size();) {
        if (--f.hooks[i].remaining != 0) {
            ++i;
            continue;
        }
        const PendingHook h = f.hooks[i];
        f.hooks.erase(f.hooks.begin() + static_cast<std::ptrdiff_t>(i));
        h.fn(h.ctx);
    }
}

} // namespace

Fn fn_by_name(const char *name) noexcept {
    if (name == nullptr)
        return FN_COUNT;
    for (unsigned i = 0; i < FN_COUNT; ++i)
        if (std::strcmp(fn_table[i].name, name) == 0)
            return static_cast<Fn>(i);
    return FN_COUNT;
}

bool fn_can_fail(Fn fn) noexcept {
    return fn < FN_COUNT && fn_table[fn].can_fail;
}

void count(Fn fn) noexcept {
    count_in(state(), fn);
}

// Every pending fault of the function counts this call. Those that reach
// their call are dropped; the earliest set of them gives the code. Without
// one, a standing fault gives its code.
bool enter(Fn fn, uint32_t *code) {
    State &s = state();
    count_in(s, fn);
    // One flag for every function: nothing to look up while no test armed
    // a fault or a hook.
    if (!s.faults_armed.load(std::memory_order_relaxed))
        return false;
    FnFaults &f = s.faults[fn];
    if (f.once.empty() && !f.always && f.hooks.empty())
        return false;
    run_hooks(f);
    bool fired = false;
    for (auto it = f.once.begin(); it != f.once.end();) {
        if (--it->remaining == 0) {
            if (!fired) {
                fired = true;
                *code = it->code;
            }
            it = f.once.erase(it);
        } else {
            ++it;
        }
    }
    if (!fired && f.always) {
        fired = true;
        *code = f.always_code;
    }
    rearm();
    return fired;
}

// Sets the armed flag from what is pending: a fault or hook of any function.
void rearm() noexcept {
    bool armed = false;
    for (const FnFaults &f : state().faults)
        armed = armed || !f.once.empty() || f.always || !f.hooks.empty();
    state().faults_armed.store(armed, std::memory_order_relaxed);
}

} // namespace standin

using namespace standin;

extern "C" {

int standin_fail(const char *function, uint32_t code, uint32_t nth) {
    const Fn fn = fn_by_name(function);
    // Code 0 is success: a "fault" with it would answer 0 without writing
    // what a successful call writes.
    if (!fn_can_fail(fn) || nth == 0 || code == 0)
        return -1;
    return guarded(-1, [&] {
        state().faults[fn].once.push_back(PendingFault{nth, code});
        rearm();
        return 0;
    });
}

int standin_on_call(const char *function, uint32_t nth, void (*fn)(void *), void *ctx) {
    const Fn fn_id = fn_by_name(function);
    if (!fn_can_fail(fn_id) || nth == 0 || fn == nullptr)
        return -1;
    return guarded(-1, [&] {
        state().faults[fn_id].hooks.push_back(PendingHook{nth, fn, ctx});
        rearm();
        return 0;
    });
}

int standin_fail_always(const char *function, uint32_t code) {
    const Fn fn = fn_by_name(function);
    if (!fn_can_fail(fn) || code == 0)
        return -1;
    FnFaults &f = state().faults[fn];
    f.always = true;
    f.always_code = code;
    rearm();
    return 0;
}

void standin_fail_clear(void) {
    // Most functions have nothing armed: those are left as they are.
    for (FnFaults &f : state().faults)
        if (f.always || !f.once.empty() || !f.hooks.empty())
            f = FnFaults{};
    rearm();
}

uint32_t standin_calls(const char *function) {
    const Fn fn = fn_by_name(function);
    return fn < FN_COUNT ? state().calls[fn].load(std::memory_order_relaxed) : 0;
}

void standin_calls_reset(void) {
    for (std::atomic<uint32_t> &c : state().calls)
        c.store(0, std::memory_order_relaxed);
}

} // extern "C"
