// JSON's rows (RFC 8259) from a file to import: an array of objects, each a row, whose keys
// name the columns (compared without case and blanks, a key no object before had being a
// new column), or with `one_object` a single object, one row. A string longer than its
// column keeps is passed over past that; a number too large for any field is kept as
// written, for the field's check to refuse; a number of more characters than a cell holds,
// or values nested deeper than any row has, are faults of the file's form.
#pragma once

#include "tool/shared/import_rows.h"

namespace tool {

void read_json_rows(ImportFile::Source& source, bool one_object, const ColumnSink& column,
                    const RowSink& row);

}  // namespace tool
