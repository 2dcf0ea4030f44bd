// Set-up shared by the colour tab's groups.
#pragma once

class QDoubleSpinBox;

// Width 60..75, fixed size, strong focus, centred text, keyboard tracking off.
void SetupSpinBox(QDoubleSpinBox* spin);
// Decimals that show an increment: none for a whole increment, else from the
// decimal logarithm of its fractional part (0.01 gives 2, 0.05 gives 1).
int DecimalsFor(double increment);
