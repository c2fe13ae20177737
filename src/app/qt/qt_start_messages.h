// Qt's own messages while the window starts. A display that cannot be reached
// is a fatal message in Qt, which aborts with a core dump and blames the
// installation; here it ends the program with a plain message and exit 1.
// The XDG_RUNTIME_DIR notice (Qt picks a folder itself, nothing goes wrong)
// is not shown.
#pragma once

constexpr int ExitDisplayUnreachable = 1;

// From here until EndQtStart, Qt's platform messages are held back and a fatal
// one ends the program as said above.
void BeginQtStart();
void EndQtStart();
