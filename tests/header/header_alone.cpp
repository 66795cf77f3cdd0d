// The public header, included first and alone, compiled as C++.
#include "quorvel.h"

int quorvel_header_compiles_as_cxx() { return QUORVEL_VERSION_MAJOR; }
