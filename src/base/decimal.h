// The shortest decimal digits that read back as a double, and the two layouts the
// service writes them in.
#pragma once

#include <string>

namespace base {

// A finite value as sign, digits d1 d2 ... dn (no leading or trailing zeros beyond the
// single "0" of zero) and the decimal exponent of d1: value = d1.d2...dn x 10^exponent.
struct ShortestDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ShortestDecimal ShortestDigits(double finite);

// Without an exponent: "1000000000000000000000", "0.0000001", "-2.5".
std::string PlainDecimal(const ShortestDecimal& d);

// "d.ddde+X", the exponent with at least `min_exponent_digits` digits: "1e-7", "1e-07".
std::string ExponentDecimal(const ShortestDecimal& d, int min_exponent_digits);

}  // namespace base
