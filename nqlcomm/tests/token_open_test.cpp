// Opening a token whose channel set-up goes wrong: every refusal gives no handle, leaves no device
// open on the token, and the link's complaint reaches the debugger, never the program's output.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "NQLComm.h"
#include "temp_folder.h"
#include "token_fixture.h"

namespace nqlcomm {
namespace {

using nqx::vtoken::Fault;
using nqx::vtoken::FaultKind;

// What this thread hands to OutputDebugString while the collector lives.
class DebugOutput {
public:
    // text_ is shared by every collector on this thread, so it is cleared here to drop earlier
    // text. The handler is registered first in the chain.
    DebugOutput() {
        text_.clear();
        handler_ = ::AddVectoredExceptionHandler(1, &DebugOutput::Collect);
    }
    ~DebugOutput() { ::RemoveVectoredExceptionHandler(handler_); }
    DebugOutput(const DebugOutput&) = delete;
    DebugOutput& operator=(const DebugOutput&) = delete;
    const std::string& text() const { return text_; }

private:
    // OutputDebugStringA raises DBG_PRINTEXCEPTION_C and passes the string pointer as the second
    // parameter. Returning CONTINUE_SEARCH lets the usual handling go on after the copy is taken.
    static LONG CALLBACK Collect(EXCEPTION_POINTERS* e) {
        const EXCEPTION_RECORD* r = e->ExceptionRecord;
        if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2 &&
            r->ExceptionInformation[1])
            text_ += reinterpret_cast<const char*>(r->ExceptionInformation[1]);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // It is static because the callback has no object pointer. It is thread_local, so output from
    // other threads lands in their own copies.
    static inline thread_local std::string text_;
    void* handler_ = nullptr;
};

// The process's standard output (the C runtime's descriptor and the Win32 handle) goes to a file
// while this lives; text() is what was written there.
class CapturedStdout {
public:
    // stdout is flushed first so that text already buffered goes to the real output. Descriptor 1
    // is saved with _dup, and the Win32 handle is repointed as well, so writes through either
    // route reach the file.
    explicit CapturedStdout(std::string path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = _dup(1);
        savedHandle_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
        const int file = _open(path_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
        _dup2(file, 1);
        _close(file);
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    }
    ~CapturedStdout() { Restore(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    // Restore runs first so the redirection is flushed and undone before the file is read. After
    // that, the destructor's Restore does nothing.
    std::string text() {
        Restore();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    void Restore() {
        // The saved_ < 0 guard makes Restore run only once, whether text() or the destructor calls
        // it first.
        if (saved_ < 0) return;
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
        ::SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
    }
    std::string path_;
    int saved_ = -1;
    HANDLE savedHandle_ = nullptr;
};

class TokenOpenTest : public TokenFixture {
protected:
    void SetUp() override { token_ = &tokens_.Add(); }
    // Path records a failure unless exactly one token is listed, then returns the path of the
    // first entry.
    std::wstring Path() {
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        EXPECT_EQ(EnumVXDevices(&list, &count), 0);
        EXPECT_EQ(count, 1u);
        return list.devices[0].szDevicePath;
    }
    void* Open(const std::wstring& path) {
        return OpenVXDevice(path.c_str(), 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    }
    nqx::test::TempFolder temp_;
};

TEST_F(TokenOpenTest, RefusedChannelSetUpGivesNoHandleAndClosesTheDevice) {
    struct Case {
        const char* what;
        Fault fault;
        bool debugNote;  // the public-key exchange itself failed
    };
    // Only the case with no answer to the public-key command expects a note on the debugger; every
    // other refusal expects silence.
    const Case cases[] = {
        {"public-key command refused", {FaultKind::kLinkStatus, 0x6A82, 0}, false},
        {"no answer to the public-key command", {FaultKind::kNoAnswer, 0, 0}, true},
        {"a 2048-bit key", {FaultKind::kPublicKeySize, 2048, 0}, false},
        {"a 512-bit key", {FaultKind::kPublicKeySize, 512, 0}, false},
        {"channel request refused", {FaultKind::kLinkStatus, 0x6A82, 1}, false},
        {"session key refused", {FaultKind::kLinkStatus, 0x6988, 2}, false},
        {"no answer to the session key", {FaultKind::kNoAnswer, 0, 2}, false},
    };
    const std::wstring path = Path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        token_->token->InjectFault(c.fault);
        void* device = NQLCOMM_NO_DEVICE;
        std::string debug, out;
        {
            // Both texts are read inside this block while the collectors are alive. Leaving the
            // block removes the exception handler.
            DebugOutput debugOutput;
            CapturedStdout captured((temp_.path() / "stdout.txt").string());
            device = Open(path);
            out = captured.text();
            debug = debugOutput.text();
        }
        EXPECT_EQ(device, NQLCOMM_NO_DEVICE);
        EXPECT_EQ(token_->token->openDevices(), 0) << "the device is closed";
        EXPECT_EQ(out, "") << "nothing on the program's own output";
        EXPECT_EQ(debug, c.debugNote ? "read rsa 1024 failed.\r\n" : "");
        // Faults are cleared so the second open must succeed. That shows a refused open leaves the
        // token usable, with one open device that close brings back to zero.
        token_->token->ClearFaults();

        device_ = Open(path);
        ASSERT_NE(device_, NQLCOMM_NO_DEVICE) << "the next open works";
        EXPECT_EQ(token_->token->openDevices(), 1);
        uint32_t s1 = 0;
        EXPECT_EQ(dev_getDeviceStatus(device_, &s1, nullptr, nullptr), TOKEN_STATUS_OK);
        EXPECT_EQ(CloseVXDevice(device_), 0);
        // device_ is reset so TearDown does not close this handle a second time.
        device_ = NQLCOMM_NO_DEVICE;
        EXPECT_EQ(token_->token->openDevices(), 0);
    }
}

}  // namespace
}  // namespace nqlcomm
