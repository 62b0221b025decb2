// Small numeric helpers shared by the trace, the thermometer needle, the unit setup and the
// logging rate.
#pragma once

// Largest of values[0] … values[count - 1]; values[0] when count <= 1. Values that are no
// number (the trace's gaps) are passed over; NaN only when every value is one.
double MaxOfArray(const double* values, int count);
// Smallest of values[0] … values[count - 1], in the same way.
double MinOfArray(const double* values, int count);

// x truncated toward zero, raised by one when the remainder exceeds 0.5: 2.5 -> 2,
// 2.51 -> 3, -2.7 -> -2, -0.4 -> 0. Saturates at the int range; NaN gives 0.
int RoundToInt(double x);

// x truncated toward zero. Saturates at the int range; NaN gives 0.
int TruncateToInt(double x);
