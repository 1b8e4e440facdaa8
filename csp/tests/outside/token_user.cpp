/*
 * Drives a virtual token from a test running under Wine by appending command lines to a control
 * file and polling an output file that the token writes. Both paths come from environment
 * variables and are mapped to Wine Z: drive paths. Each query notes the output file's size before
 * sending, then reads only complete lines written after that point. It retries with sleeps until a
 * matching line appears or a retry limit runs out. AnswerPrompts runs the caller's call on a
 * second thread while this thread watches the list and types answers.
 */
#include "token_user.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace outside {
namespace {

// Marks a PIN prompt with no entry queued; it is matched anywhere in a list line.
constexpr char kPromptUnanswered[] = " gm-pins=0 pin-prompt";

// Closes the handle when the scope ends, so every early return in Send and LinesSince releases it.
struct FileCloser {
    HANDLE h;
    ~FileCloser() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

}  // namespace

std::wstring WinePath(const char* linuxPath) {
    std::wstring path = L"Z:";
    // Bytes are widened one by one and not decoded, so "/tmp/c" becomes L"Z:\tmp\c".
    for (const char* p = linuxPath; *p; ++p) path.push_back(*p == '/' ? L'\\' : wchar_t(uint8_t(*p)));
    return path;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An unset or empty variable leaves that member unset.
TokenUser::TokenUser() {
    const std::string control = Environment("NQX_VTOKEN_CONTROL"), output = Environment("NQX_VTOKEN_OUT");
    if (!control.empty()) control_ = WinePath(control.c_str());
    if (!output.empty()) output_ = WinePath(output.c_str());
}

void TokenUser::Send(const std::string& line) {
    // OPEN_EXISTING requires the control file to exist already, and if it cannot be opened the
    // line is dropped without error.
    FileCloser file{::CreateFileW(control_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    const std::string text = line + "\n";
    DWORD written = 0;
    if (file.h != INVALID_HANDLE_VALUE)
        ::WriteFile(file.h, text.data(), DWORD(text.size()), &written, nullptr);
}

size_t TokenUser::OutputSize() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Only the low 32 bits of the size are kept, and a missing file counts as size 0.
    if (!::GetFileAttributesExW(output_.c_str(), GetFileExInfoStandard, &data)) return 0;
    return size_t(data.nFileSizeLow);
}

// Reads at most 64 KiB. For example, offset 10 with "ab\ncd" read yields {"ab"} and sets *end to
// 13.
std::vector<std::string> TokenUser::LinesSince(size_t offset, size_t* end) {
    std::vector<std::string> lines;
    *end = offset;
    FileCloser file{::CreateFileW(output_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return lines;
    LARGE_INTEGER at{};
    at.QuadPart = LONGLONG(offset);
    if (!::SetFilePointerEx(file.h, at, nullptr, FILE_BEGIN)) return lines;
    std::string text(64 * 1024, '\0');
    DWORD got = 0;
    if (!::ReadFile(file.h, text.data(), DWORD(text.size()), &got, nullptr)) return lines;
    text.resize(got);
    // Whole lines only: a line being written is read again next time.
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    *end = offset + start;
    return lines;
}

std::string TokenUser::List(int index) {
    // The trailing space keeps index 3 from matching a line that begins "30 ".
    const std::string lead = std::to_string(index) + " ";
    // The size is taken before sending, so older output is skipped and only replies to this
    // request are read.
    size_t offset = OutputSize();
    Send("list");
    for (int i = 0; i < 1500; ++i) {  // up to 15 s on a loaded machine
        for (const std::string& line : LinesSince(offset, &offset))
            if (line.rfind(lead, 0) == 0) return line;
        ::Sleep(10);
    }
    return {};
}

// Succeeds only when a whole line equals expected.
bool TokenUser::Answers(const std::string& line, const std::string& expected) {
    size_t offset = OutputSize();
    Send(line);
    for (int i = 0; i < 1500; ++i) {
        for (const std::string& said : LinesSince(offset, &offset))
            if (said == expected) return true;
        ::Sleep(10);
    }
    return false;
}

bool TokenUser::SetPlugged(int index, bool plugged) {
    Send((plugged ? "plug " : "unplug ") + std::to_string(index));
    // The token reads its control lines in its own time: it is there once its list says so.
    const std::string state = plugged ? " plugged " : " unplugged ";
    for (int i = 0; i < 300; ++i)
        if (List(index).find(state) != std::string::npos) return true;
    return false;
}

bool TokenUser::WaitForPrompt() {
    for (int i = 0; i < 300; ++i) {
        if (List().find(kPromptUnanswered) != std::string::npos) return true;
        ::Sleep(20);
    }
    return false;
}

bool TokenUser::WaitForNoPrompt() {
    for (int i = 0; i < 300; ++i) {
        const std::string line = List();
        // An empty line means the list got no reply, so it does not count as the prompt being
        // gone.
        if (!line.empty() && line.find(" pin-prompt") == std::string::npos) return true;
        ::Sleep(20);
    }
    return false;
}

int TokenUser::AnswerPrompts(const std::function<void()>& call, const std::vector<std::string>& answers) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
        call();
        done = true;
    });
    int answered = 0;
    while (!done) {
        // A prompt with an entry queued is being answered already; only a bare one wants typing.
        if (List().find(kPromptUnanswered) != std::string::npos && !answers.empty()) {
            // Answers are sent in order, and once they run out the last one repeats, so with two
            // answers the third prompt gets answers[1].
            Send(answers[std::min(size_t(answered), answers.size() - 1)]);
            ++answered;
        }
        ::Sleep(20);
    }
    // The thread captures done and call by reference, so it must finish before they go out of
    // scope.
    caller.join();
    return answered;
}

}  // namespace outside
