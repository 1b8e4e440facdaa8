// CButtonGifUI: a skinned button that plays an animated GIF over its area, or nothing when no
// animation is set. The file is read from the skin's resource folder, within a size bound.
#pragma once

#include <memory>
#include <string>

#include "duilib/UIlib.h"

namespace nqx::gif {
struct Image;
class Player;
}  // namespace nqx::gif

class CButtonGifUI : public DuiLib::CButtonUI {
public:
    CButtonGifUI();
    ~CButtonGifUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Starts the named GIF (relative to the resource folder) from its first frame; an empty name
    // or a file that does not decode stops the animation and draws nothing.
    void SetBkImage(LPCTSTR file);
    // The file now playing; empty when none.
    const std::wstring& Animation() const { return m_file; }

    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintBkImage(HDC hDC) override;

private:
    void Stop();
    void ScheduleNextFrame();

    std::wstring m_file;
    std::unique_ptr<nqx::gif::Image> m_image;
    std::unique_ptr<nqx::gif::Player> m_player;
};

// The class name skins use for it.
inline constexpr wchar_t kButtonGifClass[] = L"ButtonGif";

// A window's CreateControl for skins that use it: the button for its class name, else null.
DuiLib::CControlUI* CreateButtonGif(LPCTSTR className);
