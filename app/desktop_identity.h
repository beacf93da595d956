#pragma once
// Who the window is to the desktop, and what Qt keeps of its own.
//
// The application "mdreader" of the organization behind the project's web
// site (MDREADER_HOMEPAGE); the desktop file id MDREADER_DESKTOP_ID (the
// AppStream id), which Wayland takes as the window's app id and X11 desktops
// find through the desktop file's StartupWMClass, the class Qt puts in
// WM_CLASS: the application name.
//
// Qt's widgets keep state of their own through QSettings: the file dialog
// writes its history, last folder, sidebar and view into
// ~/.config/QtProject.conf whenever one closes. The program keeps what it
// wants in its own file (ui/stored_settings.h) and nothing else, so those
// settings stay in memory.
//
// Called once the application object exists and before the first window.
void set_desktop_identity();
