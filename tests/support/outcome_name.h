#pragma once
// An operation's outcome as the word a test's record of events holds
// ("finished Succeeded"), and as GoogleTest prints it.

#include "workers/outcome.h"

#include <ostream>
#include <string>

inline std::string outcome_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Succeeded: return "Succeeded";
    case Outcome::Failed: return "Failed";
    case Outcome::Cancelled: return "Cancelled";
    case Outcome::Declined: return "Declined";
    }
    return "Outcome(" + std::to_string(int(outcome)) + ")";
}

inline void PrintTo(Outcome outcome, std::ostream *out)
{
    *out << outcome_name(outcome);
}
