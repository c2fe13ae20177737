// The report texts come from the core once src/report/error_texts.cpp is
// there; until then from the stand-in that kestrune-cli uses.
#if !__has_include("report/error_texts.cpp")
#include "../../src/app/cli/error_texts_pending.cpp"
#endif
