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

// A command line has no address field to show: a command that opens the
// Ethernet link (or plans to) needs --ip; the window's default address is not
// taken for one nobody typed. Empty when the address is given or not needed.
std::string MissingAddressRefusal(CUpdaterDlg& dialog, const CliOptions& options);
