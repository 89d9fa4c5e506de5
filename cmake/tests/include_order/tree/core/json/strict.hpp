/*
 * Declares strict(), which gives 1, the value the calls above it build on.
 */
#pragma once
int strict();
