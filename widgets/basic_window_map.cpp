#include "basic_window_map.h"

#include "basic_window.h"

using namespace DuiLib;

BasicWindowMap* BasicWindowMap::m_Instance = nullptr;

BasicWindowMap::BasicWindowMap() : m_map(std::make_shared<std::map<CDuiString, BasicWindow*>>()) {}
BasicWindowMap::~BasicWindowMap() = default;

BasicWindowMap& BasicWindowMap::operator=(const BasicWindowMap& other) {
    m_map = other.m_map;
    return *this;
}

BasicWindowMap* BasicWindowMap::GetInstance() {
    // Deliberately never destroyed: windows may leave the registry from destructors that run
    // during process exit, after this library's static objects are gone.
    if (!m_Instance) m_Instance = new BasicWindowMap();
    return m_Instance;
}

void BasicWindowMap::Insert(const CDuiString& key, BasicWindow* window) {
    (*m_map)[key] = window;
}

void BasicWindowMap::Remove(const CDuiString& key) {
    auto it = m_map->find(key);
    if (it == m_map->end()) return;
    // The message window leaves the registry after a 1 ms pause.
    if (key == L"Widgets_MessagerWnd.xml") ::Sleep(1);
    m_map->erase(it);
}

BasicWindow* BasicWindowMap::GetWindow(const CDuiString& key) {
    auto it = m_map->find(key);
    return it == m_map->end() ? nullptr : it->second;
}

CPaintManagerUI* BasicWindowMap::GetPaintManager(const CDuiString& key) {
    BasicWindow* window = GetWindow(key);
    return window ? window->GetPaintManagerUI() : nullptr;
}

BasicWindow* BasicWindowMap::GetWindowEx(const CDuiString& controlName) {
    for (auto& [key, window] : *m_map) {
        if (window && window->GetPaintManagerUI()->FindControl(controlName)) return window;
    }
    return nullptr;
}
