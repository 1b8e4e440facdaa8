// Records that the resource-configuration readers fill for the client's windows. They are shared
// with the client by layout, so members keep their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Placement of the quick-login hint window.
struct RESHINT {
    int32_t xOffset = -1;
    int32_t yOffset = -1;
    int32_t cx = -1;
    int32_t cy = -1;
};

// One layout, two buttons: "MoreBtn" fills the values with width, height, fixWidth, fixHeight;
// "NavBtn" with hotBkColor, selectedTextColor, width, height.
struct RESBTN {
    std::string align;
    std::string textpadding;
    std::string color;
    int32_t value1 = -1;
    int32_t value2 = -1;
    int32_t value3 = -1;
    int32_t value4 = -1;
};

struct RESLABELMAX {
    std::string align;
    int32_t cy = -1;
    int32_t font = -1;
    std::string textpadding;
    std::string linebkimage;
    int32_t textColor = -1;
    int32_t fixWidth = -1;
    int32_t fixHeight = -1;
    int32_t offsetLine = -1;
    int32_t lineFixWidth = -1;
    int32_t lineFixHeight = -1;
};

struct RESLABELMIN {
    std::string align;
    int32_t cy = -1;
    int32_t font = -1;
    std::string textpadding;
    std::string linebkimage;
    int32_t textColor = -1;
    int32_t bkcolor = -1;
    int32_t fixWidth = -1;
    int32_t fixHeight = -1;
    int32_t offsetLine = -1;
    int32_t lineFixWidth = -1;
    int32_t lineFixHeight = -1;
};

struct RESSYSBTN {
    std::string align;
    std::string textpadding;
    int32_t hotbkColor = -1;
    int32_t column = -1;
    int32_t width = -1;
    int32_t height = -1;
    int32_t fixWidth = -1;
    int32_t fixHeight = -1;
};

struct RESFONTNEWLINE {
    int32_t max = -1;
    int32_t dot = -1;
};

// Layout of the quick-login window, read from "common\ResConfig.xml".
struct RESCOMM {
    RESHINT Hint;
    RESHINT HintEx;
    RESBTN MoreBtn;
    RESBTN NavBtn;
    RESLABELMAX SyslabelMax;
    RESLABELMIN SyslabelMin;
    RESSYSBTN SysBtn;
    RESFONTNEWLINE FontNewLine;
};

// Start-up switches of the main window, read from "Common\Simulation.xml".
struct Simulation {
    bool Version = false;
    bool Conn = false;
    bool Active = false;
    bool Bind = false;
    bool PWD = false;
};

struct SysRecommendItem {
    std::wstring text;
    std::wstring url;
    std::wstring icon;
};

// One group of the recommended-site list with its sites in document order.
struct SysRecommendSubModule {
    std::wstring name;
    std::vector<SysRecommendItem> items;
};
