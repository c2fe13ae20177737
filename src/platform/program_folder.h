// The program's folder: $KESTRUNE_HOME when set, else the folder of the
// running executable; always with a trailing '/'. Empty when neither is known.
#pragma once
#include <string>

std::string ProgramFolder();
// The "drive" part of the program's path: there are no drives here, so "".
std::string ProgramDrive();
