#pragma once
// The three dialects, each made once (SqlDialect::of() hands them out).

namespace ondrevel {

class SqlDialect;

const SqlDialect& sqliteDialect();
const SqlDialect& postgresDialect();
const SqlDialect& sqlServerDialect();

}  // namespace ondrevel
