// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
/* The floor: the least a program can do for the typical run. Plain read and
 * write, no stdio, the same bytes out, and the pause reduced to one read.
 * It reads one block and trusts it; it is a yardstick, not the program. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void put(const char *text, size_t size)
{
    if (write(STDOUT_FILENO, text, size) != (ssize_t)size) {
        exit(1);
    }
}

static const char *skip_to_count(const char *at, const char *end)
{
    while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) {
        ++at;
    }
    return at;
}

static const char *read_count(const char *at, const char *end, long *count)
{
    int negative = 0;
    at = skip_to_count(at, end);
    if (at < end && (*at == '-' || *at == '+')) {
        negative = *at++ == '-';
    }
    *count = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        *count = *count * 10 + (*at++ - '0');
    }
    if (negative) {
        *count = -*count;
    }
    return at;
}

int main(void)
{
    static const char first[] = "Dammi il primo tempo:  ";
    static const char second[] = "Dammi il secondo tempo:  ";
    static const char label[] = "Delta tempo pari a secondi:  ";
    static const char pause[] = "Premere un tasto per continuare . . . ";
    char input[4096];
    char digits[24];
    long counts[4];
    put(first, sizeof first - 1);
    ssize_t size = read(STDIN_FILENO, input, sizeof input);
    const char *at = input;
    const char *end = input + (size > 0 ? size : 0);
    for (int index = 0; index < 4; ++index) {
        if (index == 2) {
            put(second, sizeof second - 1);
        }
        at = read_count(at, end, &counts[index]);
    }
    long seconds = (counts[2] * 60 + counts[3]) * 60 - (counts[0] * 60 + counts[1]) * 60;
    unsigned long magnitude = seconds < 0 ? 0UL - (unsigned long)seconds : (unsigned long)seconds;
    char *digit = digits + sizeof digits;
    *--digit = '\n';
    *--digit = '\r';
    do {
        *--digit = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (seconds < 0) {
        *--digit = '-';
    }
    put(label, sizeof label - 1);
    put(digit, (size_t)(digits + sizeof digits - digit));
    put(pause, sizeof pause - 1);
    char key;
    /* Whether a key came or the input ended, the pause is over. */
    ssize_t waited = read(STDIN_FILENO, &key, 1);
    (void)waited;
    put("\r\n", 2);
    return 0;
}
