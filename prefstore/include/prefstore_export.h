// Export macro of Prefstore.dll: the facade class and its two static pointers are exported to the client.
#pragma once

#if defined(PREFSTORE_BUILD)
#define PREFSTORE_API __declspec(dllexport)
#else
#define PREFSTORE_API __declspec(dllimport)
#endif
