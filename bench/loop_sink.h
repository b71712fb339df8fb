/* What the engines' own client loops share: their input, their clock, and
 * what they do with each value read. Plain C, apart from the program. */
#ifndef VANTREL_BENCH_LOOP_SINK_H
#define VANTREL_BENCH_LOOP_SINK_H

#include <stddef.h>
#include <stdio.h>

/* The lines of standard input, without their line ends; at most max. The
 * caller gives the text back with free(lines[0]). */
int read_input_lines(char **lines, int max);

/* Seconds on a clock that only goes forward. */
double monotonic_seconds(void);

/* Where the values go: added up by length (the grid and the plain text, as
 * the ODBC loop does), or also written to a file as the output file is
 * written: every value followed by a tab, every row ended by CR LF. */
struct loop_sink {
    FILE *file; /* NULL when the values are only counted */
    long rows;
    long long text_bytes;
};

/* path may be empty: then nothing is written. Returns 0 when the file
 * cannot be opened. */
int sink_open(struct loop_sink *sink, const char *path);
void sink_value(struct loop_sink *sink, const char *value, size_t length); /* value NULL: a NULL */
void sink_row_end(struct loop_sink *sink);
/* Writes what is left and closes the file; 0 when the writing failed. */
int sink_close(struct loop_sink *sink);
/* The figures the bench reads: rows, UTF-8 bytes of all values, seconds. */
void sink_report(const struct loop_sink *sink, double seconds);

#endif
