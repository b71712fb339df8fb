/* Splits standard input into lines that share one heap block, reads the clock, and counts the
   values of a result while optionally writing them out. A sink is opened, fed the values of a row
   and then its row end, and closed before the report; closing keeps the counters. */
#define _POSIX_C_SOURCE 200809L
#include "loop_sink.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

int read_input_lines(char **lines, int max)
{
    size_t size = 0, capacity = 4096;
    char *text = malloc(capacity);
    size_t got;
    /* One byte stays reserved for the terminator, so the first pass asks for 4095 of 4096 bytes. A
       full buffer grows at once, since a request for zero bytes would return 0 and look like the
       end of input. */
    while (text && (got = fread(text + size, 1, capacity - size - 1, stdin)) > 0) {
        size += got;
        if (capacity - size - 1 == 0) {
            char *bigger = realloc(text, capacity * 2);
            if (!bigger) {
                free(text);
                return 0;
            }
            text = bigger;
            capacity *= 2;
        }
    }
    if (!text)
        return 0;
    text[size] = '\0';
    int count = 0;
    char *line = text;
    /* Empty lines count: "a\n\nb" gives "a", "" and "b", while a final line end adds no line. */
    while (count < max && *line) {
        lines[count++] = line;
        char *end = strchr(line, '\n');
        if (!end)
            break;
        *end = '\0';
        line = end + 1;
    }
    if (count == 0)
        free(text);
    return count;
}

double monotonic_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Large enough that writing costs one system call per megabyte. */
enum { kFileBuffer = 1 << 20 };

int sink_open(struct loop_sink *sink, const char *path)
{
    memset(sink, 0, sizeof(*sink));
    if (!path || !*path)
        return 1;
    sink->file = fopen(path, "wb");
    if (!sink->file)
        return 0;
    /* Must precede the first write to the stream. */
    setvbuf(sink->file, NULL, _IOFBF, kFileBuffer);
    return 1;
}

void sink_value(struct loop_sink *sink, const char *value, size_t length)
{
    /* A NULL adds no bytes but still gets its tab, which keeps the columns in place. */
    if (value)
        sink->text_bytes += (long long)length;
    if (sink->file) {
        if (value)
            fwrite(value, 1, length, sink->file);
        putc('\t', sink->file);
    }
}

void sink_row_end(struct loop_sink *sink)
{
    ++sink->rows;
    if (sink->file)
        fwrite("\r\n", 1, 2, sink->file);
}

int sink_close(struct loop_sink *sink)
{
    if (!sink->file)
        return 1;
    const int failed = ferror(sink->file) | fclose(sink->file);
    sink->file = NULL;
    return !failed;
}

void sink_report(const struct loop_sink *sink, double seconds)
{
    printf("%ld %lld %.6f\n", sink->rows, sink->text_bytes, seconds);
}
