#pragma once
// The rules table in the companion: the lookup lists it compares entries with,
// and the points as `check` reports them, for exchange files and saved applications.
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <array>

#include "cli/CommandLine.h"
#include "record/FieldRules.h"

namespace ondrevel {
class Database;
}

namespace ondrevel::cli {

// The lookup lists of the fields whose entry a rule checks, as the database holds
// them. Without them those fields' entries are not checked, and note() says why.
class RuleLists {
 public:
  // Reads the lists from `database`; a failure only leaves them out.
  explicit RuleLists(Database& database);
  // No lists: `reason` says why.
  explicit RuleLists(const QString& reason);
  RuleLists(const RuleLists&) = delete;
  RuleLists& operator=(const RuleLists&) = delete;

  // The context of a check today (the lists, where they were read).
  const RuleContext& context() const { return m_context; }
  bool read() const { return m_note.isEmpty(); }
  // Why the entries are not checked; empty when they are.
  const QString& note() const { return m_note; }

 private:
  void leaveOut(const QString& reason);
  std::array<QSet<QString>, kFieldCount> m_sets;
  RuleContext m_context;
  QString m_note;
};

// --saved and --strict, and the selection options that go with --saved.
void addRuleCheckOptions(CommandLine& parser);

// Each point as an object: field (its name), caption (its label), rule, kind, text.
QJsonArray pointsJson(const QList<RulePoint>& points);
// One line per point: "<subject>: 警告：<text> [<rule>]".
QString pointLines(const QString& subject, const QList<RulePoint>& points);
// Tells the user, on stderr, that the lists were not at hand (once per run).
void noteMissingLists(const RuleLists& lists);

// `check --saved`: the saved applications named by key, or selected by the search
// options (all of them without any). Returns the exit status.
int checkSavedApplications(const CommandLine& parser);

}  // namespace ondrevel::cli
