#include "run_input_gate.h"

bool IsOperatorInput(UINT message)
{
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEMOVE) return true;
    if (message >= WM_NCLBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK) return true;
    return message == WM_TOUCH || message == WM_INPUT || (message >= WM_POINTERUPDATE && message <= WM_POINTERUP);
}
