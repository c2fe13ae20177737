// The program's own texts of the dialog layer, in one place. The Japanese
// platform texts are kept as UTF-8; only the error log writes Shift_JIS.
#pragma once
#include <string>

namespace UpdaterText {
constexpr const char* WindowTitle = "VARLO KPLZ_MDX770RQ_R0039";
constexpr const char* AutomaticTitle = "VARLO Quillmark 3 Version B010 (REBOOT)";
constexpr const char* FactoryMode = " <Factory Mode>";
constexpr const char* AboutMenuItem = "Kestrune のﾊﾞｰｼﾞｮﾝ情報(&A)...";            // string 101
constexpr const char* SocketInitFailed = "Windows ｿｹｯﾄの初期化に失敗しました。";  // string 103
constexpr const char* AboutCaption = "Kestrune のﾊﾞｰｼﾞｮﾝ情報";
constexpr const char* AboutText = "VARLO KPLZ_MDX770RQ_R0039\nKestrune Version 0.1";
constexpr const char* ChooseFileTitle = "ｱｯﾌﾟﾃﾞｰﾄﾌｧｲﾙを選択して下さい";
constexpr const char* ChooseFileFilter = "Update file(*.bin)";
constexpr const char* ChooseFilePattern = "*.bin";
constexpr const char* DefaultPackageName = "KPLZ_MDX770RQ_R0039.bin";
constexpr const char* StationOutOfRange = "Station number out of range! (Use /01 to /20.)";
// Restore asks before a kept block goes over another link or to another
// address: the default answer is No.
inline std::string RestoreElsewhereQuestion(const std::string& elsewhere)
{
    return "The kept parameter block: " + elsewhere +
           ".\n\nThe product gives no serial number: another unit of the same model would take this block as its "
           "own settings. Write it into the product on this link only if it is the unit the block was read from.\n\n"
           "Is it the same unit?";
}
}  // namespace UpdaterText
