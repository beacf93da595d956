/*
 * Registers MessageKind with Qt once, however many workers call it.
 */
#include "workers/message.h"

void register_message_kind()
{
    static const int id = qRegisterMetaType<MessageKind>("MessageKind");
    (void)id;
}
