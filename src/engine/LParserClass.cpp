#include "LParserClass.h"
