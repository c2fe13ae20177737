// While an operation runs, the windows repaint and take their own window
// messages, but the operator's keys and clicks reach only the Status window
// (its Stop button and the question it asks): no other command can start
// inside the running one. Input meant for any other window is dropped.
#pragma once
#include <windows.h>

// The message is a key, a click, the wheel or a touch (in the client area or on the frame).
bool IsOperatorInput(UINT message);
