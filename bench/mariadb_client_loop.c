/* MariaDB's client library's own client loop, the yardstick of the MySql
 * runs: mysql_real_query, mysql_use_result (rows as the server sends them,
 * none kept), then mysql_fetch_row and mysql_fetch_lengths for every row,
 * as a plain C program reads a result.
 *
 * Standard input, a line each: host, port, user, password, database, the
 * statement, and a file to write the values to (an empty line: none). The
 * password comes this way so that no process listing shows it. The
 * connection and the file are opened before the clock starts; the clock
 * runs from sending the statement to the last row (and the output file
 * closed). Prints rows, UTF-8 bytes of all values and seconds. */
#include "loop_sink.h"

#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void)
{
    char *input[7] = {NULL, NULL, NULL, NULL, NULL, NULL, ""};
    if (read_input_lines(input, 7) < 6) {
        fprintf(stderr, "mariadb loop: expected host, port, user, password, database and statement\n");
        return 2;
    }
    MYSQL *server = mysql_init(NULL);
    mysql_options(server, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const char *host = *input[0] ? input[0] : NULL;
    if (!mysql_real_connect(server, host, input[2], input[3], input[4], (unsigned)atoi(input[1]), NULL, 0)) {
        fprintf(stderr, "mariadb loop: %s\n", mysql_error(server));
        return 1;
    }
    memset(input[3], 0, strlen(input[3]));
    struct loop_sink sink;
    if (!sink_open(&sink, input[6])) {
        fprintf(stderr, "mariadb loop: cannot write the output file\n");
        return 1;
    }
    const double start = monotonic_seconds();
    if (mysql_real_query(server, input[5], (unsigned long)strlen(input[5])) != 0) {
        fprintf(stderr, "mariadb loop: %s\n", mysql_error(server));
        return 1;
    }
    MYSQL_RES *result = mysql_use_result(server);
    if (!result) {
        fprintf(stderr, "mariadb loop: %s\n", mysql_error(server));
        return 1;
    }
    const unsigned columns = mysql_num_fields(result);
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(result)) != NULL) {
        const unsigned long *lengths = mysql_fetch_lengths(result);
        for (unsigned c = 0; c < columns; ++c)
            sink_value(&sink, row[c], lengths[c]);
        sink_row_end(&sink);
    }
    const int failed = mysql_errno(server) != 0;
    const int written = sink_close(&sink);
    const double seconds = monotonic_seconds() - start;
    if (failed || !written) {
        fprintf(stderr, "mariadb loop: %s\n", written ? mysql_error(server) : "writing the output file failed");
        return 1;
    }
    mysql_free_result(result);
    mysql_close(server);
    sink_report(&sink, seconds);
    free(input[0]);
    return 0;
}
