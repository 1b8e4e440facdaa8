// The roots of the class library: CObject with creation by runtime class, and CCmdTarget, the
// base of everything that has a message map (windows and threads).
#pragma once

#include <windows.h>

class CObject;

// What RUNTIME_CLASS names: a class that can be created without knowing its type at compile time.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
};

#define DECLARE_DYNCREATE(class_name)             \
public:                                           \
    static const CRuntimeClass class##class_name; \
    static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(class_name, base_class_name) \
    CObject* class_name::CreateObject() {                \
        return new class_name;                           \
    }                                                    \
    const CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// The message map of a class is its OnWndMsg: a chain of entries written with the macros of
// message_map.h, ending in the base class's map. An entry that matches calls its handler, stores
// the result and answers TRUE; the end of the chain answers FALSE (not handled).
class CCmdTarget : public CObject {
public:
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

inline BOOL CCmdTarget::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
