/*
 * Builds the Documents path from HOME and appends log text with POSIX calls.
 */
#include "files/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "text/utf8.h"

namespace nqx::files {

std::wstring DocumentsFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return text::Utf8ToWide(home) + L"/Documents";
}

bool AppendToFile(const std::wstring& path, std::string_view text) {
    if (path.empty()) return false;
    // O_APPEND moves each write to the file's end; a new log file gets mode 0644.
    const int fd = ::open(text::WideToUtf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A failed or empty write ends the loop, and the short count then makes the result false.
        if (n <= 0) break;
        done += size_t(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

}  // namespace nqx::files
