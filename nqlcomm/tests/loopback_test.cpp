// NQLComm.dll as the client loads it, against tokens served by nqx-vtoken over loopback (the
// way the programs run by hand share a virtual token).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "NQLComm.h"
#include "win/handles.h"

namespace {

using nqx::win::UniqueHandle;

// Keeps the running executable's path up to and including its last backslash, so the helper
// programs are looked up in the test's own folder.
std::wstring BesideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// nqx-vtoken.exe beside this program, with its control lines on a pipe.
class VtokenProcess {
public:
    // Two pipes are created: the child writes its stdout into one, which ReadLine reads, and reads
    // its stdin from the other, which Control writes. All four ends start out inheritable; the
    // parent's two ends are then marked non-inheritable so the child only holds its own ends.
    bool Start() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
        if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
            !::CreatePipe(&inRead, &inWrite, &inherit, 0)) {
            return false;
        }
        outRead_.reset(outRead);
        inWrite_.reset(inWrite);
        // The child's ends close when Start returns, after CreateProcessW has passed them to the
        // child. Once the parent no longer holds the write end of the stdout pipe, ReadFile fails
        // when the child exits instead of blocking forever.
        UniqueHandle childOut(outWrite), childIn(inRead);
        ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

        const std::wstring exe = BesideThisProgram(L"nqx-vtoken.exe");
        // CreateProcessW may modify the command line buffer, so it is given the writable data() of
        // a non-const string. The server is started with two tokens and a fixed seed.
        std::wstring command = L"\"" + exe + L"\" --tokens 2 --seed 77";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = childIn.get();
        si.hStdOutput = childOut.get();
        si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                              &pi)) {
            return false;
        }
        process_.reset(pi.hProcess);
        UniqueHandle thread(pi.hThread);
        const std::string ready = ReadLine();
        const size_t colon = ready.rfind(':');
        if (ready.find("listening on 127.0.0.1:") == std::string::npos || colon == std::string::npos)
            return false;
        address_ = "127.0.0.1:" + ready.substr(colon + 1);
        return true;
    }
    // Sends one newline-terminated control command on the child's stdin; whether the write
    // succeeded is not checked.
    void Control(const std::string& line) {
        const std::string text = line + "\n";
        DWORD written = 0;
        ::WriteFile(inWrite_.get(), text.data(), DWORD(text.size()), &written, nullptr);
    }
    // Asks the server to quit and waits up to 5 seconds before terminating it. If Start never
    // launched the process, nothing is sent.
    ~VtokenProcess() {
        if (!process_) return;
        Control("quit");
        if (::WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0)
            ::TerminateProcess(process_.get(), 1);
    }
    const std::string& address() const { return address_; }

private:
    std::string ReadLine() {
        std::string line;
        char c = 0;
        DWORD read = 0;
        // Reads one byte at a time so nothing past the newline is taken from the pipe. CR is
        // dropped, and the loop stops on LF, a failed read or a zero-byte read.
        while (::ReadFile(outRead_.get(), &c, 1, &read, nullptr) && read == 1 && c != '\n') {
            if (c != '\r') line.push_back(c);
        }
        return line;
    }

    UniqueHandle process_, outRead_, inWrite_;
    std::string address_;
};

TEST(LoopbackToken, TheDllReachesTokensOfAnotherProcess) {
    VtokenProcess vtoken;
    ASSERT_TRUE(vtoken.Start());
    // The virtual token is used only because the environment names it.
    _putenv_s("NQX_VIRTUAL_TOKEN", vtoken.address().c_str());

    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    // The server was started with two tokens, so exactly two devices must be listed.
    ASSERT_EQ(EnumVXDevices(&list, &count), 0);
    ASSERT_EQ(count, 2u);
    void* device =
        OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    void* other =
        OpenVXDevice(list.devices[1].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);
    ASSERT_NE(other, NQLCOMM_NO_DEVICE);
    // Each buffer has room for a 16-character serial plus its terminator.
    char serial[17] = {}, otherSerial[17] = {};
    ASSERT_EQ(dev_getDeviceID(device, serial, 17), TOKEN_STATUS_OK);
    ASSERT_EQ(dev_getDeviceID(other, otherSerial, 17), TOKEN_STATUS_OK);
    EXPECT_STRNE(serial, otherSerial);

    // The key pressed through the server's control ends a deletion's wait.
    ASSERT_EQ(dev_addSecurityBook(device, "mailbox", "", "alice", "", 0, "work", 0), TOKEN_STATUS_OK);
    ASSERT_EQ(dev_addSecurityBook(device, "old", "", "alice", "", 0, "work", 0), TOKEN_STATUS_OK);
    // The deletion does not finish at once: it waits for the key on the token. "press 0" presses
    // it on the first token, and the loop below polls every 10 ms for at most about 5 seconds.
    ASSERT_EQ(dev_deleteSecurityBook(device, "old"), TOKEN_STATUS_WAIT_KEY);
    vtoken.Control("press 0");
    TOKEN_STATUS status = TOKEN_STATUS_WAIT_KEY;
    for (int i = 0; i < 500 && status == TOKEN_STATUS_WAIT_KEY; ++i) {
        ::Sleep(10);
        // A null buffer with no length only polls for the final status of the pending command.
        status = dev_getResponse(device, nullptr, 0, 0, 0);
    }
    ASSERT_EQ(status, TOKEN_STATUS_OK);
    tagSECURITYBOOK_ITEM* items = nullptr;
    // After the deletion only "mailbox" remains. The item array is allocated by the DLL and must
    // be released with FreeDLLMemory.
    ASSERT_EQ(dev_enumSecurityBook(device, &items, &count), TOKEN_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(items[0].szTitle, L"mailbox");
    FreeDLLMemory(items);

    char sealed[512], plain[512];
    uint32_t sealedLength = sizeof sealed, plainLength = sizeof plain;
    // sealedLength and plainLength are capacities on entry and the actual lengths on return. The
    // trailing arguments are passed identically to encrypt and decrypt.
    ASSERT_EQ(encrypt_ITEM_MEK(device, "secret", 6, sealed, &sealedLength, 1, 63, 1025, 1), TOKEN_STATUS_OK);
    ASSERT_EQ(decrypt_ITEM_MEK(device, sealed, sealedLength, plain, &plainLength, 1, 63, 1025, 1),
              TOKEN_STATUS_OK);
    EXPECT_STREQ(plain, "secret");
    // plainLength is reset to the full capacity because the previous decrypt overwrote it with the
    // decrypted length.
    plainLength = sizeof plain;
    // Text sealed by the first token cannot be opened by the second one, which returns its own
    // specific status instead of OK.
    EXPECT_EQ(decrypt_ITEM_MEK(other, sealed, sealedLength, plain, &plainLength, 1, 63, 1025, 1),
              0x6405E013u);

    // Pulled out: a clear status, and a fresh enumeration no longer lists it.
    vtoken.Control("unplug 0");
    ::Sleep(100);
    // The 100 ms sleep gives the server time to act on the unplug. The open handle then reports an
    // I/O failure rather than hanging, and a new enumeration lists only the remaining token.
    EXPECT_EQ(dev_getDeviceStatus(device, nullptr, nullptr, nullptr), TOKEN_STATUS_IO_FAILED);
    ASSERT_EQ(EnumVXDevices(&list, &count), 0);
    EXPECT_EQ(count, 1u);
    // Closing the handle of a token that is no longer present still returns 0.
    EXPECT_EQ(CloseVXDevice(device), 0);
    EXPECT_EQ(CloseVXDevice(other), 0);
}

// A program that loads the DLL, opens a token, unloads the DLL and exits must exit cleanly: the
// statically linked OpenSSL used to leave its clean-up in the process's exit list, pointing into the
// unloaded DLL.
TEST(LoopbackToken, ProgramThatUnloadsTheDllExitsCleanly) {
    VtokenProcess vtoken;
    ASSERT_TRUE(vtoken.Start());
    _putenv_s("NQX_VIRTUAL_TOKEN", vtoken.address().c_str());

    // The probe is started with a null environment block, so it inherits this process's
    // environment, including the NQX_VIRTUAL_TOKEN just set, and reaches the same server.
    const std::wstring exe = BesideThisProgram(L"nqlcomm_unload_probe.exe");
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &si, &pi));
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // A hang is cut off after 60 seconds and the probe is terminated with code 99, so it does not
    // outlive the test before the failure is reported.
    const bool exited = ::WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0;
    if (!exited) ::TerminateProcess(process.get(), 99);
    ASSERT_TRUE(exited) << "the program hung after FreeLibrary";
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &code));
    // The exit code is printed in hex, which makes a crash status easy to read.
    EXPECT_EQ(code, 0u) << std::hex << code;
}

}  // namespace
