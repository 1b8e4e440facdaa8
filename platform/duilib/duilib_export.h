// Export macro of DuiLib.dll.
#pragma once

#if defined(DUILIB_BUILD)
#define UILIB_API __declspec(dllexport)
#else
#define UILIB_API __declspec(dllimport)
#endif
