#include "zip/import_messages.h"

namespace nqx::client {
namespace {

// Failures of the disk beside the data folder, not of the archive.
bool IsWriteError(ZipError error) {
    return error == ZipError::kCannotCreateFolder || error == ZipError::kCannotWriteFile;
}

const wchar_t* ObstacleText(ImportObstacle obstacle) {
    switch (obstacle) {
        case ImportObstacle::kFolderInTheWay:
            return L"该位置已有同名的文件夹";
        case ImportObstacle::kFileInTheWay:
            return L"该位置已有同名的文件";
        case ImportObstacle::kReadOnly:
            return L"该文件为只读文件";
        case ImportObstacle::kHeld:
            return L"该文件正被其他程序占用";
        case ImportObstacle::kUnreadableJournal:
            return L"是上次导入留下的记录，该记录文件无法读取，也无法删除";
        case ImportObstacle::kNone:
        case ImportObstacle::kCannotMove:
        case ImportObstacle::kCannotGiveUp:
            break;
    }
    return L"该文件无法移动";
}

}  // namespace

std::wstring StageFailureText(ZipError error, bool stagedBefore, bool stagedNow) {
    std::wstring text =
        IsWriteError(error) ? L"恢复失败：无法写入导入的数据" : L"恢复失败：该文件不是完整的Norqix备份";
    if (stagedNow) return text + L"。\r\n之前导入的数据不受影响，仍将在重新启动后生效。";
    if (stagedBefore) return text + L"。\r\n之前导入的数据已放弃，数据未作改动。";
    return text + L"，数据未作改动。";
}

std::wstring ApplyOutcomeText(StagedImport result, const ApplyReport& report) {
    if (result == StagedImport::kStuck && report.obstacle == ImportObstacle::kCannotGiveUp) {
        // The journal is named only when one stays: an import refused before it was written has none.
        const std::wstring what =
            report.journalStays ? L"上次导入留下的记录无法删除，导入的数据“" + report.stayed + L"”也无法放弃"
                                : L"导入的数据“" + report.stayed + L"”无法放弃";
        return L"导入的数据未能恢复，" + what +
               L"。\r\n您的数据保持原样，未作改动；为免导入的数据日后覆盖您之后的改动，"
               L"Norqix这次不会启动。请关闭可能占用这些文件的程序后重新启动Norqix。";
    }
    if (result == StagedImport::kStuck)
        return L"导入的数据未能恢复，“" + report.stayed +
               L"”未能复原。\r\n请关闭可能占用该文件的程序后重新启动Norqix，届时将复原您原有的数据。";
    if (result != StagedImport::kRefused) return {};
    // A refused import is always given up (a kept one would later overlay newer work).
    return L"导入的数据未能恢复：“" + report.stayed + L"”" + ObstacleText(report.obstacle) +
           L"。\r\n您的数据保持原样，未作改动。这次导入已放弃；如仍需恢复，请排除上述问题后重新导入。";
}

}  // namespace nqx::client
