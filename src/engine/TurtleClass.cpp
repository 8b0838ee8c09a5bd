#include "TurtleClass.h"
