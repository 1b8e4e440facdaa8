// Item enumeration and item encryption through the secure channel to an in-process virtual token.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "NQLComm.h"
#include "testsupport/virtual_tokens.h"

namespace {

using Clock = std::chrono::steady_clock;

// Average microseconds per operation since start: total elapsed microseconds divided by
// operations. For example, 500 items taking 250 ms give 250000 / 500 = 500 us. operations must not
// be zero.
double MicrosSince(Clock::time_point start, int operations) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / operations;
}

}  // namespace

int main() {
    // The VirtualTokens object keeps the token registered for the whole run. Auto-confirm ends
    // every key wait without a press.
    nqx::vtoken::test::VirtualTokens tokens;
    auto& token = tokens.Add();
    token.token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    // The benchmark needs exactly one token to be found, so any other count ends the run.
    if (EnumVXDevices(&list, &count) != 0 || count != 1) return 1;
    void* device =
        OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    if (device == NQLCOMM_NO_DEVICE) return 1;

    constexpr int kItems = 500;
    auto start = Clock::now();
    for (int i = 0; i < kItems; ++i) {
        // A distinct title on each pass means no add is refused as a duplicate.
        const std::string title = "site" + std::to_string(i);
        // The second generation takes an item at once; a token that asks its key is confirmed.
        TOKEN_STATUS s = dev_addSecurityBook(device, title.c_str(), "a description of the site",
                                             "user@example.com", "", 0, i % 2 ? "work" : "home", 0);
        if (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(device, nullptr, 0, 0, 0);
        if (s != TOKEN_STATUS_OK) {
            std::printf("adding item %d failed\n", i);
            return 1;
        }
    }
    std::printf("add item:                   %8.1f us per item\n", MicrosSince(start, kItems));

    // The enumeration is timed over several rounds and averaged. Each returned block is handed
    // back through FreeDLLMemory.
    constexpr int kRounds = 5;
    start = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
        tagSECURITYBOOK_ITEM* items = nullptr;
        // The count must equal kItems, which proves every add above reached the book.
        if (dev_enumSecurityBook(device, &items, &count) != TOKEN_STATUS_OK || count != kItems) return 1;
        FreeDLLMemory(items);
    }
    // perEnumeration is in microseconds. For example, 5000 us prints as 5.0 ms, and 5000 / 500 =
    // 10.0 us per item.
    const double perEnumeration = MicrosSince(start, kRounds);
    std::printf("enumerate %d items:        %8.1f ms per enumeration, %.1f us per item\n", kItems,
                perEnumeration / 1000, perEnumeration / kItems);

    char sealed[512], plain[512];
    start = Clock::now();
    for (int i = 0; i < kItems; ++i) {
        // Multiplying by 7919 varies the digits; for example, i = 3 gives "password-23757".
        const std::string value = "password-" + std::to_string(i * 7919);
        // Both lengths are reset on every pass because the calls write the actual lengths back
        // into them.
        uint32_t sealedLength = sizeof sealed;
        uint32_t plainLength = sizeof plain;
        // value != plain reads plain as a C string, so the check only holds if decrypt writes a
        // terminator.
        if (encrypt_ITEM_MEK(device, value.c_str(), uint32_t(value.size()), sealed, &sealedLength, 1, 63,
                             1025, 1) != TOKEN_STATUS_OK ||
            decrypt_ITEM_MEK(device, sealed, sealedLength, plain, &plainLength, 1, 63, 1025, 1) !=
                TOKEN_STATUS_OK ||
            value != plain) {
            std::printf("round trip %d failed\n", i);
            return 1;
        }
    }
    std::printf("encrypt + decrypt %d values: %6.1f us per value (both calls)\n", kItems,
                MicrosSince(start, kItems));
    CloseVXDevice(device);
    return 0;
}
