// The channel's other processes for the tests.
//   browser_channel_peer PAGE_URL     a browser tab: polls like the helper object for up to five
//                                     seconds; prints "taken ACCOUNT PASSWORD" and exits 0, or exits 1.
//   browser_channel_peer --read       anyone on the session: prints how many bytes of the user name
//                                     and the password fields of the shared fill record are not zero
//                                     ("credential bytes N"); exits 1 when there is no record.
//   browser_channel_peer --publish-and-end HOW
//                                     a client: publishes a request for alice at www.bank.com and
//                                     ends without anyone taking it. HOW: "destroy" (the writer goes,
//                                     then main returns), "return" (a writer that is never destroyed,
//                                     as the client's own, and main returns), "exit" (the same, ended
//                                     by exit()), "exit-process" (ExitProcess), "abort"
//                                     (std::abort), "crash" (an access violation nobody handles),
//                                     "wait" (waits a minute: the test ends it from outside).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel_reader.h"
#include "channel_writer.h"
#include "sample_fill_request.h"
#include "win/handles.h"

namespace {

int Take(const wchar_t* pageUrl) {
    nqx::channel::ChannelReader reader;
    if (!reader.Open()) return 3;
    tagBHOFILLINFO record;
    for (int tick = 0; tick < 50; ++tick) {
        reader.WipeOrphanedRecord();
        if (reader.Take(pageUrl, record) == nqx::channel::TakeResult::kTaken) {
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

int Read() {
    nqx::win::UniqueHandle mapping(::OpenFileMappingA(FILE_MAP_READ, FALSE, BHO_FILL_MAPPING));
    if (!mapping) return 1;
    nqx::win::UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(tagBHOFILLINFO)));
    if (!view) return 1;
    tagBHOFILLINFO record;
    std::memcpy(&record, view.get(), sizeof(record));
    int bytes = 0;
    for (char c : record.account) bytes += c != 0;
    for (char c : record.password) bytes += c != 0;
    nqx::channel::WipeRecord(record);
    std::printf("credential bytes %d\n", bytes);
    std::fflush(stdout);
    return 0;
}

bool Publish(nqx::channel::ChannelWriter& writer) {
    return channel_test::PublishSampleFillRequest(writer);
}

int PublishAndEnd(const std::wstring& how) {
    if (how == L"destroy") {
        nqx::channel::ChannelWriter writer;
        if (!Publish(writer)) return 4;
        return 0;
    }
    auto* kept = new nqx::channel::ChannelWriter;  // never destroyed, like the client's link
    if (!Publish(*kept)) return 4;
    if (how == L"exit") std::exit(0);
    if (how == L"exit-process") ::ExitProcess(0);
    if (how == L"abort") std::abort();
    if (how == L"crash") {
        // Ends at once with the fault's code, as a crashed client does where no debugger is set up.
        ::SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (how == L"wait") ::Sleep(60000);
    return how == L"return" ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"--read") return Read();
    if (argc == 3 && std::wstring(argv[1]) == L"--publish-and-end") return PublishAndEnd(argv[2]);
    if (argc == 2) return Take(argv[1]);
    return 2;
}
