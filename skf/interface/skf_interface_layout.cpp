// Compiles the interface's record checks (skf_interface.h) on every word size a preset builds: the
// library and the provider themselves are 64-bit only.
#include "skf_interface.h"
