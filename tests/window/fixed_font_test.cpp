// The windows' font: fixed pitch as measured, and the fallback past a
// system fixed font that is not. Uses the DejaVu families the setup installs.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "fixed_font.h"

namespace {

// Checks that pitch is judged by the font Qt resolves, and that the choice goes from the system
// font to the first fixed family in a list. When none is fixed, the system font stays and a
// warning names the families tried.
QFont Family(const char* family) { return QFont(QString::fromLatin1(family), 10); }

TEST(FixedFont, FixedPitchIsMeasuredInTheResolvedFont)
{
    struct Case {
        const char* family;
        bool fixed;
    };
    for (const Case& c : {Case{"DejaVu Sans Mono", true}, Case{"DejaVu Sans", false}, Case{"DejaVu Serif", false}})
        EXPECT_EQ(HasFixedPitch(Family(c.family)), c.fixed) << c.family;
}

TEST(FixedFont, AFixedSystemFontIsKept)
{
    QString warning;
    const QFont chosen = PickFixedFont(Family("DejaVu Sans Mono"), {QStringLiteral("DejaVu Serif")}, &warning);
    // QFontInfo tells the family really in use, while QFont would only repeat the one asked for.
    EXPECT_EQ(QFontInfo(chosen).family().toStdString(), "DejaVu Sans Mono");
    EXPECT_TRUE(warning.isEmpty());
}

TEST(FixedFont, AProportionalSystemFontFallsBackToTheFirstFixedFamily)
{
    QString warning;
    // The serif family comes first and is proportional, so the choice has to measure each
    // candidate and not just take the head of the list. The size, 10 points, carries over from the
    // system font.
    const QFont chosen = PickFixedFont(
        Family("DejaVu Sans"), {QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans Mono")}, &warning);
    EXPECT_EQ(QFontInfo(chosen).family().toStdString(), "DejaVu Sans Mono");
    EXPECT_EQ(chosen.pointSize(), 10);
    EXPECT_TRUE(warning.isEmpty());
}

TEST(FixedFont, NoFixedFamilyKeepsTheSystemFontAndNamesWhatWasTried)
{
    QString warning;
    const QFont chosen = PickFixedFont(Family("DejaVu Sans"), {QStringLiteral("DejaVu Serif")}, &warning);
    EXPECT_EQ(QFontInfo(chosen).family().toStdString(), "DejaVu Sans");
    EXPECT_EQ(warning.toStdString(),
              "kestrune: no fixed-pitch font found (tried DejaVu Sans, DejaVu Serif); columns may not line up");
}

}  // namespace
