// The Qt plugins linked into the static Windows build: the windows platform
// (no window shows without one) and the system's style.
#include <QtPlugin>

Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QWindowsVistaStylePlugin)
