// The settings and clicks of a procedure's last run, kept by GIMP for RUN-WITH-LAST-VALS and
// for the next dialog.
#ifndef PAINT_GIMP_LAST_VALUES_H
#define PAINT_GIMP_LAST_VALUES_H

#include <SessionInputs.h>

#include <string>

namespace paint {

// Keeps `inputs` under the procedure's name for the rest of the GIMP session.
void keep_last_values(const std::string& procedure, const host::SessionInputs& inputs);

// What keep_last_values kept for the procedure, or no actions.
host::SessionInputs last_values(const std::string& procedure);

}  // namespace paint

#endif
