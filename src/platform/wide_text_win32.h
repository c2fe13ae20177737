// UTF-8 inside, UTF-16 at the Windows edge: the conversions the _win32 files
// make before a wide call, and the errno of a Windows error.
#pragma once
#include <string>
#include <windows.h>

std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
// A path for a wide file call: "\\?\" before an absolute drive path longer
// than MAX_PATH allows, so that long paths open too.
std::wstring WidePathOf(const std::string& utf8);
// The errno that says the same as a Windows error code (EIO when none does).
int ErrnoOf(DWORD error);
