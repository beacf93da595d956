#pragma once
// What the update reads from a firmware tag (the identity block's first 16
// bytes, up to their first NUL): an application of the package's kind and
// its version, the package's boot loader, or another boot loader.

#include <QString>

#include <string>

// The tag of the package's firmware.
std::string package_firmware_tag();
// A tag as the console shows it: its control characters written out.
QString shown_tag(const std::string &tag);

// The running application is the package's version or newer.
bool is_up_to_date(const std::string &tag);
// An older application of the package's kind, or the package's boot loader.
bool is_supported_kind(const std::string &tag);
// Any application of the reader's kind, whatever its version.
bool is_application_tag(const std::string &tag);
// The boot loader the package is made for.
bool is_package_boot_loader(const std::string &tag);
// A boot loader the package cannot update (see reader_flash::kBootLoaderTagPrefix).
bool is_foreign_boot_loader(const std::string &tag);
