/*
 * Holds one process-wide SiteStoreAccess, created on its first use.
 */
#include "site_store_access.h"

SiteStoreAccess& TheSiteStore() {
    static SiteStoreAccess access;
    return access;
}
