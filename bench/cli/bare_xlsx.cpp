// The baseline of `ondrevel-cli list --xlsx`: a program that links the SQLite
// library and libxlsxwriter only and writes the same workbook from the same
// statement: a bold header row kept in view, the key as a number, the texts as
// text cells (an empty one as no cell), the dates as date cells, rows written out
// as they are read (the library's constant-memory mode).
//
//   bare_xlsx DATABASE STATEMENT-FILE WORKBOOK
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The grid's titles, in its order.
const char* const kTitles[] = {"唯一编号", "受理编号", "委托生产类型", "委托方企业名称", "药品名称",  "药品规格",
                               "药品批准文号", "剂型", "受托方企业名称", "填报日期",     "保存日期"};
constexpr int kColumns = sizeof kTitles / sizeof kTitles[0];
constexpr int kKeyColumn = 0;
constexpr int kFirstDateColumn = 9;

bool readDate(const unsigned char* text, lxw_datetime* date) {
  if (!text) return false;
  int year = 0, month = 0, day = 0;
  if (std::sscanf(reinterpret_cast<const char*>(text), "%4d-%2d-%2d", &year, &month, &day) != 3) return false;
  *date = {year, uint8_t(month), uint8_t(day), 0, 0, 0};
  return year >= 1901;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::ifstream statementFile(argv[2]);
  std::stringstream statementText;
  statementText << statementFile.rdbuf();
  const std::string statement = statementText.str();

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(db, statement.c_str(), int(statement.size()), &rows, nullptr) != SQLITE_OK) return 1;

  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(argv[3], &options);
  if (!book) return 1;
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* dateFormat = workbook_add_format(book);
  format_set_num_format(dateFormat, "yyyy-mm-dd");
  lxw_worksheet* sheet = workbook_add_worksheet(book, "申报资料");
  for (int column = 0; column < kColumns; ++column) worksheet_write_string(sheet, 0, lxw_col_t(column), kTitles[column], bold);
  worksheet_freeze_panes(sheet, 1, 0);

  lxw_row_t row = 1;
  int step;
  while ((step = sqlite3_step(rows)) == SQLITE_ROW) {
    for (int column = 0; column < kColumns; ++column) {
      if (column == kKeyColumn) {
        worksheet_write_number(sheet, row, lxw_col_t(column), double(sqlite3_column_int64(rows, column)), nullptr);
      } else if (column >= kFirstDateColumn) {
        lxw_datetime date;
        if (readDate(sqlite3_column_text(rows, column), &date))
          worksheet_write_datetime(sheet, row, lxw_col_t(column), &date, dateFormat);
      } else {
        const unsigned char* text = sqlite3_column_text(rows, column);
        if (text && *text) worksheet_write_string(sheet, row, lxw_col_t(column), reinterpret_cast<const char*>(text), nullptr);
      }
    }
    ++row;
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  if (step != SQLITE_DONE) return 1;
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}
