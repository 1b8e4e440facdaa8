// A page in memory for the fill engine: elements from a table, frames as child pages, and a log
// of everything the engine did to them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fill_engine.h"

namespace nqx::bho::test {

struct ElementSpec {
    std::wstring tag;
    std::optional<std::wstring> type;  // inputs only
    std::wstring id, name, className;
    bool hasStyle = false;
};

struct PageLog {
    std::vector<std::wstring> events;  // "value id=text", "click id", "focus id", "style id"
};

class MemoryElement final : public FillElement {
public:
    MemoryElement(const ElementSpec& spec, PageLog& log) : spec_(spec), log_(log) {}
    std::wstring TagName() override { return spec_.tag; }
    std::optional<std::wstring> InputType() override { return spec_.type; }
    std::wstring Id() override { return spec_.id; }
    std::wstring NameAttribute() override { return spec_.name; }
    std::wstring ClassName() override { return spec_.className; }
    void SetValue(const std::wstring& value) override {
        log_.events.push_back(L"value " + Key() + L"=" + value);
    }
    bool RemoveStyle() override {
        if (!spec_.hasStyle) return false;
        log_.events.push_back(L"style " + Key());
        return true;
    }
    void Click() override { log_.events.push_back(L"click " + Key()); }
    void Focus() override { log_.events.push_back(L"focus " + Key()); }

private:
    std::wstring Key() const {
        return !spec_.id.empty() ? spec_.id : !spec_.name.empty() ? spec_.name : spec_.className;
    }
    ElementSpec spec_;
    PageLog& log_;
};

class MemoryPage final : public FillDocument {
public:
    MemoryPage(std::vector<ElementSpec> elements, PageLog& log) : elements_(std::move(elements)), log_(log) {}
    void AddFrame(std::wstring url, std::vector<ElementSpec> elements) {
        frames_.push_back({std::move(url), std::move(elements)});
    }
    size_t ElementCount() override { return elements_.size(); }
    std::unique_ptr<FillElement> ElementAt(size_t index) override {
        return std::make_unique<MemoryElement>(elements_.at(index), log_);
    }
    std::vector<FillFrame> Frames() override {
        std::vector<FillFrame> out;
        for (const auto& [url, elements] : frames_)
            out.push_back({url, std::make_unique<MemoryPage>(elements, log_)});
        return out;
    }

private:
    std::vector<ElementSpec> elements_;
    std::vector<std::pair<std::wstring, std::vector<ElementSpec>>> frames_;
    PageLog& log_;
};

}  // namespace nqx::bho::test
