// The program's icon, drawn rather than shipped: a chip with an arrow into it.
#pragma once
#include <QIcon>

QIcon ProgramIcon();
