// The command line's settings, put into the dialog's controls as an operator
// would: a disabled control cannot be changed, so such an option is refused.
#pragma once
#include <string>

#include "app/updater_dlg.h"
#include "cli_options.h"

// 1 when every option was applied; 0 with refusal set (nothing started).
// defaultPackage: the start-up loaded the default package, whose options
// are fixed (All targets, no backup) whatever its option lines say.
int ApplyCliOptions(CUpdaterDlg& dialog, const CliOptions& options, bool defaultPackage, std::string& refusal);
