// APDU round trips through the secure channel to the in-process virtual token, and the host-side
// cost per APDU (the time outside the token's own processing).
#include <chrono>
#include <cstdio>
#include <vector>

#include "inproc_port.h"
#include "link/machine_mutex.h"
#include "link/token_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures the time spent inside the token (below the SCSI seam).
class TimedPort : public nqx::link::ScsiPort {
public:
    // Wraps another port. Enumeration passes straight through, and each opened device is wrapped
    // so that the time spent in its PassThrough adds up in tokenTime.
    explicit TimedPort(std::shared_ptr<nqx::link::ScsiPort> inner) : inner_(std::move(inner)) {}
    bool EnumerateCdromInterfaces(std::vector<std::string>* paths) override {
        return inner_->EnumerateCdromInterfaces(paths);
    }
    std::vector<char> ListRemovableDrives() override { return inner_->ListRemovableDrives(); }
    std::unique_ptr<nqx::link::ScsiDevice> Open(const std::string& path) override {
        auto device = inner_->Open(path);
        if (!device) return nullptr;
        // Each wrapped device keeps a raw pointer to tokenTime, so this port must outlive every
        // device it opened.
        return std::make_unique<TimedDevice>(std::move(device), &tokenTime);
    }
    // The total time spent inside the inner devices' PassThrough calls; the caller resets it
    // before each measurement.
    Clock::duration tokenTime{};

private:
    class TimedDevice : public nqx::link::ScsiDevice {
    public:
        TimedDevice(std::unique_ptr<nqx::link::ScsiDevice> d, Clock::duration* t)
            : device_(std::move(d)), time_(t) {}
        // The elapsed time is added whether the inner call succeeds or fails.
        bool PassThrough(const nqx::link::ScsiRequest& r, uint32_t* n) override {
            const auto start = Clock::now();
            const bool ok = device_->PassThrough(r, n);
            *time_ += Clock::now() - start;
            return ok;
        }

    private:
        std::unique_ptr<nqx::link::ScsiDevice> device_;
        Clock::duration* time_;
    };
    std::shared_ptr<nqx::link::ScsiPort> inner_;
};

}  // namespace

// Puts one virtual token (seed 1) behind the timing port, opens a secure channel to it and times
// 20000 exchanges for each case.
int main() {
    auto tokens = std::make_shared<nqx::vtoken::InprocPort>();
    nqx::vtoken::VirtualTokenOptions options;
    options.seed = 1;
    tokens->AddToken(std::make_shared<nqx::vtoken::VirtualToken>(options));
    auto port = std::make_shared<TimedPort>(tokens);
    nqx::link::TokenLink link(port);
    nqx::link::DeviceHandle device = nullptr;
    // The benchmark returns 1 if the channel cannot be opened.
    if (link.OpenSecureChannel(nqx::vtoken::InprocPort::PathOf(0), &device) != nqx::link::LinkResult::kOk) {
        std::fprintf(stderr, "cannot connect to the virtual token\n");
        return 1;
    }
    struct Case {
        const char* name;
        uint8_t ins;
        size_t data;
    } cases[] = {
        {"GM_SET_LABEL, 16-byte data", 0x02, 16},
        {"GM_WRITE_FILE, 256-byte data", 0x3A, 256},
        {"GM_WRITE_FILE, 2000-byte data", 0x3A, 2000},
    };
    std::printf("protected APDU round trips to the in-process virtual token\n");
    for (const Case& c : cases) {
        // The header is CLA 0x80, INS, P1 and P2 zero, a 2-byte Lc with its low byte first, then
        // Le 0. For example, 2000 = 0x07D0 is written D0 07. The data is filled with 0x5A up to 8
        // + data bytes.
        std::vector<uint8_t> apdu = {0x80, c.ins, 0, 0, uint8_t(c.data), uint8_t(c.data >> 8), 0, 0};
        apdu.resize(8 + c.data, 0x5A);
        nqx::link::ApduReply reply;
        const int rounds = 20000;
        port->tokenTime = {};
        const auto start = Clock::now();
        // Exchange results are not checked, so a failing exchange is timed like a successful one.
        for (int i = 0; i < rounds; ++i) link.ExchangeApdu(device, apdu, &reply);
        const auto total = Clock::now() - start;
        const double seconds = std::chrono::duration<double>(total).count();
        // Host-side time is the wall time minus the time inside the token, divided by the number
        // of rounds.
        const double hostUs =
            std::chrono::duration<double, std::micro>(total - port->tokenTime).count() / rounds;
        const double tokenUs = std::chrono::duration<double, std::micro>(port->tokenTime).count() / rounds;
        std::printf("  %-32s %9.0f round trips/s   host side %6.2f us/APDU   token %6.2f us/APDU\n", c.name,
                    rounds / seconds, hostUs, tokenUs);
    }
    link.CloseSecureChannel(device);

    // What the device's exchange mutex alone costs per exchange on this platform.
    const int rounds = 20000;
    // Times only AcquireMachineMutex on the name derived from that path; whatever it returns is
    // dropped in each round.
    const std::string mutexName = nqx::link::ExchangeMutexName("\\\\?\\nqxvtoken#0");
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) nqx::link::AcquireMachineMutex(mutexName);
    std::printf("  of the host side, the exchange mutex: %6.2f us/exchange\n",
                std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds);
    return 0;
}
