// Until src/report/error_texts.cpp is merged; delete then.
#include "../../src/app/cli/error_texts_pending.cpp"
