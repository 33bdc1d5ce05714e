#pragma once
#include <QString>

#include "db/LookupEntries.h"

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

using ondrevel::lookupListStatement;
