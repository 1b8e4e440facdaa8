// The platform's SCSI port on Windows: present CD-ROM class interfaces through SetupAPI, drive
// letters through GetDriveTypeW, and pass-through through DeviceIoControl in the buffered and the
// direct form with the layouts the token's driver stack expects.
#include "link/win32_scsi_port.h"

#if defined(_WIN32)

#include <windows.h>
#include <setupapi.h>
#include <devguid.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>

#include "base/unique_resource.h"
#include "link/win32_scsi_layout.h"
#include "text/code_page.h"

namespace nqx::link {
namespace {

// {53F56308-B6BF-11D0-94F2-00A0C91EFB8B}
const GUID kCdromInterfaceClass = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// Deleters for UniqueResource; it calls them only on a value other than -1.
void CloseFileHandle(intptr_t h) {
    ::CloseHandle(reinterpret_cast<HANDLE>(h));
}
void DestroyDeviceInfoList(intptr_t list) {
    ::SetupDiDestroyDeviceInfoList(reinterpret_cast<HDEVINFO>(list));
}
// Both report failure as INVALID_HANDLE_VALUE (-1).
using UniqueFileHandle = UniqueResource<intptr_t, CloseFileHandle, intptr_t(-1)>;
using UniqueDevInfo = UniqueResource<intptr_t, DestroyDeviceInfoList, intptr_t(-1)>;
HANDLE AsHandle(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// Owns the opened file handle, which is closed when the device is destroyed.
class Win32ScsiDevice : public ScsiDevice {
public:
    explicit Win32ScsiDevice(UniqueFileHandle file) : file_(std::move(file)) {}

    bool PassThrough(const ScsiRequest& request, uint32_t* transferred) override {
        // Cdb holds 16 bytes, and a command needs at least its opcode, so anything outside 1 to 16
        // bytes fails without any I/O.
        if (request.cdb.empty() || request.cdb.size() > 16) return false;
        return request.form == ScsiForm::kDirect ? Direct(request, transferred)
                                                 : Buffered(request, transferred);
    }

private:
    bool Direct(const ScsiRequest& request, uint32_t* transferred) {
        ScsiPassThroughDirectWithSense s;
        FillDirectRequest(request, &s);
        DWORD returned = 0;
        // The same record serves as input and output. The driver updates DataTransferLength in
        // place, and that value is reported as transferred on success (0 on failure).
        const BOOL ok = ::DeviceIoControl(AsHandle(file_.get()), IOCTL_SCSI_PASS_THROUGH_DIRECT, &s, sizeof s,
                                          &s, sizeof s, &returned, nullptr);
        if (transferred) *transferred = ok ? s.sptd.DataTransferLength : 0;
        return ok != FALSE;
    }

    bool Buffered(const ScsiRequest& request, uint32_t* transferred) {
        // The buffered form carries at most the record's data area (the INQUIRY of discovery).
        if (request.data.size() > sizeof(ScsiPassThroughWithBuffers::data)) return false;
        ScsiPassThroughWithBuffers s;
        FillBufferedRequest(request, &s);
        DWORD returned = 0;
        // The input length covers the record header only, while the output length covers the whole
        // record, so sense and data come back into s.
        const BOOL ok = ::DeviceIoControl(AsHandle(file_.get()), IOCTL_SCSI_PASS_THROUGH, &s,
                                          sizeof(SCSI_PASS_THROUGH), &s, sizeof s, &returned, nullptr);
        if (!ok) return false;
        // The driver's count is clipped to the caller's buffer. For example, 96 bytes reported
        // against a 64-byte buffer copies 64 bytes.
        const uint32_t n = std::min<uint32_t>(s.spt.DataTransferLength, uint32_t(request.data.size()));
        if (request.direction == ScsiDirection::kIn && n) std::memcpy(request.data.data(), s.data, n);
        if (transferred) *transferred = n;
        return true;
    }

    UniqueFileHandle file_;
};

class Win32ScsiPort : public ScsiPort {
public:
    // Appends to *paths without clearing it. It returns false only when the interface list cannot
    // be built; interfaces whose details fail are skipped. The loop ends when
    // SetupDiEnumDeviceInterfaces finds no interface at index i.
    bool EnumerateCdromInterfaces(std::vector<std::string>* paths) override {
        UniqueDevInfo list(reinterpret_cast<intptr_t>(::SetupDiGetClassDevsW(
            &kCdromInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)));
        if (!list) return false;
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        for (DWORD i = 0; ::SetupDiEnumDeviceInterfaces(reinterpret_cast<HDEVINFO>(list.get()), nullptr,
                                                        &kCdromInterfaceClass, i, &itf);
             ++i) {
            DWORD size = 0;
            // The first call, with no buffer, only learns the size; failing with
            // ERROR_INSUFFICIENT_BUFFER is the expected outcome.
            if (!::SetupDiGetDeviceInterfaceDetailW(reinterpret_cast<HDEVINFO>(list.get()), &itf, nullptr, 0,
                                                    &size, nullptr) &&
                ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                ::OutputDebugStringA("SetupDiGetDeviceInterfaceDetail FAIL.");
                continue;
            }
            std::vector<uint8_t> buffer(size);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // cbSize must be the fixed structure size, not the size of the allocated buffer.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!::SetupDiGetDeviceInterfaceDetailW(reinterpret_cast<HDEVINFO>(list.get()), &itf, detail,
                                                    size, nullptr, nullptr))
                continue;
            // Paths are kept in the ANSI code page; Open converts them back to wide characters.
            paths->push_back(nqx::text::WideToAnsi(detail->DevicePath));
        }
        return true;
    }

    std::vector<char> ListRemovableDrives() override {
        std::vector<char> letters;
        // Walks from Z down to D, so letters come out in descending order and A to C are never
        // reported.
        for (char letter = 'Z'; letter >= 'D'; --letter) {
            const wchar_t root[] = {wchar_t(letter), L':', 0};
            const UINT type = ::GetDriveTypeW(root);
            if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) letters.push_back(letter);
        }
        return letters;
    }

    // A path that does not convert yields null before any open. Read and write sharing lets other
    // openers keep the device open at the same time.
    std::unique_ptr<ScsiDevice> Open(const std::string& path) override {
        const std::wstring wide = nqx::text::AnsiToWide(path.c_str());
        if (wide.empty()) return nullptr;
        UniqueFileHandle file(reinterpret_cast<intptr_t>(
            ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
        if (!file) return nullptr;
        return std::make_unique<Win32ScsiDevice>(std::move(file));
    }
};

}  // namespace

std::shared_ptr<ScsiPort> MakePlatformScsiPort() {
    return std::make_shared<Win32ScsiPort>();
}

}  // namespace nqx::link

#else

namespace nqx::link {

// Without Windows there is no port, and callers receive null.
std::shared_ptr<ScsiPort> MakePlatformScsiPort() {
    return nullptr;
}

}  // namespace nqx::link

#endif
