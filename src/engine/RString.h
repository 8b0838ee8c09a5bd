#pragma once

#include "SuccessorTemplate.h"

/// Writes an RString as "[F](x*2,y)[+]".
struct RStringConsoleForm;

/// A twin of the successor template NString with a bracketed console form, "[F](x*2,y)[+]"; the engine
/// keeps it beside NString but reads its rules through NString.
using RString = SuccessorTemplate<RStringConsoleForm>;

extern template class SuccessorTemplate<RStringConsoleForm>;
