// The Make pipeline: the derivation and geometry workers, their progress threads and the posted
// members that show their results.
#include "Tirvane2.h"

void Tirvane2::Parse() {}
void Tirvane2::AfterParse(int) {}
void Tirvane2::AfterPoly(int) {}
void Tirvane2::ParserFail(int) {}
void Tirvane2::UpdateParseInfo(int) {}
void Tirvane2::stopMakeAndWait() {}
