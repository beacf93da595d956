#pragma once
// Who the window is to the desktop.
//
// The application "mdreader" of the organization behind the project's web
// site (MDREADER_HOMEPAGE); the desktop file id MDREADER_DESKTOP_ID (the
// AppStream id), which Wayland takes as the window's app id and X11 desktops
// find through the desktop file's StartupWMClass, the class Qt puts in
// WM_CLASS: the application name.
//
// Called once the application object exists and before the first window.
void set_desktop_identity();
