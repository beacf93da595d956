#pragma once
// The name of a dump written without -o: the verified No-Intro name, else the
// header's overseas name, else "cartridge"; made safe as a file name in the
// current folder.

#include <QString>

// `text` as a file name: no folder separators, control characters or
// characters that shells and other systems choke on, blanks made one, no
// leading dot or hyphen, at most 120 characters; empty when nothing is left.
QString clean_file_name(const QString &text);

struct OutputName {
    QString name;   // with the suffix
    QString source; // "the No-Intro database", "the cartridge's header" or "the default"
};

// `suffix` is ".md" or ".srm".
OutputName choose_output_name(const QString &noIntroName, const QString &headerName, const QString &suffix);

// The header's overseas name (0x150, 48 bytes) of the cartridge's first
// bytes; empty when `data` is shorter.
QString header_overseas_name(const QByteArray &data);
