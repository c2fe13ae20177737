#include "app/updater_app.h"

#include "app/updater_texts.h"
#include "report/result_texts.h"

CUpdaterApp::CUpdaterApp(IFrontEnd& frontEnd, IClock& clock, std::vector<std::string> arguments, StartOptions options)
    : frontEnd_(frontEnd), clock_(clock), arguments_(std::move(arguments)), options_(std::move(options))
{
}

int InitializeSockets() { return 1; }

bool CUpdaterApp::InitInstance()
{
    if (!InitializeSockets()) {
        frontEnd_.Alert(AlertCaption, UpdaterText::SocketInitFailed, AlertIcon::Stop);
        return false;
    }
    dialog_ = std::make_unique<CUpdaterDlg>(frontEnd_, clock_, arguments_, options_);
    dialog_->OnInitDialog();
    // A dialog that ended during its start-up (default package missing,
    // automatic run) is never shown.
    if (!dialog_->Ended()) frontEnd_.RunModal(*dialog_);
    return false;
}
