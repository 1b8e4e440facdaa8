// Export macro of NQLWidgets.dll: its classes are exported to the client.
#pragma once

#if defined(NQLWIDGETS_BUILD)
#define NQLWIDGETS_API __declspec(dllexport)
#else
#define NQLWIDGETS_API __declspec(dllimport)
#endif
