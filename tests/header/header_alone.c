/* The public header, included first and alone, compiled as strict C99. */
#include "quorvel.h"

int quorvel_header_compiles_as_c(void) { return QUORVEL_VERSION_MAJOR; }
