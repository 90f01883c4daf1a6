/*
 * Turns a finite double into its shortest round-trip digits and lays them out as text.
 * ShortestDigits does the only conversion; PlainDecimal and ExponentDecimal merely place sign,
 * point, zeros and exponent around its digits. No digit is rounded or dropped on the way, so both
 * layouts name the same value.
 */
#include "base/decimal.h"

#include <charconv>
#include <string_view>

namespace base {

// Infinity and NaN must be kept out: the parsing below relies on an "e" and an exponent sign being
// there.
ShortestDecimal ShortestDigits(double finite) {
  // std::to_chars without a precision gives the shortest round-trip form, "-d.ddde+XX".
  char text[64];
  // The longest such text has 24 characters, so the buffer cannot run out.
  auto result = std::to_chars(text, text + sizeof text, finite, std::chars_format::scientific);
  std::string_view scientific(text, static_cast<size_t>(result.ptr - text));
  ShortestDecimal d;
  d.negative = scientific.front() == '-';
  if (d.negative) scientific.remove_prefix(1);
  size_t e = scientific.find('e');
  for (char c : scientific.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  std::string_view exponent_text = scientific.substr(e + 1);
  bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);  // the sign is always written
  // from_chars accepts no "+", hence the sign is taken off first; "07" reads as 7.
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), d.exponent);
  if (negative_exponent) d.exponent = -d.exponent;
  return d;
}

std::string PlainDecimal(const ShortestDecimal& d) {
  std::string out = d.negative ? "-" : "";
  // The point goes after `point` digits, padded with zeros on either side.
  const int point = d.exponent + 1;
  const int count = static_cast<int>(d.digits.size());
  // 2.5e-7 has digits "25" and point -6: six zeros follow "0.", giving "0.00000025".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += d.digits;
  } else if (point >= count) {
    out += d.digits;
    // 1e21 has one digit and point 22, so 21 zeros follow; zero itself stays "0".
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<size_t>(point));
  }
  return out;
}

std::string ExponentDecimal(const ShortestDecimal& d, int min_exponent_digits) {
  std::string out = d.negative ? "-" : "";
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out += d.exponent < 0 ? "e-" : "e+";
  std::string magnitude = std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
  // Pads only: a longer exponent is never cut.
  if (static_cast<int>(magnitude.size()) < min_exponent_digits) {
    out.append(static_cast<size_t>(min_exponent_digits) - magnitude.size(), '0');
  }
  out += magnitude;
  return out;
}

}  // namespace base
