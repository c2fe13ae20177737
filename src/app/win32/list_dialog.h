// The modal version lists: the package's (template 104, "Check Version")
// and the product's (template 105, "Product Versions"), one read-only text
// in a fixed-pitch font and CLOSE.
#pragma once
#include <string>

#include <windows.h>

// fitToLines: as wide as the longest line where the screen allows, no wrapping.
void ShowListDialog(HINSTANCE instance, HWND owner, int templateId, const std::string& text, bool fitToLines);

// The fixed-pitch font of the lists: the columns line up.
HFONT ListFont(HWND window);
