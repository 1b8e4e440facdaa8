// The link's shared configuration. These values are issued to every token with its firmware;
// they are configuration, not secrets of a user, but they stay out of every log all the same.
#include "link/link_settings.h"

namespace nqx::link {

const LinkSettings& CurrentLinkSettings() {
    static const LinkSettings settings = {
        // Device authentication key as issued: "1234567812345678".
        {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38},
        // Frame-MAC IV.
        {0x4E, 0x51, 0x4C, 0x37, 0x37, 0x30, 0x32, 0x2D, 0x4D, 0x41, 0x43, 0x2D, 0x49, 0x56, 0x30, 0x31},
    };
    return settings;
}

}  // namespace nqx::link
