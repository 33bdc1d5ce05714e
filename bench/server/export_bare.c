/* The least an export of one saved application from a server must do, for
   bench_server: libpq and iconv only. The row's fifty columns read by one
   statement, each value turned into GB2312 and written in its element, the file
   written whole under a temporary name, flushed to the disk and renamed.
     export_bare conninfo key output-file column-element...
   Each argument after the file is "Column:Element" in the file's order. */
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char* out;
static size_t used, room;

static void put(const char* bytes, size_t size) {
  if (used + size > room) {
    room = (used + size) * 2;
    out = realloc(out, room);
    if (!out) exit(1);
  }
  memcpy(out + used, bytes, size);
  used += size;
}

static void puts_(const char* text) { put(text, strlen(text)); }

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  PGconn* conn = PQconnectdb(argv[1]);
  if (PQstatus(conn) != CONNECTION_OK) {
    fprintf(stderr, "%s\n", PQerrorMessage(conn));
    return 1;
  }
  size_t length = 7;
  for (int i = 4; i < argc; ++i) length += strlen(argv[i]) + 1;
  char* select = malloc(length + 64);
  strcpy(select, "select ");
  for (int i = 4; i < argc; ++i) {
    if (i > 4) strcat(select, ",");
    strncat(select, argv[i], strcspn(argv[i], ":"));
  }
  strcat(select, " from Register where SerialNo = $1");
  const char* key = argv[2];
  PGresult* row = PQexecParams(conn, select, 1, NULL, &key, NULL, NULL, 0);
  if (PQresultStatus(row) != PGRES_TUPLES_OK || PQntuples(row) != 1) {
    fprintf(stderr, "%s\n", PQresultErrorMessage(row));
    return 1;
  }
  iconv_t gb = iconv_open("GB2312", "UTF-8");
  puts_("<?xml version='1.0' encoding='GB2312'?>\r\n<EntrustRegister>\r\n\r\n  <Register>\r\n");
  for (int i = 4; i < argc; ++i) {
    const char* element = strchr(argv[i], ':') + 1;
    puts_("    <");
    puts_(element);
    puts_("><![CDATA[");
    char* from = PQgetvalue(row, 0, i - 4);
    size_t left = strlen(from);
    size_t need = left * 2 + 4;
    if (used + need > room) {
      room = (used + need) * 2;
      out = realloc(out, room);
    }
    char* to = out + used;
    size_t space = room - used;
    if (iconv(gb, &from, &left, &to, &space) == (size_t)-1) return 1;
    used = (size_t)(to - out);
    puts_("]]></");
    puts_(element);
    puts_(">\r\n");
  }
  puts_("  </Register>\r\n\r\n</EntrustRegister>\r\n");
  PQclear(row);
  PQfinish(conn);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.tmp%d", argv[3], (int)getpid());
  int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0 || write(fd, out, used) != (ssize_t)used || fsync(fd) != 0 || close(fd) != 0) return 1;
  if (rename(temporary, argv[3]) != 0) return 1;
  printf("%s\n", argv[3]);
  return 0;
}
