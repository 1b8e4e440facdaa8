// A browser tab's end of the channel in a process of its own: polls like the helper object for up
// to five seconds and prints what it took.
//   browser_channel_peer PAGE_URL   -> prints "taken ACCOUNT PASSWORD" and exits 0, or exits 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "channel_reader.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    nqx::channel::ChannelReader reader;
    if (!reader.Open()) return 3;
    tagBHOFILLINFO record;
    for (int tick = 0; tick < 50; ++tick) {
        if (reader.Take(argv[1], record) == nqx::channel::TakeResult::kTaken) {
            const std::string account(nqx::channel::FieldText(record.account));
            const std::string password(nqx::channel::FieldText(record.password));
            std::printf("taken %s %s\n", account.c_str(), password.c_str());
            std::fflush(stdout);
            nqx::channel::WipeRecord(record);
            return 0;
        }
        ::Sleep(100);
    }
    return 1;
}
