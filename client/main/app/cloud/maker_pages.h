// The maker's web pages that the client opens in the browser. The home page is a setting,
// "makerHomePage" of res\setting.json; the help, version-history and shop pages are fixed.
#pragma once

#include <string>
#include <string_view>

inline constexpr wchar_t kDefaultMakerHomePage[] = L"https://www.norqal.com/";
inline constexpr wchar_t kHelpCenterPage[] = L"https://www.norqal.com/help/";
inline constexpr wchar_t kVersionHistoryPage[] = L"https://www.norqal.com/client/history/";
inline constexpr wchar_t kTaobaoShopPage[] = L"https://norqal.taobao.com/";
inline constexpr wchar_t kJingdongShopPage[] = L"https://mall.jd.com/index-norqal.html";

// An http or https address of visible ASCII only: the shell opens it in the browser, and nothing
// in it can name a program, a file or a further argument.
bool IsWebPageAddress(std::wstring_view address);

// "makerHomePage" of the settings file at path; the default when the file, the key or a valid
// address is missing.
std::wstring MakerHomePageFromSettingFile(const std::wstring& path);
// The client's own setting (res\setting.json beside the program).
std::wstring MakerHomePage();
