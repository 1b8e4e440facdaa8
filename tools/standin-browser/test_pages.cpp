/*
 * Turns the UTF-8 page file into TestPage values line by line, and picks the page an address
 * shows. ParsePages splits each line with Words into a keyword, one argument and the rest of the
 * line. It keeps a pointer to the open frame, so elements go to that frame until "end" or the next
 * page, and hands input lines to ReadInput for their key=value pairs. FindPage then walks the
 * parsed pages for the longest address prefix.
 */
#include "test_pages.h"

#include <sstream>

#include "text/utf8.h"

namespace nqx::standin {

namespace {

// Splits off at most maxWords - 1 whitespace-separated words and keeps the remainder, minus its
// leading blanks, as one last word; with 3, "label User   name x" gives "label", "User" and "name
// x".
std::vector<std::wstring> Words(const std::wstring& line, size_t maxWords) {
    std::vector<std::wstring> words;
    std::wistringstream in(line);
    std::wstring word;
    while (words.size() + 1 < maxWords && in >> word) words.push_back(word);
    std::wstring rest;
    std::getline(in >> std::ws, rest);
    if (!rest.empty()) words.push_back(rest);
    return words;
}

// Rejects a line with no type, or any pair without "=" or with a key other than id, name or class;
// a repeated key keeps its last value, and "id=" gives an empty id.
bool ReadInput(const std::vector<std::wstring>& words, PageElement& element) {
    if (words.size() < 2) return false;
    element.tag = L"INPUT";
    element.type = words[1];
    std::wistringstream in(words.size() > 2 ? words[2] : L"");
    std::wstring pair;
    while (in >> pair) {
        const size_t eq = pair.find(L'=');
        if (eq == pair.npos) return false;
        const std::wstring key = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (key == L"id")
            element.id = value;
        else if (key == L"name")
            element.name = value;
        else if (key == L"class")
            element.className = value;
        else
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<TestPage>> ParsePages(const std::string& utf8, std::wstring& error) {
    const auto wide = text::Utf8ToWideStrict(utf8);
    if (!wide) {
        error = L"the file is not UTF-8";
        return std::nullopt;
    }
    std::vector<TestPage> pages;
    PageFrame* frame = nullptr;
    std::wistringstream in(*wide);
    std::wstring line;
    // number counts every line, skipped ones too, so an error names the file's own line; the
    // trailing CR is dropped so CRLF files read the same as LF files.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        const std::vector<std::wstring> words = Words(line, 3);
        if (words.empty() || words[0].starts_with(L"#")) continue;
        const std::wstring& word = words[0];
        auto fail = [&](const wchar_t* why) {
            error = L"line " + std::to_wstring(number) + L": " + why;
            return std::nullopt;
        };
        if (word == L"page") {
            if (words.size() < 2) return fail(L"a page needs an address");
            // Without a title the address doubles as the title, and a frame left open is closed by
            // the new page.
            pages.push_back({words[1], words.size() > 2 ? words[2] : words[1], {}, {}});
            frame = nullptr;
            continue;
        }
        if (pages.empty()) return fail(L"an element before the first page");
        if (word == L"frame") {
            if (words.size() < 2 || frame) return fail(L"a frame needs an address and cannot nest");
            pages.back().frames.push_back({words[1], {}});
            frame = &pages.back().frames.back();
        } else if (word == L"end") {
            if (!frame) return fail(L"end without a frame");
            frame = nullptr;
        } else {
            PageElement element;
            if (word == L"label") {
                element.tag = L"LABEL";
                // The text rejoins the two words after the keyword with one space, so a run of
                // blanks between them collapses; a bare "label" gives empty text.
                element.text = words.size() > 1 ? words[1] + (words.size() > 2 ? L" " + words[2] : L"") : L"";
            } else if (word != L"input" || !ReadInput(Words(line, 3), element)) {
                return fail(L"neither page, frame, end, label nor a well-formed input");
            }
            (frame ? frame->elements : pages.back().elements).push_back(std::move(element));
        }
    }
    // A frame still open at the end of the file is accepted as it stands.
    return pages;
}

// Ties keep the earlier page, since only a strictly longer address replaces best; a page with an
// empty address matches every address.
const TestPage* FindPage(const std::vector<TestPage>& pages, const std::wstring& address) {
    const TestPage* best = nullptr;
    for (const TestPage& page : pages) {
        if (address.starts_with(page.address) && (!best || page.address.size() > best->address.size()))
            best = &page;
    }
    return best;
}

}  // namespace nqx::standin
