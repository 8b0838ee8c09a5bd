#include "FunctionParser.h"
