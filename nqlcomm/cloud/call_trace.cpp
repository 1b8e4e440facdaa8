/*
 * Times the steps of cloud calls on each thread and, when a trace file is named, logs their
 * medians. BeginCallTrace resets this thread's ThreadCall, each MarkCallStep adds the time since
 * the previous mark to its step, and EndCallTrace hands the totals to the single Trace. Trace
 * batches calls under its mutex and writes one line of medians outside the lock. Every entry point
 * first asks Trace::Wanted, so with the variable unset nothing is recorded.
 */
#include "cloud/call_trace.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace nqlcomm::cloud {
namespace {

// One slot per CallStep, which holds only while kDecode is the last enumerator.
constexpr size_t kSteps = size_t(CallStep::kDecode) + 1;
constexpr size_t kCallsPerLine = 256;
constexpr const char* kStepNames[kSteps] = {"encode", "prepare", "network", "answer", "close", "decode"};

using StepTimes = std::array<double, kSteps>;

double NowUs() {
    // Counter ticks per microsecond, read once; dividing the counter by it gives microseconds.
    static const double perUs = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return double(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return double(now.QuadPart) / perUs;
}

class Trace {
public:
    // The process's trace, or null when NQX_CLOUD_TRACE is unset.
    static Trace* Wanted() {
        // Reads the variable once per process; a name of MAX_PATH characters or more is taken as
        // unset, since GetEnvironmentVariableW then returns the size it needs.
        static Trace trace([] {
            wchar_t name[MAX_PATH] = {};
            const DWORD n = ::GetEnvironmentVariableW(L"NQX_CLOUD_TRACE", name, MAX_PATH);
            return n > 0 && n < MAX_PATH ? std::wstring(name, n) : std::wstring();
        }());
        return trace.file_.empty() ? nullptr : &trace;
    }

    void Add(const StepTimes& call) {
        std::vector<StepTimes> full;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            if (calls_.size() < kCallsPerLine) return;
            // Taking the batch out lets the file write run without the mutex while other threads
            // start a new batch.
            full.swap(calls_);
        }
        Write(full);
    }

private:
    explicit Trace(std::wstring file) : file_(std::move(file)) {}

    void Write(std::vector<StepTimes>& calls) const {
        std::string line = "calls " + std::to_string(calls.size()) + ", median us:";
        for (size_t step = 0; step < kSteps; ++step) {
            std::vector<double> times;
            for (const StepTimes& call : calls) times.push_back(call[step]);
            // For an even count this is the upper median: with 256 times, index 128.
            std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
            char figure[48];
            std::snprintf(figure, sizeof figure, " %s %.1f", kStepNames[step], times[times.size() / 2]);
            line += figure;
        }
        if (FILE* out = _wfopen(file_.c_str(), L"a")) {
            std::fprintf(out, "%s\n", line.c_str());
            std::fclose(out);
        }
    }

    const std::wstring file_;
    std::mutex mutex_;
    std::vector<StepTimes> calls_;  // guarded by mutex_
};

// The call being timed on this thread.
struct ThreadCall {
    bool active = false;
    double last = 0;
    StepTimes steps{};
};

ThreadCall& ThisThreadsCall() {
    thread_local ThreadCall call;
    return call;
}

}  // namespace

void BeginCallTrace() {
    if (!Trace::Wanted()) return;
    ThreadCall& call = ThisThreadsCall();
    call = ThreadCall{true, NowUs(), {}};
}

void MarkCallStep(CallStep step) {
    if (!Trace::Wanted()) return;
    ThreadCall& call = ThisThreadsCall();
    if (!call.active) return;
    const double now = NowUs();
    // Adds rather than assigns, so a step marked twice in one call sums both spans.
    call.steps[size_t(step)] += now - call.last;
    call.last = now;
}

void EndCallTrace() {
    Trace* trace = Trace::Wanted();
    if (!trace) return;
    ThreadCall& call = ThisThreadsCall();
    if (!call.active) return;
    call.active = false;
    trace->Add(call.steps);
}

}  // namespace nqlcomm::cloud
