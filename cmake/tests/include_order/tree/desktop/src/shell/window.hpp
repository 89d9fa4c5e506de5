/*
 * Declares window() alone and includes nothing, so main() sees no lower header.
 */
#pragma once
int window();
