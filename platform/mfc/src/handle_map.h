// The per-thread state of window binding: handle maps, the message being handled and the window
// being created.
#pragma once

#include <windows.h>

#include <memory>
#include <unordered_map>

class CWnd;

namespace nqx::mfc {

struct ThreadWindowState {
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    MSG current{};             // the message WindowProc is handling, for Default()
    CWnd* creating = nullptr;  // bound by the creation hook when its window is made
    HHOOK creationHook = nullptr;
};

ThreadWindowState& ThisThreadWindows();

// While alive, binds the next window this thread creates to the given object, so that the window
// sees its first messages (WM_NCCREATE, WM_CREATE, WM_INITDIALOG) through the object.
class CreationBinding {
public:
    explicit CreationBinding(CWnd* wnd);
    CreationBinding(const CreationBinding&) = delete;
    CreationBinding& operator=(const CreationBinding&) = delete;
    ~CreationBinding();
    bool active() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    HHOOK hook_;
    HHOOK outerHook_;
    CWnd* outerCreating_;
};

}  // namespace nqx::mfc
