#pragma once

// A run's observer in the shape of the connection's progress handler, for the
// connection's calls that report as they go (TCorvane::ReadAllStats,
// TCorvane::ListArticles).

#include "connection/zbCorvane.h"
#include "run/observer.h"

namespace run {

// Passes each report of such a call to `observer` (which must outlive the
// handler) and answers "go on" until it asks to stop. Empty when the observer
// takes no reports and never stops: the call's reports then go to the
// connection's own hook (TCorvane::OnProgress), as the window has it.
TProgressEvent progressEventOf(const Observer &observer);

} // namespace run
