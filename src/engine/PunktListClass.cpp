#include "PunktListClass.h"
