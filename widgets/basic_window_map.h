// BasicWindowMap: the process-wide registry of windows by a text key.
#pragma once

#include <map>
#include <memory>

#include "duilib/UIlib.h"
#include "widgets_export.h"

class BasicWindow;

class NQLWIDGETS_API BasicWindowMap {
public:
    // The registry, made on first use and kept until the process ends. No lock: the windows that
    // use it live on the user-interface thread.
    static BasicWindowMap* GetInstance();
    ~BasicWindowMap();
    BasicWindowMap& operator=(const BasicWindowMap& other);

    // Adds the window under the key, replacing what the key held.
    void Insert(const DuiLib::CDuiString& key, BasicWindow* window);
    void Remove(const DuiLib::CDuiString& key);
    BasicWindow* GetWindow(const DuiLib::CDuiString& key);
    DuiLib::CPaintManagerUI* GetPaintManager(const DuiLib::CDuiString& key);
    // The first window, in key order, whose skin has a control of that name.
    BasicWindow* GetWindowEx(const DuiLib::CDuiString& controlName);

private:
    BasicWindowMap();
    // Shared, so that an assigned copy and the original never release the map twice.
    std::shared_ptr<std::map<DuiLib::CDuiString, BasicWindow*>> m_map;
    static BasicWindowMap* m_Instance;
};
