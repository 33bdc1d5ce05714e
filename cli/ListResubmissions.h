#pragma once
// list --resubmissions: the saved applications that came in more than once, group
// by group, in the grid's columns.
namespace ondrevel {
class Database;
struct SearchConditions;
}  // namespace ondrevel

namespace ondrevel::cli {

enum class ListForm { Table, Tsv, Json };

// The groups among all saved applications, or among those `selection` selects;
// the exit status. Throws OndrevelError.
int listResubmissions(Database& database, const SearchConditions* selection, ListForm form);

}  // namespace ondrevel::cli
