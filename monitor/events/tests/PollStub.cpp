// A stand-in driver library with a poll function: the tests set what it answers.
#include <atomic>
#include <cstdint>
#include <cstring>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

// g_state is the input bitmask a successful poll writes back and g_result decides whether the poll
// succeeds. They are atomics because the poll thread reads them while the test thread sets them.
static std::atomic<uint32_t> g_state{0};
static std::atomic<bool> g_result{true};
static std::atomic<int> g_calls{0};
static std::atomic<bool> g_argsOk{true};

STUB_EXPORT bool DoPoll(const char* address, const char* password, uint32_t* inputState) {
    // Every call is counted, including failing ones.
    ++g_calls;
    // g_argsOk only ever turns false and nothing here sets it back, so one bad call anywhere makes
    // PollStubArgsOk report false from then on.
    if (!address || !password || !inputState || *inputState != 0) g_argsOk = false;
    if (std::strcmp(password, "pw") != 0) g_argsOk = false;
    // A failed poll leaves *inputState untouched.
    if (!g_result) return false;
    *inputState = g_state;
    return true;
}

STUB_EXPORT void PollStubSet(uint32_t state, bool result) {
    g_state = state;
    g_result = result;
}

STUB_EXPORT int PollStubCalls() { return g_calls; }
STUB_EXPORT bool PollStubArgsOk() { return g_argsOk; }
