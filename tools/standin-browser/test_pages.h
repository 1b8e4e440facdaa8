// The pages the stand-in browser can show, read from a small text file: for each address, the
// elements of its document and of its frames, in document order.
//
//   page https://mail.example.com/login 示例邮箱
//   label 帐号
//   input text id=user name=user class=c-user
//   frame https://sso.example.com/box
//   input password id=pwd
//   end
//
// "page ADDRESS TITLE" starts a page; "frame ADDRESS" ... "end" holds a frame's elements; "label
// TEXT" is a text on the page (a LABEL element), "input TYPE key=value..." an input field. Lines
// starting with "#" and empty lines are skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nqx::standin {

struct PageElement {
    std::wstring tag;                  // "INPUT" or "LABEL"
    std::optional<std::wstring> type;  // inputs only
    std::wstring id, name, className, text;
};

struct PageFrame {
    std::wstring address;
    std::vector<PageElement> elements;
};

struct TestPage {
    std::wstring address, title;
    std::vector<PageElement> elements;
    std::vector<PageFrame> frames;
};

// The pages of the file (UTF-8); nullopt with a reason in `error` when a line cannot be read.
std::optional<std::vector<TestPage>> ParsePages(const std::string& utf8, std::wstring& error);

// The page for an address: the one whose address is the longest prefix of it; null for none.
const TestPage* FindPage(const std::vector<TestPage>& pages, const std::wstring& address);

}  // namespace nqx::standin
