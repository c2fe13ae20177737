/*
 * Chooses a font by measuring it: candidates are tried in order, and the first whose narrow and
 * wide characters have equal advances wins. The choice made from the system font and three named
 * families is held in a static that later calls return.
 */
#include "fixed_font.h"

#include <cmath>
#include <cstdio>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

bool HasFixedPitch(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    if (width <= 0) return false;
    for (QChar c : QStringLiteral("ilI.:WMm_"))
        if (std::abs(metrics.horizontalAdvance(c) - width) > 0.01) return false;
    return true;
}

QFont PickFixedFont(const QFont& preferred, const QStringList& fallbacks, QString* warning)
{
    if (HasFixedPitch(preferred)) return preferred;
    // QFontInfo names the family that was actually resolved, which can differ from the one
    // requested.
    QStringList tried{QFontInfo(preferred).family()};
    for (const QString& family : fallbacks) {
        QFont candidate(preferred);
        // The copy keeps the preferred size and weight and changes the family alone.
        candidate.setFamilies({family});
        if (HasFixedPitch(candidate)) return candidate;
        tried << family;
    }
    if (warning)
        *warning = QStringLiteral("kestrune: no fixed-pitch font found (tried %1); columns may not line up")
                       .arg(tried.join(QStringLiteral(", ")));
    return preferred;
}

QFont FixedFont()
{
    // The font database needs a QGuiApplication, so one must exist before the first call.
    static const QFont chosen = [] {
        QString warning;
        const QFont font = PickFixedFont(
            QFontDatabase::systemFont(QFontDatabase::FixedFont),
            {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono")},
            &warning);
        if (!warning.isEmpty()) std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
        return font;
    }();
    return chosen;
}
