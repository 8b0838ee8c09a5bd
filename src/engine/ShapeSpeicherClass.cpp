#include "ShapeSpeicherClass.h"
