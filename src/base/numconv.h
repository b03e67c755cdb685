// Conversion of numbers read from settings and files.
#pragma once

// atoi without undefined behaviour: leading blanks, an optional sign and
// decimal digits, up to the first other character (a non-number gives 0).
// A value that does not fit an int saturates at INT_MAX or INT_MIN; every
// value that fits converts exactly as atoi converts it. Null gives 0.
int myatoi(const char* text);
