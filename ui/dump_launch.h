#pragma once
// The output file of a dump as the save dialog gives it: a name typed
// without a suffix gets the one of the dialog's filter.

#include <QString>

class QWidget;

// The suffix of the first "*.ext" pattern of a dialog filter such as
// "MD Rom (*.md)", without its dot; empty when the filter names none.
QString filter_suffix(const QString &filter);

// `path` with "." and `suffix` appended when its file name has no suffix and
// nothing exists under it; unchanged otherwise, and when `path` or `suffix`
// is empty.
QString with_default_suffix(const QString &path, const QString &suffix);

// The save dialog of the MD page: the dialog itself adds the filter's suffix,
// so that it asks before replacing the file that is really written.
QString ask_output_file(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
