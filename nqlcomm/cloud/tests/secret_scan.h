// Where this process's own memory (heaps and stacks; not the loaded images, whose constants hold
// the tests' own texts) still holds a piece of a secret: any run of 8 bytes of its ANSI or UTF-16
// form, so that a copy cut short (a buffer cleared by writing a terminator at its head, the tail of
// a string that grew) is found as well as a whole one. A form shorter than 8 bytes is looked for
// whole. A scan with nothing left to look for (no form asked for, a form too short to hold a run,
// or every run of a form dropped as already present) finds that, too: it proves nothing.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wiping_allocator.h"

namespace nqx::test {

class SecretScan {
public:
    static constexpr size_t kRun = 8;

    // The runs of text (ASCII) in the forms asked for, found under that label.
    void Add(const std::string& label, std::string_view text, bool ansi = true, bool wide = true) {
        if (ansi) AddForm(label + " (ANSI)", Arena(text.begin(), text.end()), 1);
        if (wide) {
            Arena bytes;
            for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
            // A UTF-16 run starts on a character: one starting on a zero byte is another text.
            AddForm(label + " (UTF-16)", bytes, 2);
        }
    }

    // Drops the runs that memory already holds, by chance or as texts of other kinds: call before
    // the secret enters the code under test (a check code's digits may stand in a serial number).
    void DropRunsPresent() {
        std::vector<bool> keep(runs_.size(), true);
        Scan([&](size_t run, const uint8_t*) { keep[run] = false; });
        Keep(keep);
    }

    size_t Runs() const { return runs_.size(); }

    // One line per find: the run's label, where it is, and what stands around it (which tells
    // whose copy it is: a request's JSON, a bare text, ...) with every byte found masked. The lines
    // are made once the scan is over: made during it, they would be found in turn.
    std::vector<std::string> Found() const {
        std::vector<std::string> found;
        if (forms_.empty()) found.push_back("nothing to look for: no form of a secret was added");
        for (const std::string& form : forms_)
            if (std::none_of(runs_.begin(), runs_.end(), [&](const Run& run) { return run.label == form; }))
                found.push_back(form +
                                ": nothing left to look for (no run, or every run stood in memory "
                                "before)");
        std::vector<std::pair<size_t, const uint8_t*>> hits;
        Scan([&](size_t run, const uint8_t* at) { hits.emplace_back(run, at); });
        auto masked = [&](const uint8_t* c) {
            for (const auto& [run, at] : hits)
                if (c >= at && c < at + runs_[run].length) return true;
            return false;
        };
        for (const auto& [run, at] : hits) {
            MEMORY_BASIC_INFORMATION region = {};
            ::VirtualQuery(at, &region, sizeof region);
            const auto* base = static_cast<const uint8_t*>(region.BaseAddress);
            char line[192];
            std::snprintf(
                line, sizeof line,
                "%s, bytes %zu-%zu, at %p (offset %zu of a region of %zu bytes): ", runs_[run].label.c_str(),
                runs_[run].offset, runs_[run].offset + runs_[run].length, static_cast<const void*>(at),
                static_cast<size_t>(at - base), static_cast<size_t>(region.RegionSize));
            std::string around;
            const uint8_t* from = at - std::min<size_t>(at - base, 32);
            const uint8_t* to = at + std::min<size_t>(base + region.RegionSize - at, 40);
            uint8_t bytes[72] = {};
            if (Read(from, bytes, static_cast<size_t>(to - from)))
                for (const uint8_t* c = from; c < to; ++c) {
                    const uint8_t b = bytes[c - from];
                    around += masked(c) ? '#' : b >= 0x20 && b < 0x7F ? char(b) : '.';
                }
            nqx::WipeBytes(bytes, sizeof bytes);
            found.push_back(line + around);
        }
        return found;
    }

private:
    struct Run {
        std::string label;
        size_t offset = 0, length = 0;  // within the form
        size_t at = 0;                  // within the arena
    };
    // The runs' bytes, in memory that is wiped when it goes (as the arena grows, too); finds
    // inside the arena are the scan's own, skipped by address.
    using Arena = std::vector<uint8_t, nqx::WipingAllocator<uint8_t>>;

    void AddForm(const std::string& label, const Arena& form, size_t step) {
        forms_.push_back(label);
        if (form.size() < 2) return;
        const size_t length = std::min(form.size(), kRun);
        for (size_t offset = 0; offset + length <= form.size(); offset += step) {
            runs_.push_back(Run{label, offset, length, arena_.size()});
            arena_.insert(arena_.end(), form.begin() + offset, form.begin() + offset + length);
            first_[Pair(&form[offset])] = 1;
        }
    }
    void Keep(const std::vector<bool>& keep) {
        std::vector<Run> runs;
        Arena arena;
        std::fill(first_.begin(), first_.end(), uint8_t(0));
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (!keep[i]) continue;
            Run run = runs_[i];
            run.at = arena.size();
            arena.insert(arena.end(), arena_.begin() + runs_[i].at,
                         arena_.begin() + runs_[i].at + run.length);
            first_[Pair(&arena[run.at])] = 1;
            runs.push_back(run);
        }
        runs_.swap(runs);
        arena_.swap(arena);
    }
    static uint16_t Pair(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

    // Copies memory of this process; false where it cannot be read (freed by another thread since
    // it was looked up), which a plain read would take as a fault.
    static bool Read(const uint8_t* at, uint8_t* into, size_t n) {
        SIZE_T got = 0;
        return ::ReadProcessMemory(::GetCurrentProcess(), at, into, n, &got) && got == n;
    }

    // Reads the memory through a window of its own, which is skipped like the arena and wiped.
    template <class OnFind>
    void Scan(OnFind onFind) const {
        SYSTEM_INFO system = {};
        ::GetSystemInfo(&system);
        auto* at = static_cast<const uint8_t*>(system.lpMinimumApplicationAddress);
        const auto* end = static_cast<const uint8_t*>(system.lpMaximumApplicationAddress);
        constexpr DWORD kReadable = PAGE_READWRITE | PAGE_READONLY | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                    PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        constexpr size_t kChunk = size_t(1) << 20;
        Arena window(kChunk + kRun);
        const uint8_t* own = arena_.data();
        const uint8_t* ownEnd = own + arena_.size();
        const uint8_t* copy = window.data();
        const uint8_t* copyEnd = copy + window.size();
        MEMORY_BASIC_INFORMATION region = {};
        while (at < end && ::VirtualQuery(at, &region, sizeof region) == sizeof region) {
            const auto* base = static_cast<const uint8_t*>(region.BaseAddress);
            const size_t size = region.RegionSize;
            if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE && (region.Protect & kReadable) &&
                !(region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) && size >= 2) {
                for (size_t offset = 0; offset < size; offset += kChunk) {
                    // Each chunk reads a run's length into the next, so that no run across the border
                    // is missed; a run starting there is the next chunk's.
                    const size_t length = std::min(size - offset, kChunk + kRun - 1);
                    if (!Read(base + offset, window.data(), length)) continue;
                    for (size_t i = 0; i + 2 <= length && i < kChunk; ++i) {
                        const uint8_t* p = window.data() + i;
                        const uint8_t* real = base + offset + i;
                        if (!first_[Pair(p)] || (real >= own && real < ownEnd) ||
                            (real >= copy && real < copyEnd))
                            continue;
                        for (size_t r = 0; r < runs_.size(); ++r) {
                            const Run& run = runs_[r];
                            if (i + run.length <= length && std::memcmp(p, own + run.at, run.length) == 0)
                                onFind(r, real);
                        }
                    }
                }
            }
            at = base + size;
        }
    }

    std::vector<Run> runs_;
    std::vector<std::string> forms_;  // every form asked for, each of which must keep a run
    Arena arena_;
    std::vector<uint8_t> first_ = std::vector<uint8_t>(65536, 0);  // the runs' first two bytes
};

}  // namespace nqx::test
