// CUpdaterApp: the program's start. Prepares the socket layer, creates the
// main dialog and runs it until it ends.
#pragma once
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/updater_dlg.h"
#include "platform/clock.h"

class CUpdaterApp {
public:
    // arguments: the command-line arguments after the program name.
    CUpdaterApp(IFrontEnd& frontEnd, IClock& clock, std::vector<std::string> arguments, StartOptions options = {});

    // The start: false, so that the program ends when the dialog ends.
    bool InitInstance();

    // The dialog of the last InitInstance, for a front end that looks at
    // its results afterwards; null before.
    CUpdaterDlg* Dialog() { return dialog_.get(); }

private:
    IFrontEnd& frontEnd_;
    IClock& clock_;
    std::vector<std::string> arguments_;
    StartOptions options_;
    std::unique_ptr<CUpdaterDlg> dialog_;
};

// The socket layer needs no start-up on Linux; the step stays so that a
// failure would end the program before the dialog exists. 1 success.
int InitializeSockets();
