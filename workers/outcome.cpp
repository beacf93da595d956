/*
 * Registers the type once, in a static's first-call initialisation.
 */
#include "workers/outcome.h"

void register_outcome()
{
    static const int id = qRegisterMetaType<Outcome>("Outcome");
    (void)id;
}
