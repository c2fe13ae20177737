// One line per figure in a form scripts/bench gathers into its table:
//   row<TAB>figure<TAB>measured<TAB>floor or reference<TAB>ratio<TAB>goal<TAB>met|not met
#pragma once
#include <cstdio>
#include <string>

inline void PrintBenchRow(const char* figure, const std::string& measured, const std::string& reference,
                          const std::string& ratio, const char* goal, bool met)
{
    std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\n", figure, measured.c_str(), reference.c_str(), ratio.c_str(), goal,
                met ? "met" : "not met");
    std::fflush(stdout);
}

inline std::string FormatRatio(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}

inline std::string FormatPercent(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", fraction * 100.0);
    return text;
}
