#pragma once
#include <QString>

#include "db/LookupEntries.h"

#include <QStringList>

class QComboBox;

// Appends the entries of one lookup list to a combo box's items, in the database's
// order: trimmed, empty ones skipped, duplicates kept, existing items, the box's
// text and its selection left alone. The kind is one of Economy, Country, Duty,
// Level, BuildKind, Province, ShortProvince, EntStyle, JiXing, GuiGe, matched
// without regard to letter case and without trimming.
//
// Runs on the data module's shared query (dm->Query()), which it leaves closed.
// Throws OndrevelError for an unknown kind (nothing appended) and for a database
// failure (entries read before it stay appended).
void LoadLookupList(QComboBox* box, const QString& kind);

// The two halves of LoadLookupList, for a box that is made later: the entries
// are read now (`entries` keeps what was read before a failure, which is thrown
// after it), and appended to the box when it exists.
void ReadLookupList(const QString& kind, QStringList& entries);
void AppendLookupEntries(QComboBox* box, const QStringList& entries);

using ondrevel::lookupListStatement;
