// Records the site store hands to its callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One login form of a recommended site; every field keeps the attribute it was read from.
struct tagLOGIN_TAB {
    std::wstring tabTitle;
    std::wstring site_type;
    std::wstring password_id_type;
    std::wstring account_id_type;
    std::wstring password_id;
    std::wstring account_id;
    std::wstring hint_password_type;
    std::wstring hint_password_id_type;
    std::wstring hint_password_id;
    std::wstring hint_account_type;
    std::wstring hint_account_id_type;
    std::wstring hint_account_id;
};

struct tagRECOMMEND_SITE {
    std::wstring text;
    std::wstring url;
    std::wstring icon;
    std::vector<tagLOGIN_TAB> variants;
};

struct tagRECOMMEND_GROUP {
    std::wstring name;
    std::vector<tagRECOMMEND_SITE> sites;
};

// One site of the user's account file.
struct tagMY_SITE {
    std::wstring title;
    std::wstring name;  // the site's URL
    int32_t time = 0;   // visits from the quick-login window
};

// One report of the feedback list: NUL-terminated narrow fields, zeroed before filling.
struct tagFEEDBACK_SITE {
    char name[128];
    char url[256];
    char date[32];
};
static_assert(sizeof(tagFEEDBACK_SITE) == 416);
static_assert(offsetof(tagFEEDBACK_SITE, url) == 128);
static_assert(offsetof(tagFEEDBACK_SITE, date) == 384);
