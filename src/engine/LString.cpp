#include "LString.h"
