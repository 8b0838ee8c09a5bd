#include "RuleClass.h"
