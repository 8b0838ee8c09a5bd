#include "MString.h"
