// The window's side of the scene export: the raytracer's folder, the include-file lists and the
// "Povray" button.
#include "Tirvane2.h"

void Tirvane2::Registry() {}
void Tirvane2::readincludelists() {}
void Tirvane2::WritePovrayFile() {}
void Tirvane2::PovMenu() {}
