#include "PovrayLookup.h"
