#include "PolyListClass.h"
