// Apart from device_context.cpp: only the programs that show the serial link NQLComm's formatter.
#include "device_context.h"

std::wstring DeviceContext::GroupedSerial() const {
    wchar_t formatted[21] = {};
    // The bounded copy: the record's field need not end in a terminator.
    FormatSerialNo(Serial().c_str(), formatted, 20);
    formatted[20] = L'\0';
    return formatted;
}
