#include "LineSpeicherClass.h"
