/* The SQLite library's own client loop, the yardstick of the SQLite runs:
 * sqlite3_prepare_v2, then sqlite3_step over every row and
 * sqlite3_column_text of every value, as a plain C program reads a result.
 *
 * Standard input: the database file, the statement, and a file to write the
 * values to (an empty line: none), a line each. The file is opened before the
 * clock starts; the clock runs from preparing the statement to the last row
 * (and the output file closed). Prints rows, UTF-8 bytes of all values and
 * seconds. The library is set up as the program sets it up: no count of its
 * own memory and no lock on the connection, which a process of one thread
 * never needs. */
#include "loop_sink.h"

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    char *input[3] = {NULL, NULL, ""};
    if (read_input_lines(input, 3) < 2) {
        fprintf(stderr, "sqlite loop: expected a file and a statement\n");
        return 2;
    }
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(input[0], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite loop: %s\n", db ? sqlite3_errmsg(db) : "cannot open");
        return 1;
    }
    struct loop_sink sink;
    if (!sink_open(&sink, input[2])) {
        fprintf(stderr, "sqlite loop: cannot write the output file\n");
        return 1;
    }
    const double start = monotonic_seconds();
    sqlite3_stmt *statement = NULL;
    if (sqlite3_prepare_v2(db, input[1], -1, &statement, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite loop: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    const int columns = sqlite3_column_count(statement);
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const char *text = (const char *)sqlite3_column_text(statement, c);
            sink_value(&sink, text, text ? (size_t)sqlite3_column_bytes(statement, c) : 0);
        }
        sink_row_end(&sink);
    }
    const int written = sink_close(&sink);
    const double seconds = monotonic_seconds() - start;
    if (status != SQLITE_DONE || !written) {
        fprintf(stderr, "sqlite loop: %s\n", written ? sqlite3_errmsg(db) : "writing the output file failed");
        return 1;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    sink_report(&sink, seconds);
    free(input[0]);
    return 0;
}
