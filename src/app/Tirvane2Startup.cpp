// Start-up: the start count in the settings file and the update check.
#include "Tirvane2.h"

void Tirvane2::countStart() {}
void Tirvane2::VersionCheck() {}
