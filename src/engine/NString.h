#pragma once

#include "SuccessorTemplate.h"

/// Writes an NString as "F({x*2},{y})+".
struct NStringConsoleForm;

/// The successor template of a rule: a string of symbols whose parameters are expression texts,
/// read back with its own symbol and parameter cursors. Its console form is "F({x*2},{y})+".
using NString = SuccessorTemplate<NStringConsoleForm>;

extern template class SuccessorTemplate<NStringConsoleForm>;
