#pragma once
// Whether a dump's file would land on a reader's own drive, whose root holds
// the reader's files (V-DRIVER.DMP, CMD.CMD) and nothing of ours: a file
// written there was not kept ("No such file or directory"), after the
// cartridge had been read. Asked before the reader is touched, from the
// output's side: its folder and the folders above it on the same
// filesystem are looked at, never a file of the reader's read or written,
// nor the list of volumes the search for the reader goes through.

#include <QString>

// The folder that is the root of a reader's drive and holds `folder` (an
// existing folder, symlinks resolved; the drive reached through a bind
// mount counts), or empty for none.
QString reader_drive_holding(const QString &folder);
