// The question before a running command is stopped: Yes asks the same stop
// as Ctrl-C in kestrune-cli (at the next safe point, never inside a frame).
// The box does not hold up the run while it waits for an answer.
#pragma once
#include <QString>

class CStatusDlg;

// Opens the question over status; Yes records the stop and the window says so.
void AskToStopRun(CStatusDlg& status, const QString& caption);
