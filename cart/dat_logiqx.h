#pragma once
// Logiqx XML DATs (as No-Intro and most DAT tools publish them), read with
// the same result and messages as the clrmamepro text form.

#include "cart/dat_parser.h"

bool read_logiqx_dat(QIODevice *device, const QString &fileName, DatHeader *header, const DatGameSink &sink,
                     QString *error);
