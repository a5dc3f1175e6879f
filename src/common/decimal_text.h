#pragma once
// Numbers for text that a parser reads back (CSS, script, JSON) or that the page shows: the
// decimal separator is always a full stop. printf and std::to_string follow the locale the
// toolkit takes from the environment, and write "0,50" under a German or French one.
#include <string>

namespace kiv {

// `value` with `digits` digits after the point, rounded as printf("%.*f") in the C locale.
// For finite values only.
std::string fixedDecimal(double value, int digits);

}  // namespace kiv
