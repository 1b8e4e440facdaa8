#include "window_worker.h"

#include <thread>

void StartWindowWorker(std::shared_ptr<WorkerLink> link, std::function<intptr_t()> call) {
    link->running = true;
    std::thread([link, call = std::move(call)]() mutable {
        const intptr_t result = call();
        call = nullptr;  // drops the inputs it holds (the caller's wiping owners) on this thread
        link->running = false;
        if (!link->abandoned) ::PostMessageW(link->window, link->message, static_cast<WPARAM>(result), 0);
    }).detach();
}
