/*
 * Copies a constant name into a writable buffer for keep(), cutting it to 15 characters.
 */
#include <cstring>

void keep(char* name);

void keep_name(const char* name) {
    char copy[16] = {};
    std::strncpy(copy, name, sizeof copy - 1);
    keep(copy);
}
