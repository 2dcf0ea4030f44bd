// The yes/no prompt of the write and repair flows.
#pragma once

// Writes ">> " and reads one character (white space skipped) until it is y,
// Y, n or N. True for yes; false for no and when the input ends or fails.
bool ReadConfirmation();
