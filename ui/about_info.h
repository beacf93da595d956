#pragma once
// The product's own addresses and the credits shown on the About page.

namespace about_info {

// From the build (MDREADER_HOMEPAGE, MDREADER_SUPPORT_EMAIL), as the packages
// name them.
constexpr const char *webSite = MDREADER_HOMEPAGE;
constexpr const char *supportEmail = MDREADER_SUPPORT_EMAIL;

constexpr const char *squirrelAttribution = "Copyright (c) 2003-2016 Alberto Demichelis, MIT licence";
constexpr const char *qtAttribution = "The Qt Company Ltd., LGPL v3";
// The dump database shipped in data/nointro keeps its licence and attribution.
constexpr const char *noIntroAttribution =
    "libretro-database contributors, from No-Intro data, CC BY-SA 4.0";

// Shown as it is, in every language.
constexpr const char *productLines = "Its programs: mdreader (this window) and mdreader-cli\n"
                                     "Free software (MIT licence) for collectors and homebrew developers";

} // namespace about_info
