#pragma once

namespace ondrevel {

class Database;

// Fills the lookup tables of a new database with the ready-made choices: the
// provincial-level divisions, dosage forms, specifications, fields of study and
// the other directories. Throws OndrevelError.
void fillLookupTables(Database& database);

}  // namespace ondrevel
