#include "NString.h"
