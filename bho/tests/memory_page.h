// A page in memory for the fill engine: elements from a table, frames as child pages, and a log
// of everything the engine did to them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fill_engine.h"

namespace nqx::bho::test {

// One element as a test lays it out: type is set only for input elements, and hasStyle decides
// whether RemoveStyle reports a removal and logs it.
struct ElementDesc {
    std::wstring tag;
    std::optional<std::wstring> type;  // inputs only
    std::wstring id, name, className;
    bool hasStyle = false;
};

// One log is shared by a page, every page its Frames builds and every element they hand out, so
// the entries of a whole fill come out in the order the engine made the calls.
struct PageLog {
    std::vector<std::wstring> events;  // "value id=text", "click id", "focus id", "style id"
};

// Each ElementAt call builds a new element around its own copy of the description, so nothing one
// element object does is seen by a later object for the same index except through the log.
class MemoryElement final : public FillElement {
public:
    MemoryElement(const ElementDesc& desc, PageLog& log) : desc_(desc), log_(log) {}
    std::wstring TagName() override { return desc_.tag; }
    std::optional<std::wstring> InputType() override { return desc_.type; }
    std::wstring Id() override { return desc_.id; }
    std::wstring NameAttribute() override { return desc_.name; }
    std::wstring ClassName() override { return desc_.className; }
    void SetValue(const std::wstring& value) override {
        log_.events.push_back(L"value " + Key() + L"=" + value);
    }
    bool RemoveStyle() override {
        // Without hasStyle this returns false and logs nothing; with it, each call logs a "style"
        // entry and returns true.
        if (!desc_.hasStyle) return false;
        log_.events.push_back(L"style " + Key());
        return true;
    }
    void Click() override { log_.events.push_back(L"click " + Key()); }
    void Focus() override { log_.events.push_back(L"focus " + Key()); }

private:
    // The id is used first, then the name, then the class; for id "" and name "u" the key is "u",
    // and with all three empty an entry such as "click " carries no key.
    std::wstring Key() const {
        return !desc_.id.empty() ? desc_.id : !desc_.name.empty() ? desc_.name : desc_.className;
    }
    ElementDesc desc_;
    // Held by reference, so the log must outlive the element.
    PageLog& log_;
};

class MemoryPage final : public FillDocument {
public:
    // The log is held by reference and must outlive this page, its frames' pages and every element
    // they hand out.
    MemoryPage(std::vector<ElementDesc> elements, PageLog& log) : elements_(std::move(elements)), log_(log) {}
    void AddFrame(std::wstring url, std::vector<ElementDesc> elements) {
        frames_.push_back({std::move(url), std::move(elements)});
    }
    size_t ElementCount() override { return elements_.size(); }
    std::unique_ptr<FillElement> ElementAt(size_t index) override {
        // at throws std::out_of_range for an index at or past ElementCount.
        return std::make_unique<MemoryElement>(elements_.at(index), log_);
    }
    // Each call builds new pages from copies of the stored element lists, all on the same log;
    // those pages have no frames of their own, since AddFrame is never called on them.
    std::vector<FillFrame> Frames() override {
        std::vector<FillFrame> out;
        for (const auto& [url, elements] : frames_)
            out.push_back({url, std::make_unique<MemoryPage>(elements, log_)});
        return out;
    }

private:
    std::vector<ElementDesc> elements_;
    std::vector<std::pair<std::wstring, std::vector<ElementDesc>>> frames_;
    PageLog& log_;
};

}  // namespace nqx::bho::test
