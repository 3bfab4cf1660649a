#ifndef BASE_STRINGS_FPCONV_H_
#define BASE_STRINGS_FPCONV_H_

// Exact, locale-free conversion between IEEE 754 doubles and decimal text.
// Every function is thread-safe.

namespace fpconv {

// Reads the longest valid prefix of `s` as a decimal number and returns the
// correctly rounded double (round half to even). Leading TAB, LF, VT, FF, CR
// and SPACE are skipped; then an optional sign, digits with at most one '.',
// and an optional exponent ('e' or 'E', optional sign, digits). The words
// "inf", "infinity" and "nan" (optionally "nan(hex digits)") are accepted in
// any letter case. Hexadecimal floating-point text is not accepted.
// Overflow gives +-infinity and underflow to zero gives +-0, both setting
// errno to ERANGE; errno is left alone otherwise. `*endptr` (when `endptr`
// is not null) receives the end of what was read, or `s` when nothing was.
double strtod(const char* s, char** endptr);

// Shortest decimal digits that read back to `d` (among them the nearest to
// `d`), without trailing zeros. The value is 0.DIGITS x 10^`*decpt`; `*sign`
// is 1 when the sign bit is set. Zero gives "0" with `*decpt` 1; infinity and
// NaN give "Infinity" and "NaN" with `*decpt` 9999. Only the shortest form
// exists: `mode` and `ndigits` are accepted for compatibility and ignored.
// `*rve` (when `rve` is not null) receives the end of the digits. The result
// must be released with freedtoa().
char* dtoa(double d, int mode, int ndigits, int* decpt, int* sign, char** rve);

// Releases a result of dtoa(). Null is ignored.
void freedtoa(char* s);

// Writes the shortest text of `x` that reads back to the same double into
// `buffer` (32 bytes always suffice) and returns `buffer`. Examples: .1,
// -2.5, 123456, 1e+06, .0001, 1e-05, 1e+21, -0, Infinity, NaN.
char* g_fmt(char* buffer, double x);

}  // namespace fpconv

#endif  // BASE_STRINGS_FPCONV_H_
