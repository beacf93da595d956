/*
 * Decides from the raw arguments whether the program opens its window or prints a text and ends,
 * and supplies the two texts. main calls window_request before it constructs the QApplication, so
 * the scan works on plain C strings and leaves argv untouched for the toolkit to parse. Both texts
 * end in their own newline, because main writes their bytes as they are.
 */
#include "app/command_line.h"

#include <cstring>

WindowRequest window_request(int argc, const char *const *argv)
{
    WindowRequest request = WindowRequest::Run;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            break;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            return WindowRequest::Help;
        // No return here, since a help option further on must still win: "--version -h" gives
        // Help, while "--version -- --help" stops at the two hyphens and gives Version.
        if (std::strcmp(arg, "--version") == 0)
            request = WindowRequest::Version;
    }
    return request;
}

QString window_help_text()
{
    // The exit statuses told here are set in main and in the display guard's fail(); a change
    // there needs the same change in this text.
    return QStringLiteral(
        "Usage: mdreader [OPTION]... [QT-OPTION]...\n"
        "Open the window of the client of a USB cartridge reader for the Sega Mega\n"
        "Drive / Genesis: identify the inserted cartridge, dump its ROM or save\n"
        "memory to a file, and update the reader's firmware.\n"
        "\n"
        "  -h, --help       display this help and exit\n"
        "      --version    output version information and exit\n"
        "\n"
        "The toolkit's own options (-platform NAME, -display DISPLAY, -style NAME\n"
        "and the other Qt options) work as in every Qt program; any other argument\n"
        "is ignored.\n"
        "\n"
        "Environment:\n"
        "  MDREADER_SIMULATE=CART    add a simulated reader holding CART: a ROM file,\n"
        "                            none, or KIND:SIZE[:SEED] with KIND plain, sram\n"
        "                            or ssf2 (plain:1M, ssf2:5M)\n"
        "  MDREADER_VOLUMES=DIR:...  look for the reader in these folders only, each\n"
        "                            taken as a removable drive\n"
        "  MDREADER_TRACE=FILE       append a line to FILE for every call into the\n"
        "                            drive functions, for a report about a reader\n"
        "\n"
        "The mapper scripts (mapper/) and the No-Intro database (data/nointro/) are\n"
        "read from the program's folder, or from PREFIX/share/mdreader when the\n"
        "program is installed in PREFIX/bin.\n"
        "\n"
        "Exit status: 0 once the window is closed, 1 if no display could be opened,\n"
        "2 if MDREADER_SIMULATE or MDREADER_TRACE cannot be used.\n"
        "\n"
        "mdreader-cli offers the same operations on the command line.\n");
}

QString window_version_text()
{
    // MDREADER_VERSION has to be a macro for a string literal, as it is joined to its neighbours
    // at compile time.
    return QStringLiteral("mdreader " MDREADER_VERSION "\n");
}
