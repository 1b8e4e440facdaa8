/*
 * Each TempFolder creates a uniquely named folder under the system temporary directory and removes
 * it recursively on destruction. Wide and PathOf convert paths, going through UTF-8 when not on
 * Windows.
 */
#include "temp_folder.h"

#include <atomic>
#include <random>

#include "text/utf8.h"

namespace nqx::test {

std::wstring Wide(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return text::Utf8ToWide(path.string());
#endif
}

std::filesystem::path PathOf(const std::wstring& wide) {
#ifdef _WIN32
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(text::WideToUtf8(wide));
#endif
}

TempFolder::TempFolder() {
    // Random and counted: test programs running side by side never meet in one folder.
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    // The serial differs for each object within one process; the random part tells processes
    // apart.
    const auto name = "nqx-test-" + std::to_string(random()) + "-" + std::to_string(serial++);
    path_ = std::filesystem::temp_directory_path() / name;
    // Throws filesystem_error on failure, so a constructed TempFolder's folder exists.
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left in place.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace nqx::test
