// The helpers of the update end-to-end tests (child processes, test homes,
// packages, kestrune-sim), built into this program as well.
#include "../e2e_update/e2e_support.cpp"
