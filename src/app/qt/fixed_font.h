// The fixed-pitch font of the windows: the system's fixed font when its
// characters really are all one width, else the first such of a few common
// monospaced families. A font's spacing flag is not enough: some monospaced
// fonts (Noto Sans Mono) carry none, and the version list lines up in columns
// only by the widths the reader sees.
#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

// Narrow and wide characters of the resolved font have the same advance.
bool HasFixedPitch(const QFont& font);

// The first of preferred and fallbacks that has fixed pitch; preferred when none
// has, with a one-line warning naming what was tried in *warning.
QFont PickFixedFont(const QFont& preferred, const QStringList& fallbacks, QString* warning);

// The windows' font, chosen once per process; a warning goes to stderr the first time.
QFont FixedFont();
