#pragma once
// The search dialog's conditions as options of the companion: `list` lists the
// saved applications they select, `check --saved` checks them, `print` prints them.
#include "cli/CommandLine.h"
#include "db/SearchStatement.h"

#include <optional>

namespace ondrevel {
class Database;
}

namespace ondrevel::cli {

// --from, --to, --serial-from, --serial-to, --number-from, --number-to, --entrust,
// --accept, --drug, --type, --approval, --form.
void addSearchOptions(CommandLine& parser);

// The conditions the options give; UsageError for a bad date, key or type.
SearchConditions searchConditionsFrom(const CommandLine& parser);

// Whether any of those options was given.
bool anySearchOption(const CommandLine& parser);

// The applications a command works on: the keys given as its arguments, or the
// saved applications that the search options select (never both).
struct ApplicationChoice {
  QList<int> keys;
  std::optional<SearchConditions> conditions;
  // The keys, those selected looked up in `database` (in key order).
  QList<int> keysIn(Database& database) const;
};
// UsageError when both or neither are given.
ApplicationChoice applicationChoiceFrom(const CommandLine& parser);

// The keys of the saved applications that meet `conditions`, in key order.
// Throws OndrevelError when the reading fails, also part-way.
QList<int> selectedKeys(Database& database, const SearchConditions& conditions);

}  // namespace ondrevel::cli
