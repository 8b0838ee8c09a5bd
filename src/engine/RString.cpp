#include "RString.h"
