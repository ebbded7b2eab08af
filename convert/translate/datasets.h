// The translation stage of a sheet's datasets, run before its document is
// written, so that writing reads them and changes nothing.
#pragma once

#include "convert/model/model.h"
#include "convert/model/settings.h"

namespace lorvex {

// Prepares the datasets the sheet's document holds into sm.written_datasets:
// those its cells and query panel use (every dataset when none is used), in
// the template's order, each with its SQL translated under the sheet's
// parameter sets, its fields and the data source its connection maps to.
// Returns the findings about them, in that order.
//
// A dataset the template gives no fields gets them from its SELECT list, and
// they become the template's (sm.datasets is shared by its sheets): a later
// sheet writes them as well and does not report them again.
IssueList prepare_datasets(SheetModel& sm, const Settings& settings);

}  // namespace lorvex
