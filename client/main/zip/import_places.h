// The folders and files an import keeps beside the data folder, and the tree walks both the staging
// and the apply use.
#pragma once

#include <string>
#include <vector>

namespace nqx::client::import {

struct Places {
    std::wstring data;            // the data folder
    std::wstring staged;          // the whole staged import
    std::wstring root;            // its copy of the data folder (the archive's top entry)
    std::wstring givenUp;         // beside root: the staged import is given up, never to be applied
    std::wstring partial;         // an archive being unpacked
    std::wstring aside;           // an import set aside, to be discarded
    std::wstring journal;         // the files an apply is moving
    std::wstring journalPartial;  // the journal while it is written
    std::wstring rollback;        // the data folder's files the apply moved aside
    std::wstring added;           // an empty mark for each file the apply adds, made before it moves in
    std::wstring created;         // an empty mark for each folder the apply creates where the data
                                  // folder has its parent, made before the folder
};
Places PlacesOf(const std::wstring& dataFolder);

// True once the folder and everything below it is gone (also when it never was).
bool RemoveTree(const std::wstring& folder);

// The files and folders below folder, as paths relative to it (a folder before what it holds).
bool ListTree(const std::wstring& folder, std::vector<std::wstring>* files,
              std::vector<std::wstring>* folders);

// Creates the folders of relative's parent below base.
bool CreateParents(const std::wstring& base, const std::wstring& relative);

}  // namespace nqx::client::import
