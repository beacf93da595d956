#pragma once
// How an operation of a worker ended, its last signal: every front end
// presents it its own way (a line, a status, a notice).

#include <QMetaType>

enum class Outcome {
    Succeeded,
    Failed,    // its lines said why
    Cancelled, // stopped at the user's request before it was done
    Declined,  // not agreed to when asked: nothing was done
};
Q_DECLARE_METATYPE(Outcome)

// Registers Outcome for queued signals; every worker that ends with one
// calls it once.
void register_outcome();
