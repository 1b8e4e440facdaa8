// The person at the token, for a program that knows nothing of the token's insides: the lines it
// types go to nqx-vtoken's control input (the file NQX_VTOKEN_CONTROL, which the test's fixture
// feeds to it), its answers are read from NQX_VTOKEN_OUT. Token 0 is the one token served.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace outside {

// A Linux path from the fixture as Wine sees it (drive Z: is the Linux root).
std::wstring WinePath(const char* linuxPath);
std::string Environment(const char* name);

class TokenUser {
public:
    TokenUser();
    bool ready() const { return !control_.empty() && !output_.empty(); }

    // Sends one control line.
    void Send(const std::string& line);
    // Token `index`'s line of `list` (empty when no answer came).
    std::string List(int index = 0);
    // Sends one control line; whether nqx-vtoken answers it with the line `expected`.
    bool Answers(const std::string& line, const std::string& expected);
    // Plugs token `index` in or pulls it, and waits until its list says so.
    bool SetPlugged(int index, bool plugged);

    // Runs `call` on a thread of its own and answers each PIN prompt of the token with the next of
    // `answers` (the last one repeated), as the person types when the token asks. Returns how many
    // prompts were answered.
    int AnswerPrompts(const std::function<void()>& call, const std::vector<std::string>& answers);
    // Waits until the token shows a PIN prompt that nothing answers yet.
    bool WaitForPrompt();
    // Waits until token 0 shows no PIN prompt.
    bool WaitForNoPrompt();

private:
    // The lines nqx-vtoken printed since `offset` bytes of its output.
    std::vector<std::string> LinesSince(size_t offset, size_t* end);
    size_t OutputSize();

    std::wstring control_, output_;
};

}  // namespace outside
