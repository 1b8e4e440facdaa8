/*
 * Turns token information and backup records into the texts the pages show. OverviewTextsFor reads
 * the fixed wide-character fields and counters of tagDEVICEINFO. TokenClockText formats the
 * token's time from the PC's time. BackupDetailsFor converts a record's UTF-8 fields, shortening
 * the name and the note.
 */
#include "page_texts.h"

#include <cstdio>

#include "base/clock.h"
#include "text/utf8.h"

namespace {

UsageCount Usage(uint32_t count, uint32_t capacity) {
    UsageCount usage;
    usage.count = static_cast<int>(count);
    usage.capacity = static_cast<int>(capacity);
    wchar_t text[32];
    // For example, 12 and 200 give "12/200".
    std::swprintf(text, 32, L"%d/%d", usage.count, usage.capacity);
    usage.text = text;
    return usage;
}

std::wstring Seconds(uint32_t value) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%d 秒", static_cast<int>(value));
    return text;
}

template <size_t N>
std::wstring FieldText(const wchar_t (&field)[N]) {
    // Stops at the first NUL or at the array's end, so a field that fills its array is taken
    // whole.
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return {field, n};
}

// At most `length` UTF-16 units, never ending inside a surrogate pair.
std::wstring Cut(const std::wstring& text, size_t length, bool* cut) {
    *cut = text.size() > length;
    if (!*cut) return text;
    size_t end = length;
    // If the last kept unit is a high surrogate, it is dropped too, so a pair straddling the cut
    // is left out whole.
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    return text.substr(0, end);
}

std::wstring SerialText(const std::wstring& serial) {
    wchar_t formatted[20] = {};
    if (FormatSerialNo(serial.c_str(), formatted, 20) == 0) return formatted;
    return serial;  // longer than a token's serial: shown as it is
}

}  // namespace

OverviewTexts OverviewTextsFor(const tagDEVICEINFO& info) {
    OverviewTexts texts;
    texts.serial =
        (info.dwFlags & DEVICEINFO_SERIAL_VALID) ? SerialText(FieldText(info.szSerial)) : kTextNoTokenInfo;
    // Without the info-valid flag only the serial is filled; the other texts keep their defaults.
    if (!(info.dwFlags & DEVICEINFO_INFO_VALID)) return texts;
    texts.model = FieldText(info.szModel);
    texts.firmware = FieldText(info.szFirmware);
    texts.screenOff = Seconds(info.nScreenOffSeconds);
    texts.powerOff = Seconds(info.nPowerOffSeconds);
    texts.items = Usage(info.nBookCount, info.nBookCapacity);
    texts.notes = Usage(info.nNoteCount, info.nNoteCapacity);
    return texts;
}

std::wstring TokenClockText(int64_t now, uint32_t behindSeconds) {
    nqx::LocalTime time;
    // In 32-bit seconds, as the token counts: a token ahead of the PC reads as a lag that wraps.
    const uint32_t shown = static_cast<uint32_t>(now) - behindSeconds;
    if (!nqx::ToLocalTime(static_cast<int64_t>(shown), &time)) return {};
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d/%02d/%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

std::wstring WithCrLf(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A \r\n pair stays one line break, while a lone \r or \n each becomes \r\n, as a
        // multi-line edit expects. So "a\nb" becomes "a\r\nb".
        if (c == L'\r' || c == L'\n') {
            out += L"\r\n";
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

BackupDetailTexts BackupDetailsFor(const tagBACKUPRECORD& record) {
    using nqx::client::RecordText;
    BackupDetailTexts texts;
    bool cut = false;
    texts.name = Cut(nqx::text::Utf8ToWide(RecordText(record.name)), kShownNameLength, &cut);
    if (cut) texts.name += L"...";
    texts.notes = std::to_wstring(record.noteCount);
    texts.items = std::to_wstring(record.bookCount);
    texts.firmware = nqx::text::Utf8ToWide(RecordText(record.firmware));
    texts.serial = SerialText(nqx::text::Utf8ToWide(RecordText(record.serial)));
    const std::wstring note = Cut(nqx::text::Utf8ToWide(RecordText(record.note)), kNoteLength, &cut);
    // The scroll bar flag is judged on the cut note, before its line breaks are widened.
    texts.noteScrollBar = note.size() >= 56;
    texts.note = WithCrLf(note);
    return texts;
}
