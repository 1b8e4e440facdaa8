// The site store as the main window and its token windows reach it: the program that links the
// store sets these (NQLClient does, in its own objects); a program without it records and deletes
// nothing, and says so.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One reported site of the feedback list: UTF-8 address and name, date as stored.
struct FeedbackSite {
    std::string url, name, date;
};

struct SiteStoreAccess {
    // Appends a site to the feedback list (UTF-8 texts, date "%Y/%m/%d"); true when appended.
    std::function<bool(const std::string& site, const std::string& name, const std::string& date)>
        addFeedback;
    // The feedback list in file order (oldest first); empty when there is none.
    std::function<std::vector<FeedbackSite>()> feedbackList;
    // Deletes a token's account file, named "\<serial>.xml" in the data folder; true when deleted.
    std::function<bool(const std::string& file)> deleteUserFile;
};

SiteStoreAccess& TheSiteStore();
