// The program's folder: $KESTRUNE_HOME when set, else the folder of the
// running executable; always with a trailing '/'. Empty when neither is known.
//
// An installed program (one that runs from a folder named like the install's
// bin folder, /usr/bin, /usr/local/bin, ~/.local/bin) cannot keep its work
// folder beside itself: /usr/bin is not the user's to write. Its folder is
// then the user's state folder for Kestrune, $XDG_STATE_HOME/kestrune/ or
// ~/.local/state/kestrune/, which it creates when it is missing.
//
// Results: folders as text, empty when unknown.
#pragma once
#include <string>

[[nodiscard]] std::string ProgramFolder();
// The "drive" part of the program's path: there are no drives here, so "".
[[nodiscard]] std::string ProgramDrive();

// The rule of ProgramFolder, from the executable's full path and the values of
// $KESTRUNE_HOME, $XDG_STATE_HOME and $HOME (null or empty: not set); creates nothing.
[[nodiscard]] std::string ProgramFolderFor(const std::string& executable, const char* kestruneHome,
                                           const char* stateHome, const char* home);
